#pragma once
// COM, OLE Automation and ADO types as host code uses them: result codes, VARIANT and BSTR with
// their wrappers _variant_t and _bstr_t, _com_error, the counted references _com_ptr_t
// (_ConnectionPtr, _RecordsetPtr, FieldsPtr, FieldPtr) and the connection, recordset and field
// objects with the members that ADO's generated wrappers give.
//
// Properties are reached through their Get/Put functions (rs->GetadoEOF(), rs->GetState(),
// field->GetValue()), which the generated wrappers declare beside the property forms.
//
// Connections accept the two ADO connection strings of the SQL Server provider ("SQLOLEDB",
// reached through unixODBC and the ODBC driver of the setting `sqlserver_driver`) and the Jet
// provider ("Microsoft.Jet.OLEDB.4.0", an SQLite database file). Recordsets are read-only
// snapshots of the query's rows, read when they are opened; they stay readable after their
// connection is closed.
#include <cstdint>

#include <hostkit/ado_fwd.h>
#include <hostkit/compat.h>

// --- result codes ---

using SCODE = LONG;
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define MAKE_HRESULT(sev, fac, code) \
  (static_cast<HRESULT>((static_cast<unsigned long>(sev) << 31) | (static_cast<unsigned long>(fac) << 16) | static_cast<unsigned long>(code)))
#define HRESULT_CODE(hr) ((hr) & 0xFFFF)
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1FFF)

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0u);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
constexpr HRESULT DB_E_ERRORSINCOMMAND = static_cast<HRESULT>(0x80040E14u);
constexpr HRESULT DB_E_ABORTLIMITREACHED = static_cast<HRESULT>(0x80040E31u);
constexpr HRESULT DB_E_NOTABLE = static_cast<HRESULT>(0x80040E37u);
constexpr HRESULT DB_SEC_E_AUTH_FAILED = static_cast<HRESULT>(0x80040E4Du);

// --- COM initialisation, counted per thread ---
//
// Each successful call (S_OK the first time on a thread, S_FALSE when already initialised) must
// be matched by one CoUninitialize on the same thread; an unmatched CoUninitialize does nothing,
// so the count never goes below zero. Asking for the other threading model than the one the
// thread already has answers RPC_E_CHANGED_MODE and counts nothing. Objects are created only on
// threads that hold an initialisation (CO_E_NOTINITIALIZED otherwise).
enum COINIT { COINIT_MULTITHREADED = 0x0, COINIT_APARTMENTTHREADED = 0x2, COINIT_DISABLE_OLE1DDE = 0x4, COINIT_SPEED_OVER_MEMORY = 0x8 };
extern "C" {
HOSTKIT_API HRESULT CoInitialize(LPVOID reserved);
HOSTKIT_API HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
HOSTKIT_API void CoUninitialize();
}

// --- strings ---
//
// A BSTR points at wide characters that follow a stored length (SysStringLen) and end with a NUL;
// it may hold NULs of its own. A null BSTR is the empty string.
using OLECHAR = wchar_t;
using LPOLESTR = OLECHAR *;
using LPCOLESTR = const OLECHAR *;
using BSTR = OLECHAR *;
extern "C" {
HOSTKIT_API BSTR SysAllocString(const OLECHAR *text);
HOSTKIT_API BSTR SysAllocStringLen(const OLECHAR *text, UINT length);  // text may be null: length NULs
HOSTKIT_API void SysFreeString(BSTR text);
HOSTKIT_API UINT SysStringLen(BSTR text);
}

// --- variants ---

using VARTYPE = unsigned short;
using VARIANT_BOOL = short;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;
enum VARENUM {
  VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_CY = 6, VT_DATE = 7,
  VT_BSTR = 8, VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_VARIANT = 12, VT_UNKNOWN = 13,
  VT_DECIMAL = 14, VT_I1 = 16, VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21,
  VT_INT = 22, VT_UINT = 23, VT_ARRAY = 0x2000, VT_BYREF = 0x4000, VT_TYPEMASK = 0xFFF
};
// VariantChangeType flags.
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
constexpr USHORT VARIANT_ALPHABOOL = 0x02;

