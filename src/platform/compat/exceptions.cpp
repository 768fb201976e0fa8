/*
 * Builds, throws and describes exceptions that are passed by pointer, in the MFC manner. The throw
 * functions raise either a new object or a shared static one, and a handler releases both through
 * Delete, which consults the flag given at construction. The message methods choose a text and
 * leave truncation and termination to copy_message. File errors are first reduced to a cause, from
 * a Windows code directly or from errno by way of one.
 */
#include <hostkit/compat/exceptions.h>

#include <cwchar>

#include <hostkit/compat/errors.h>

CException::CException(BOOL auto_delete) : m_bAutoDelete(auto_delete) {}
CException::~CException() = default;

// Frees the object only when it was built for that, so a handler can call this without knowing how
// it was made. The object must not be used afterwards.
void CException::Delete() {
  if (m_bAutoDelete) delete this;
}

BOOL CException::copy_message(const wchar_t *text, LPWSTR buffer, UINT max_chars, UINT *help_context) const {
  // Cleared before the buffer is checked, so the caller gets a zero even when FALSE is returned.
  if (help_context != nullptr) *help_context = 0;
  if (buffer == nullptr || max_chars == 0) return FALSE;
  std::size_t n = std::wcslen(text);
  // max_chars includes the terminator: with 4, "Out of memory." is cut to "Out" and TRUE is still
  // returned. The zero check above keeps the subtraction from wrapping.
  if (n > max_chars - 1) n = max_chars - 1;
  std::wmemcpy(buffer, text, n);
  buffer[n] = L'\0';
  return TRUE;
}

BOOL CException::GetErrorMessage(LPWSTR buffer, UINT max_chars, UINT *help_context) const {
  return copy_message(L"An unknown error occurred.", buffer, max_chars, help_context);
}

CSimpleException::~CSimpleException() = default;
CInvalidArgException::~CInvalidArgException() = default;
CMemoryException::~CMemoryException() = default;

BOOL CInvalidArgException::GetErrorMessage(LPWSTR buffer, UINT max_chars, UINT *help_context) const {
  return copy_message(L"An invalid argument was encountered.", buffer, max_chars, help_context);
}

BOOL CMemoryException::GetErrorMessage(LPWSTR buffer, UINT max_chars, UINT *help_context) const {
  return copy_message(L"Out of memory.", buffer, max_chars, help_context);
}

CFileException::CFileException(int cause, LONG os_error, LPCWSTR file_name)
    : m_cause(cause), m_lOsError(os_error), m_strFileName(file_name) {}
CFileException::~CFileException() = default;

BOOL CFileException::GetErrorMessage(LPWSTR buffer, UINT max_chars, UINT *help_context) const {
  // Indexed by cause, so the order of the texts must match the values from none to endOfFile.
  static const wchar_t *const kText[] = {
      L"No error occurred",       L"An unspecified error occurred", L"The file could not be found",
      L"The path is invalid",     L"Too many files are open",        L"Access was denied",
      L"The file handle is invalid", L"The current folder cannot be removed", L"The folder is full",
      L"The seek failed",         L"A hardware I/O error occurred",  L"A sharing violation occurred",
      L"A locking violation occurred", L"The disk is full",          L"The end of the file was reached",
  };
  // The constructor stores the cause unchecked, so one outside the table is reported here as the
  // unspecified error.
  int cause = m_cause >= none && m_cause <= endOfFile ? m_cause : genericException;
  CString text(kText[cause]);
  if (!m_strFileName.IsEmpty()) text += L": " + m_strFileName;
  text += L'.';
  return copy_message(text, buffer, max_chars, help_context);
}

// Several codes share one cause, so the mapping cannot be reversed; a file that already exists,
// for example, counts as accessDenied. Codes not listed become genericException.
int CFileException::OsErrorToException(LONG os_error) {
  switch (static_cast<DWORD>(os_error)) {
    case ERROR_SUCCESS: return none;
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_NETPATH: return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIRECTORY: return accessDenied;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_DIR_NOT_EMPTY: return removeCurrentDir;
    case ERROR_NEGATIVE_SEEK: return badSeek;
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_NOT_READY:
    case ERROR_CANTREAD:
    case ERROR_CANTWRITE: return hardIO;
    case ERROR_SHARING_VIOLATION: return sharingViolation;
    case ERROR_LOCK_VIOLATION: return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    default: return genericException;
  }
}

int CFileException::ErrnoToException(int err) {
  // The Windows code carries every cause (ENOSPC is ERROR_DISK_FULL, EIO ERROR_GEN_FAILURE).
  return OsErrorToException(static_cast<LONG>(hostkit::compat::win_error_from_errno(err)));
}

void AfxThrowInvalidArgException() { throw new CInvalidArgException(); }

void AfxThrowMemoryException() {
  // A static object needs no heap allocation of its own when memory has run out. FALSE keeps
  // Delete from freeing it, and every throw hands out the same object.
  static CMemoryException shared(FALSE);
  throw &shared;
}

void AfxThrowFileException(int cause, LONG os_error, LPCWSTR file_name) {
  throw new CFileException(cause, os_error, file_name);
}
