// _com_error, its error information object and the system texts of result codes.
#include <atomic>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include <hostkit/ado.h>

#include "platform/ado/errors.h"

namespace hostkit::platform::ado {
namespace {

// Reference-counted holder of an error's two texts. It starts with one reference, belonging to its
// creator, and deletes itself when the last is released, so it must live on the heap.
class ErrorInfo final : public IErrorInfo {
 public:
  ErrorInfo(std::wstring description, std::wstring source) : description_(std::move(description)), source_(std::move(source)) {}
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The decrement's own result is tested and returned; reading refs_ again could touch an object
    // another thread has already deleted.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // The caller gets a new BSTR to free. An empty description still yields a non-null BSTR of
  // length zero, so null here means only that allocation failed.
  HRESULT GetDescription(BSTR *out) override {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(description_.data(), static_cast<UINT>(description_.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetSource(BSTR *out) override {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(source_.data(), static_cast<UINT>(source_.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::atomic<ULONG> refs_{1};
  std::wstring description_, source_;
};

const wchar_t *ado_text(ErrorValueEnum number) {
  switch (number) {
    case adErrInvalidArgument: return L"Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.";
    case adErrNoCurrentRecord: return L"Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record.";
    case adErrFeatureNotAvailable: return L"Current Recordset does not support updating. This may be a limitation of the provider, or of the selected locktype.";
    case adErrItemNotFound: return L"Item cannot be found in the collection corresponding to the requested name or ordinal.";
    case adErrObjectClosed: return L"Operation is not allowed when the object is closed.";
    case adErrObjectOpen: return L"Operation is not allowed when the object is open.";
    case adErrProviderNotFound: return L"Provider cannot be found. It may not be properly installed.";
    case adErrInvalidConnection: return L"The connection cannot be used to perform this operation. It is either closed or invalid in this context.";
  }
  return L"";
}

}  // namespace

// Does not return. The new object's single reference passes to the exception, hence the false, and
// _com_error's destructor releases it.
void raise(HRESULT result, std::wstring_view description, std::wstring_view source) {
  throw _com_error(result, new ErrorInfo(std::wstring(description), std::wstring(source)), false);
}

void raise_ado(ErrorValueEnum number) { raise(ado_error(number), ado_text(number)); }

// Works in two passes: first the values that follow a keyword, then the secret itself wherever it
// still occurs. The keyword may start anywhere, so "Database Password=x" is caught as well. For
// example, "UID=sa;PWD=ab;X=1" becomes "UID=sa;PWD=***;X=1".
std::wstring scrub_secrets(std::wstring text, std::wstring_view secret) {
  // Keyword values first: "password=...;" and "pwd=...;" in any letter case.
  for (const wchar_t *keyword : {L"password=", L"pwd="}) {
    const std::size_t klen = std::wcslen(keyword);
    for (std::size_t at = 0; at + klen <= text.size();) {
      bool match = true;
      for (std::size_t k = 0; k < klen && match; ++k) match = static_cast<wchar_t>(std::towlower(text[at + k])) == keyword[k];
      if (!match) {
        ++at;
        continue;
      }
      const std::size_t value = at + klen;
      std::size_t end = value;
      // A value that opens with a brace or quote may hold semicolons and spaces, so its end is
      // looked for at the closing character. If that is missing, everything up to the end of the
      // text is replaced.
      if (end < text.size() && (text[end] == L'{' || text[end] == L'"' || text[end] == L'\'')) {
        const wchar_t close = text[end] == L'{' ? L'}' : text[end];
        end = text.find(close, end + 1);
        end = end == std::wstring::npos ? text.size() : end + 1;
      } else {
        while (end < text.size() && text[end] != L';' && text[end] != L' ' && text[end] != L'\'' && text[end] != L'"') ++end;
      }
      text.replace(value, end - value, L"***");
      // Continues after the three stars, so the replacement is not scanned again.
      at = value + 3;
    }
  }
  // A secret of one or two characters gets no search of its own. Each search resumes past the
  // inserted stars, so the loop ends even when the secret itself consists of stars.
  if (secret.size() >= 3) {
    for (std::size_t at = text.find(secret); at != std::wstring::npos; at = text.find(secret, at + 3)) text.replace(at, secret.size(), L"***");
  }
  return text;
}

}  // namespace hostkit::platform::ado

// Without add_ref the error takes over the caller's reference to info; with it, the caller keeps
// its own. The message is built only when ErrorMessage is first called.
_com_error::_com_error(HRESULT result, IErrorInfo *info, bool add_ref) : result_(result), info_(info), message_(nullptr) {
  if (info_ && add_ref) info_->AddRef();
}

// The information object is shared by count, but the message buffer is not copied: each error
// deletes its own, so the copy builds one when asked.
_com_error::_com_error(const _com_error &other) : result_(other.result_), info_(other.info_), message_(nullptr) {
  if (info_) info_->AddRef();
}

_com_error &_com_error::operator=(const _com_error &other) {
  if (this != &other) {
    // Both errors may share one information object, so it gains a reference before the old one is
    // dropped.
    if (other.info_) other.info_->AddRef();
    if (info_) info_->Release();
    info_ = other.info_;
    result_ = other.result_;
    delete[] message_;
    message_ = nullptr;
  }
  return *this;
}

_com_error::~_com_error() {
  if (info_) info_->Release();
  delete[] message_;
}

WORD _com_error::WCode() const noexcept { return HRESULTToWCode(result_); }

IErrorInfo *_com_error::ErrorInfo() const noexcept {
  // The reference added here belongs to the caller, who must release it.
  if (info_) info_->AddRef();
  return info_;
}

// An error without information, or one whose text cannot be fetched, gives an empty string. The
// fetched BSTR is handed over rather than copied, so the _bstr_t frees it. Source follows the same
// pattern.
_bstr_t _com_error::Description() const {
  if (!info_) return _bstr_t();
  BSTR text = nullptr;
  if (FAILED(info_->GetDescription(&text))) return _bstr_t();
  return _bstr_t(text, false);
}

_bstr_t _com_error::Source() const {
  if (!info_) return _bstr_t();
  BSTR text = nullptr;
  if (FAILED(info_->GetSource(&text))) return _bstr_t();
  return _bstr_t(text, false);
}

// The text is kept in message_, so the pointer stays valid until this error is destroyed or
// assigned to.
const wchar_t *_com_error::ErrorMessage() const {
  if (message_) return message_;
  const wchar_t *known = nullptr;
  switch (result_) {
    case S_OK: known = L"The operation completed successfully."; break;
    case E_NOTIMPL: known = L"Not implemented"; break;
    case E_NOINTERFACE: known = L"No such interface supported"; break;
    case E_POINTER: known = L"Invalid pointer"; break;
    case E_ABORT: known = L"Operation aborted"; break;
    case E_FAIL: known = L"Unspecified error"; break;
    case E_UNEXPECTED: known = L"Catastrophic failure"; break;
    case E_ACCESSDENIED: known = L"Access is denied."; break;
    case E_OUTOFMEMORY: known = L"Not enough memory resources are available to complete this operation."; break;
    case E_INVALIDARG: known = L"The parameter is incorrect."; break;
    case CO_E_NOTINITIALIZED: known = L"CoInitialize has not been called."; break;
    case CO_E_CLASSSTRING: known = L"Invalid class string"; break;
    case REGDB_E_CLASSNOTREG: known = L"Class not registered"; break;
    case RPC_E_CHANGED_MODE: known = L"Cannot change thread mode after it is set."; break;
    case DISP_E_TYPEMISMATCH: known = L"Type mismatch."; break;
    case DISP_E_OVERFLOW: known = L"Out of present range."; break;
    case DISP_E_BADVARTYPE: known = L"Bad variable type."; break;
    case DISP_E_PARAMNOTFOUND: known = L"Parameter not found."; break;
    default: break;
  }
  wchar_t buf[64];
  if (!known) {
    // A result in the dispatch range prints its code: 0x80040205 gives "IDispatch error #5". Code
    // 0 also stands for "not in the range", so 0x80040200 itself is printed as an unknown error in
    // hexadecimal.
    if (const WORD code = WCode()) std::swprintf(buf, 64, L"IDispatch error #%u", static_cast<unsigned>(code));
    else std::swprintf(buf, 64, L"Unknown error 0x%08X", static_cast<unsigned>(result_));
    known = buf;
  }
  const std::size_t n = std::wcslen(known);
  // known may point into the local buf, so the text has to be copied to the heap before returning.
  message_ = new wchar_t[n + 1];
  std::wmemcpy(message_, known, n + 1);
  return message_;
}

HRESULT _com_error::WCodeToHRESULT(WORD code) noexcept {
  // The largest code that fits is 0xFDFF, giving 0x8004FFFF; from 0xFE00 on the sum would leave
  // the range that HRESULTToWCode accepts, so those codes give the base value.
  return code >= 0xFE00 ? static_cast<HRESULT>(0x80040200u) : static_cast<HRESULT>(0x80040200u + code);
}

// The inverse of WCodeToHRESULT for codes below 0xFE00: 0x80040205 gives 5. Results outside the
// range give 0, as does the base value.
WORD _com_error::HRESULTToWCode(HRESULT result) noexcept {
  const auto r = static_cast<unsigned>(result);
  return (r >= 0x80040200u && r <= 0x8004FFFFu) ? static_cast<WORD>(r - 0x80040200u) : 0;
}

void _com_issue_error(HRESULT result) { throw _com_error(result); }
void _com_issue_errorex(HRESULT result, IUnknown *, const GUID &) { throw _com_error(result); }
// The exception takes over the caller's reference to info, so the caller must not release it
// afterwards.
void _com_raise_error(HRESULT result, IErrorInfo *info) { throw _com_error(result, info, false); }