// VARIANT, CY and DECIMAL keep the Windows layout, with the unnamed structures and unions that
// host code relies on (v.lVal, v.decVal, cy.Lo): an extension both GCC and clang accept.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#ifdef __clang__
#pragma clang diagnostic ignored "-Wnested-anon-types"
#pragma clang diagnostic ignored "-Wgnu-anonymous-struct"
#endif

// Currency: a 64-bit integer of ten-thousandths.
union CY {
  __extension__ struct {
    ULONG Lo;
    LONG Hi;
  };
  LONGLONG int64;
};

// A 96-bit unsigned integer (Hi32:Lo64) with a sign (0x80 = negative) and a power-of-ten scale 0-28.
struct DECIMAL {
  USHORT wReserved;
  BYTE scale;
  BYTE sign;
  ULONG Hi32;
  ULONGLONG Lo64;
};
constexpr BYTE DECIMAL_NEG = 0x80;

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};
// One-dimensional arrays of fixed-size elements (binary data arrives as VT_ARRAY | VT_UI1).
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  SAFEARRAYBOUND rgsabound[1];
};
extern "C" {
HOSTKIT_API SAFEARRAY *SafeArrayCreateVector(VARTYPE type, LONG lower_bound, ULONG count);
HOSTKIT_API HRESULT SafeArrayDestroy(SAFEARRAY *array);
HOSTKIT_API HRESULT SafeArrayCopy(SAFEARRAY *array, SAFEARRAY **copy);
HOSTKIT_API HRESULT SafeArrayAccessData(SAFEARRAY *array, void **data);
HOSTKIT_API HRESULT SafeArrayUnaccessData(SAFEARRAY *array);
HOSTKIT_API HRESULT SafeArrayGetLBound(SAFEARRAY *array, UINT dimension, LONG *bound);
HOSTKIT_API HRESULT SafeArrayGetUBound(SAFEARRAY *array, UINT dimension, LONG *bound);
}

struct IUnknown;
struct IDispatch;

struct VARIANT {
  union {
    __extension__ struct {
      VARTYPE vt;
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown *punkVal;
        IDispatch *pdispVal;
        SAFEARRAY *parray;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        __extension__ struct {
          PVOID pvRecord;
          PVOID pRecInfo;
        };
      };
    };
    DECIMAL decVal;
  };
};
using VARIANTARG = VARIANT;
using tagVARIANT = VARIANT;
static_assert(sizeof(VARIANT) == 24, "VARIANT is 24 bytes on 64-bit Windows");
#pragma GCC diagnostic pop

extern "C" {
HOSTKIT_API void VariantInit(VARIANT *value);
// Releases what the variant owns (string, array, interface) and makes it VT_EMPTY.
HOSTKIT_API HRESULT VariantClear(VARIANT *value);
HOSTKIT_API HRESULT VariantCopy(VARIANT *destination, const VARIANT *source);
// The OLE Automation conversions between the scalar types, strings, dates, decimals and
// currency. Without flags a Boolean becomes "-1" or "0" (VARIANT_ALPHABOOL: "True"/"False"),
// a double keeps up to 15 significant digits, a date its ISO 8601 text without a midnight time.
// The decimal separator of numbers is that of the environment's LC_NUMERIC. DISP_E_TYPEMISMATCH
// when no conversion exists (arrays, interfaces to text), DISP_E_OVERFLOW when the value does not
// fit. destination may be source.
HOSTKIT_API HRESULT VariantChangeType(VARIANT *destination, const VARIANT *source, USHORT flags, VARTYPE type);
}

// --- the base interfaces ---

struct HOSTKIT_API IUnknown {
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};
struct HOSTKIT_API IDispatch : IUnknown {};

// The error information of a failed call: description and source texts.
struct HOSTKIT_API IErrorInfo : IUnknown {
  virtual HRESULT GetDescription(BSTR *description) = 0;
  virtual HRESULT GetSource(BSTR *source) = 0;
};

// --- _bstr_t: a counted, shared BSTR with a narrow (UTF-8) view made on demand ---

