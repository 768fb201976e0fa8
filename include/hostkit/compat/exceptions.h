#pragma once
// The framework's exceptions. As in MFC they are thrown by pointer and the catcher releases them
// with Delete():
//
//   try { names.GetAt(99); }
//   catch (CInvalidArgException *e) { e->Delete(); }
//
// Delete() frees an exception created on the heap and does nothing for the shared static ones
// (CMemoryException is thrown from a static object, so that reporting exhausted memory needs no
// memory). Never use `delete e`. All classes are exported, so that a host's catch matches what
// the shared library throws.
#include <hostkit/compat/object.h>
#include <hostkit/compat/string.h>

class HOSTKIT_API CException : public CObject {
 public:
  explicit CException(BOOL auto_delete = TRUE);
  ~CException() override;
  // Frees the exception when it was created with auto-delete (the usual case).
  void Delete();
  // Copies a short description into buffer (at most max_chars including the NUL). Answers FALSE
  // when there is no buffer.
  virtual BOOL GetErrorMessage(LPWSTR buffer, UINT max_chars, UINT *help_context = nullptr) const;

  BOOL m_bAutoDelete;

 protected:
  BOOL copy_message(const wchar_t *text, LPWSTR buffer, UINT max_chars, UINT *help_context) const;
};

class HOSTKIT_API CSimpleException : public CException {
 public:
  explicit CSimpleException(BOOL auto_delete = TRUE) : CException(auto_delete) {}
  ~CSimpleException() override;
};

class HOSTKIT_API CInvalidArgException : public CSimpleException {
 public:
  explicit CInvalidArgException(BOOL auto_delete = TRUE) : CSimpleException(auto_delete) {}
  ~CInvalidArgException() override;
  BOOL GetErrorMessage(LPWSTR buffer, UINT max_chars, UINT *help_context = nullptr) const override;
};

class HOSTKIT_API CMemoryException : public CSimpleException {
 public:
  explicit CMemoryException(BOOL auto_delete = TRUE) : CSimpleException(auto_delete) {}
  ~CMemoryException() override;
  BOOL GetErrorMessage(LPWSTR buffer, UINT max_chars, UINT *help_context = nullptr) const override;
};

class HOSTKIT_API CFileException : public CException {
 public:
  // The cause codes, with MFC's values.
  enum {
    none = 0,
    genericException = 1,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidFile = 6,
    removeCurrentDir = 7,
    directoryFull = 8,
    badSeek = 9,
    hardIO = 10,
    sharingViolation = 11,
    lockViolation = 12,
    diskFull = 13,
    endOfFile = 14,
  };

  explicit CFileException(int cause = none, LONG os_error = -1, LPCWSTR file_name = nullptr);
  ~CFileException() override;
  BOOL GetErrorMessage(LPWSTR buffer, UINT max_chars, UINT *help_context = nullptr) const override;

  // The cause that a Windows error code stands for (unknown codes give genericException).
  static int OsErrorToException(LONG os_error);
  // The cause for an errno value.
  static int ErrnoToException(int err);

  int m_cause;
  LONG m_lOsError;
  CString m_strFileName;
};

// The throw helpers; each throws a CException-derived pointer.
[[noreturn]] HOSTKIT_API void AfxThrowInvalidArgException();
[[noreturn]] HOSTKIT_API void AfxThrowMemoryException();
[[noreturn]] HOSTKIT_API void AfxThrowFileException(int cause, LONG os_error = -1, LPCWSTR file_name = nullptr);