class HOSTKIT_API _bstr_t {
 public:
  _bstr_t() noexcept : data_(nullptr) {}
  _bstr_t(const _bstr_t &other) noexcept;
  _bstr_t(_bstr_t &&other) noexcept : data_(other.data_) { other.data_ = nullptr; }
  _bstr_t(const char *text);
  _bstr_t(const wchar_t *text);
  // Takes the BSTR over (copy false) or copies it (copy true).
  _bstr_t(BSTR text, bool copy);
  ~_bstr_t();

  _bstr_t &operator=(const _bstr_t &other) noexcept;
  _bstr_t &operator=(_bstr_t &&other) noexcept;
  _bstr_t &operator=(const char *text);
  _bstr_t &operator=(const wchar_t *text);

  _bstr_t &operator+=(const _bstr_t &other);
  _bstr_t operator+(const _bstr_t &other) const;
  friend HOSTKIT_API _bstr_t operator+(const char *left, const _bstr_t &right);
  friend HOSTKIT_API _bstr_t operator+(const wchar_t *left, const _bstr_t &right);

  // The wide text (null for an empty _bstr_t that holds no string).
  operator const wchar_t *() const noexcept;
  operator wchar_t *() const noexcept;
  // The UTF-8 text, made on first use and kept with the string.
  operator const char *() const;
  operator char *() const;

  bool operator!() const noexcept;
  bool operator==(const _bstr_t &other) const noexcept;
  bool operator==(const wchar_t *other) const noexcept;
  bool operator==(const char *other) const;
  bool operator!=(const _bstr_t &other) const noexcept { return !(*this == other); }
  bool operator!=(const wchar_t *other) const noexcept { return !(*this == other); }
  bool operator!=(const char *other) const { return !(*this == other); }
  bool operator<(const _bstr_t &other) const noexcept;
  bool operator>(const _bstr_t &other) const noexcept { return other < *this; }
  bool operator<=(const _bstr_t &other) const noexcept { return !(other < *this); }
  bool operator>=(const _bstr_t &other) const noexcept { return !(*this < other); }

  unsigned int length() const noexcept;
  // A new BSTR that the caller frees (copy true), or the one held (copy false).
  BSTR copy(bool copy = true) const;
  BSTR GetBSTR();
  BSTR &GetAddress();  // frees the string held; the caller stores a new BSTR into it
  void Assign(BSTR text);  // copies
  void Attach(BSTR text);  // takes over
  BSTR Detach() noexcept;

  struct Data;  // the shared body (string, narrow copy, count)

 private:
  Data *data_;
  Data *unique();
};

// --- _variant_t ---

class HOSTKIT_API _variant_t : public VARIANT {
 public:
  _variant_t() noexcept { vt = VT_EMPTY; }
  _variant_t(const VARIANT &value);
  _variant_t(const VARIANT *value);
  _variant_t(const _variant_t &value);
  _variant_t(_variant_t &&value) noexcept;
  _variant_t(VARIANT &value, bool copy);  // copy false: takes the value over and empties it
  _variant_t(short value, VARTYPE type = VT_I2);    // VT_I2 or VT_BOOL
  _variant_t(int value, VARTYPE type = VT_I4);      // VT_I4 (LONG) or VT_INT, VT_ERROR
  _variant_t(long value, VARTYPE type = VT_I4);     // long is 64 bits here: VT_I8 when it does not fit VT_I4
  _variant_t(float value);
  _variant_t(double value, VARTYPE type = VT_R8);   // VT_R8 or VT_DATE
  _variant_t(const CY &value);
  _variant_t(const _bstr_t &value);
  _variant_t(const wchar_t *value);
  _variant_t(const char *value);
  _variant_t(IDispatch *value, bool add_ref = true);
  _variant_t(IUnknown *value, bool add_ref = true);
  _variant_t(bool value);
  _variant_t(const DECIMAL &value);
  _variant_t(BYTE value);
  _variant_t(char value);
  _variant_t(unsigned short value);
  _variant_t(unsigned int value, VARTYPE type = VT_UI4);
  _variant_t(unsigned long value);
  _variant_t(long long value);
  _variant_t(unsigned long long value);
  ~_variant_t() { VariantClear(this); }

  _variant_t &operator=(const VARIANT &value);
  _variant_t &operator=(const _variant_t &value);
  _variant_t &operator=(_variant_t &&value) noexcept;
  _variant_t &operator=(const _bstr_t &value);
  _variant_t &operator=(const wchar_t *value);
  _variant_t &operator=(const char *value);
  _variant_t &operator=(short value);
  _variant_t &operator=(int value);
  _variant_t &operator=(long value);
  _variant_t &operator=(long long value);
  _variant_t &operator=(double value);
  _variant_t &operator=(bool value);

  // Converting extractors (through VariantChangeType; a failed conversion throws _com_error).
  operator short() const;
  operator int() const;
  operator long() const;
  operator long long() const;
  operator unsigned short() const;
  operator unsigned int() const;
  operator unsigned long() const;
  operator unsigned long long() const;
  operator char() const;
  operator BYTE() const;
  operator float() const;
  operator double() const;
  operator bool() const;
  operator CY() const;
  operator DECIMAL() const;
  operator _bstr_t() const;
  operator IDispatch *() const;  // adds a reference for the caller
  operator IUnknown *() const;   // adds a reference for the caller

  // Same type and equal value (texts compared exactly, VT_EMPTY and VT_NULL equal themselves).
  bool operator==(const VARIANT &other) const noexcept;
  bool operator!=(const VARIANT &other) const noexcept { return !(*this == other); }

  void Clear();
  // Converts in place (or from source into this); throws _com_error on failure.
  void ChangeType(VARTYPE type, const _variant_t *source = nullptr);
  void Attach(VARIANT &value);  // takes the value over and empties it
  VARIANT Detach() noexcept;    // hands the value over; this becomes VT_EMPTY
  VARIANT &GetVARIANT() noexcept { return *this; }
  VARIANT *GetAddress();        // clears; the caller stores a new value into it
  void SetString(const char *text);
};

// A missing optional argument (VT_ERROR, DISP_E_PARAMNOTFOUND).
extern HOSTKIT_API const _variant_t vtMissing;

// --- _com_error ---

class HOSTKIT_API _com_error {
 public:
  explicit _com_error(HRESULT result, IErrorInfo *info = nullptr, bool add_ref = false);
  _com_error(const _com_error &other);
  _com_error &operator=(const _com_error &other);
  virtual ~_com_error();

  HRESULT Error() const noexcept { return result_; }
  WORD WCode() const noexcept;
  IErrorInfo *ErrorInfo() const noexcept;  // adds a reference for the caller; null when none
  // The description that the failing object gave (the driver's message, passwords removed);
  // empty when none.
  _bstr_t Description() const;
  _bstr_t Source() const;
  // The system's text for the result code ("Invalid pointer", "Unknown error 0x...").
  const wchar_t *ErrorMessage() const;

  static HRESULT WCodeToHRESULT(WORD code) noexcept;
  static WORD HRESULTToWCode(HRESULT result) noexcept;

 private:
  HRESULT result_;
  IErrorInfo *info_;
  mutable wchar_t *message_;
};

// Throws _com_error(result) / _com_error(result, info).
[[noreturn]] HOSTKIT_API void _com_issue_error(HRESULT result);
[[noreturn]] HOSTKIT_API void _com_issue_errorex(HRESULT result, IUnknown *object, const GUID &interface_id);
[[noreturn]] HOSTKIT_API void _com_raise_error(HRESULT result, IErrorInfo *info = nullptr);

// --- object creation ---

using CLSID = GUID;
// Creates an object by programmatic identifier ("ADODB.Connection", "ADODB.Recordset", letter case
// ignored, an optional version suffix accepted) or class identifier. REGDB_E_CLASSNOTREG for an
// unknown class, CO_E_NOTINITIALIZED when COM is not initialised on the calling thread.
HOSTKIT_API HRESULT hostkit_create_instance(const wchar_t *program_id, IUnknown **object);
HOSTKIT_API HRESULT hostkit_create_instance(const CLSID &class_id, IUnknown **object);
HOSTKIT_API HRESULT CLSIDFromProgID(LPCOLESTR program_id, CLSID *class_id);

// The class identifiers of the ADO objects, for ported code that writes __uuidof(Connection).
struct Connection;
struct Recordset;
template <class T>
struct hostkit_class_id;
template <>
struct hostkit_class_id<Connection> {
  static constexpr CLSID value{0x00000514, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
};
template <>
struct hostkit_class_id<Recordset> {
  static constexpr CLSID value{0x00000535, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4}};
};
#ifndef __uuidof
#define __uuidof(type) (hostkit_class_id<type>::value)
#endif

// --- _com_ptr_t: a counted reference; null means no object ---

template <class Interface>
class _com_ptr_t {
 public:
  using ThisIIID = Interface;

  _com_ptr_t() noexcept : p_(nullptr) {}
  // Also from NULL, 0 and nullptr.
  _com_ptr_t(Interface *object) noexcept : p_(object) {
    if (p_) p_->AddRef();
  }
  _com_ptr_t(Interface *object, bool add_ref) noexcept : p_(object) {
    if (p_ && add_ref) p_->AddRef();
  }
  _com_ptr_t(const _com_ptr_t &other) noexcept : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  _com_ptr_t(_com_ptr_t &&other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  // Creates the object (throws _com_error when that fails).
  explicit _com_ptr_t(const wchar_t *program_id) : p_(nullptr) {
    HRESULT hr = CreateInstance(program_id);
    if (FAILED(hr)) _com_issue_error(hr);
  }
  ~_com_ptr_t() {
    if (p_) p_->Release();
  }

  _com_ptr_t &operator=(const _com_ptr_t &other) noexcept {
    if (other.p_) other.p_->AddRef();
    Interface *old = p_;
    p_ = other.p_;
    if (old) old->Release();
    return *this;
  }
  _com_ptr_t &operator=(_com_ptr_t &&other) noexcept {
    if (this != &other) {
      Interface *old = p_;
      p_ = other.p_;
      other.p_ = nullptr;
      if (old) old->Release();
    }
    return *this;
  }
  // Also "= NULL" and "= nullptr", which drop the reference.
  _com_ptr_t &operator=(Interface *object) noexcept { return *this = _com_ptr_t(object); }

  HRESULT CreateInstance(const wchar_t *program_id) noexcept {
    IUnknown *object = nullptr;
    HRESULT hr = hostkit_create_instance(program_id, &object);
    return adopt(hr, object);
  }
  HRESULT CreateInstance(const char *program_id) noexcept {
    wchar_t wide[128];
    std::size_t i = 0;
    for (; program_id && program_id[i] && i + 1 < sizeof(wide) / sizeof(wide[0]); ++i)
      wide[i] = static_cast<unsigned char>(program_id[i]);
    wide[i] = 0;
    return CreateInstance(program_id ? wide : nullptr);
  }
  HRESULT CreateInstance(const CLSID &class_id) noexcept {
    IUnknown *object = nullptr;
    HRESULT hr = hostkit_create_instance(class_id, &object);
    return adopt(hr, object);
  }

  // Drops the reference; throws E_POINTER when there is none (as the framework's pointer does).
  void Release() {
    if (!p_) _com_issue_error(E_POINTER);
    p_->Release();
    p_ = nullptr;
  }
  void AddRef() {
    if (!p_) _com_issue_error(E_POINTER);
    p_->AddRef();
  }
  void Attach(Interface *object) noexcept {
    if (p_) p_->Release();
    p_ = object;
  }
  Interface *Detach() noexcept {
    Interface *object = p_;
    p_ = nullptr;
    return object;
  }

  Interface *GetInterfacePtr() const noexcept { return p_; }
  Interface *&GetInterfacePtr() noexcept { return p_; }
  operator Interface *() const noexcept { return p_; }
  Interface &operator*() const {
    if (!p_) _com_issue_error(E_POINTER);
    return *p_;
  }
  // A null reference throws _com_error(E_POINTER).
  Interface *operator->() const {
    if (!p_) _com_issue_error(E_POINTER);
    return p_;
  }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  bool operator!() const noexcept { return p_ == nullptr; }
  bool operator==(const _com_ptr_t &other) const noexcept { return p_ == other.p_; }
  bool operator==(Interface *object) const noexcept { return p_ == object; }  // also == NULL
  bool operator!=(const _com_ptr_t &other) const noexcept { return p_ != other.p_; }
  bool operator!=(Interface *object) const noexcept { return p_ != object; }

 private:
  HRESULT adopt(HRESULT hr, IUnknown *object) noexcept {
    if (p_) {
      p_->Release();
      p_ = nullptr;
    }
    if (FAILED(hr)) return hr;
    p_ = dynamic_cast<Interface *>(object);
    if (!p_) {
      object->Release();
      return E_NOINTERFACE;
    }
    return S_OK;
  }

  Interface *p_;
};

// --- ADO enumerations ---

enum ObjectStateEnum { adStateClosed = 0, adStateOpen = 1, adStateConnecting = 2, adStateExecuting = 4, adStateFetching = 8 };
enum CursorTypeEnum { adOpenUnspecified = -1, adOpenForwardOnly = 0, adOpenKeyset = 1, adOpenDynamic = 2, adOpenStatic = 3 };
enum LockTypeEnum { adLockUnspecified = -1, adLockReadOnly = 1, adLockPessimistic = 2, adLockOptimistic = 3, adLockBatchOptimistic = 4 };
enum CursorLocationEnum { adUseNone = 1, adUseServer = 2, adUseClient = 3 };
enum CommandTypeEnum { adCmdUnspecified = -1, adCmdUnknown = 8, adCmdText = 1, adCmdTable = 2, adCmdStoredProc = 4, adCmdFile = 256, adCmdTableDirect = 512 };
enum ExecuteOptionEnum { adOptionUnspecified = -1, adAsyncExecute = 0x10, adAsyncFetch = 0x20, adAsyncFetchNonBlocking = 0x40, adExecuteNoRecords = 0x80 };
enum ConnectOptionEnum { adConnectUnspecified = -1, adAsyncConnect = 0x10 };
enum SchemaEnum { adSchemaTables = 20, adSchemaColumns = 4 };
enum DataTypeEnum {
  adEmpty = 0, adTinyInt = 16, adSmallInt = 2, adInteger = 3, adBigInt = 20, adUnsignedTinyInt = 17,
  adUnsignedSmallInt = 18, adUnsignedInt = 19, adUnsignedBigInt = 21, adSingle = 4, adDouble = 5,
  adCurrency = 6, adDecimal = 14, adNumeric = 131, adBoolean = 11, adError = 10, adUserDefined = 132,
  adVariant = 12, adIDispatch = 9, adIUnknown = 13, adGUID = 72, adDate = 7, adDBDate = 133,
  adDBTime = 134, adDBTimeStamp = 135, adBSTR = 8, adChar = 129, adVarChar = 200, adLongVarChar = 201,
  adWChar = 130, adVarWChar = 202, adLongVarWChar = 203, adBinary = 128, adVarBinary = 204,
  adLongVarBinary = 205
};
// ADO's own error numbers; the HRESULT raised is MAKE_HRESULT(1, 10, number) (0x800A....).
enum ErrorValueEnum {
  adErrInvalidArgument = 3001, adErrNoCurrentRecord = 3021, adErrFeatureNotAvailable = 3251,
  adErrItemNotFound = 3265, adErrObjectClosed = 3704, adErrObjectOpen = 3705,
  adErrProviderNotFound = 3706, adErrInvalidConnection = 3709
};
using ADO_LONGPTR = LONG_PTR;

// --- ADO objects ---

struct HOSTKIT_API Field : IDispatch {
  virtual _bstr_t GetName() = 0;
  virtual DataTypeEnum GetType() = 0;
  // The value in the current row; adErrNoCurrentRecord at BOF or EOF.
  virtual _variant_t GetValue() = 0;
  virtual ADO_LONGPTR GetDefinedSize() = 0;
  virtual ADO_LONGPTR GetActualSize() = 0;
  virtual unsigned char GetPrecision() = 0;
  virtual unsigned char GetNumericScale() = 0;
};

struct HOSTKIT_API Fields : IDispatch {
  virtual long GetCount() = 0;
  // By position (0-based number) or by name (letter case ignored); adErrItemNotFound otherwise.
  virtual FieldPtr GetItem(const _variant_t &index) = 0;
};

struct HOSTKIT_API _Recordset : IDispatch {
  // Source: command text (adCmdText, adCmdUnknown) or a table name (adCmdTable). ActiveConnection:
  // an open connection (VT_DISPATCH) or a connection string; missing uses the one set before.
  // The rows are read into the recordset here. adErrObjectOpen when it is already open.
  virtual HRESULT Open(const _variant_t &Source, const _variant_t &ActiveConnection, CursorTypeEnum CursorType,
                       LockTypeEnum LockType, long Options) = 0;
  virtual HRESULT Close() = 0;  // adErrObjectClosed when it is not open
  virtual long GetState() = 0;
  virtual VARIANT_BOOL GetadoEOF() = 0;  // adErrObjectClosed when closed
  virtual VARIANT_BOOL GetBOF() = 0;
  virtual HRESULT MoveFirst() = 0;
  virtual HRESULT MoveLast() = 0;
  virtual HRESULT MoveNext() = 0;      // adErrNoCurrentRecord when already at EOF
  virtual HRESULT MovePrevious() = 0;  // adErrNoCurrentRecord when already at BOF
  virtual HRESULT Move(ADO_LONGPTR NumRecords, const _variant_t &Start = vtMissing) = 0;
  virtual ADO_LONGPTR GetRecordCount() = 0;
  virtual FieldsPtr GetFields() = 0;
  // The value of a field of the current row, by name or position.
  virtual _variant_t GetCollect(const _variant_t &Index) = 0;
  virtual CursorTypeEnum GetCursorType() = 0;  // adOpenStatic once open: rows are a snapshot
  virtual void PutCursorType(CursorTypeEnum type) = 0;
  virtual LockTypeEnum GetLockType() = 0;      // adLockReadOnly once open
  virtual void PutLockType(LockTypeEnum type) = 0;
  virtual CursorLocationEnum GetCursorLocation() = 0;
  virtual void PutCursorLocation(CursorLocationEnum location) = 0;
  virtual _variant_t GetActiveConnection() = 0;
  virtual void PutRefActiveConnection(IDispatch *connection) = 0;
  virtual void PutActiveConnection(const _variant_t &connection) = 0;
  virtual _bstr_t GetSource() = 0;
};

struct HOSTKIT_API _Connection : IDispatch {
  // Opens with an ADO connection string; the user and password arguments, when not empty, take
  // the place of the string's. Failures throw _com_error with the provider's message.
  virtual HRESULT Open(_bstr_t ConnectionString, _bstr_t UserID, _bstr_t Password, long Options) = 0;
  virtual HRESULT Close() = 0;  // adErrObjectClosed when it is not open
  virtual long GetState() = 0;
  // Runs the command; the result is an open recordset when it returns rows, a closed one
  // otherwise. RecordsAffected (may be null) receives the count as VT_I4.
  virtual _RecordsetPtr Execute(_bstr_t CommandText, VARIANT *RecordsAffected, long Options) = 0;
  // adSchemaTables: TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE ("TABLE", "VIEW",
  // "SYSTEM TABLE", ...), DESCRIPTION, one row per table or view.
  virtual _RecordsetPtr OpenSchema(SchemaEnum Schema, const _variant_t &Restrictions = vtMissing,
                                   const _variant_t &SchemaID = vtMissing) = 0;
  // Seconds; 0 waits without limit. Defaults 15 (connect) and 30 (each command).
  virtual long GetConnectionTimeout() = 0;
  virtual void PutConnectionTimeout(long seconds) = 0;
  virtual long GetCommandTimeout() = 0;
  virtual void PutCommandTimeout(long seconds) = 0;
  virtual _bstr_t GetProvider() = 0;
  virtual long BeginTrans() = 0;
  virtual HRESULT CommitTrans() = 0;
  virtual HRESULT RollbackTrans() = 0;
};

// CDB's connection and recordset are _ConnectionPtr and _RecordsetPtr, declared in ado_fwd.h.
