// BSTR allocation and _bstr_t.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include <hostkit/ado.h>

// A BSTR is preceded by its length in characters (one 32-bit slot) and followed by a NUL.
extern "C" BSTR SysAllocStringLen(const OLECHAR *text, UINT length) {
  // The length sits exactly one character slot before the text, so the pointer steps in this file
  // only work when both are the same size.
  static_assert(sizeof(OLECHAR) == sizeof(std::uint32_t));
  // The two extra slots are the length and the final NUL: 3 characters take 5 slots, or 20 bytes.
  auto *block = static_cast<std::uint32_t *>(std::malloc((static_cast<std::size_t>(length) + 2) * sizeof(OLECHAR)));
  if (!block) return nullptr;
  block[0] = length;
  BSTR out = reinterpret_cast<BSTR>(block + 1);
  // Null text asks for a zero-filled string of that length, which operator+ uses as a buffer to
  // fill.
  if (text)
    std::wmemcpy(out, text, length);
  else
    std::wmemset(out, 0, length);
  out[length] = 0;
  return out;
}

extern "C" BSTR SysAllocString(const OLECHAR *text) {
  if (!text) return nullptr;
  return SysAllocStringLen(text, static_cast<UINT>(std::wcslen(text)));
}

extern "C" void SysFreeString(BSTR text) {
  // malloc returned the address of the length slot, one before the text, and free needs that same
  // address.
  if (text) std::free(reinterpret_cast<std::uint32_t *>(text) - 1);
}

extern "C" UINT SysStringLen(BSTR text) { return text ? reinterpret_cast<std::uint32_t *>(text)[-1] : 0; }

// The shared body of a _bstr_t: the BSTR, its UTF-8 form once asked for, and a count.
struct _bstr_t::Data {
  BSTR wide = nullptr;
  // Allocated with new[] by the conversion to const char *, and owned here.
  mutable char *narrow = nullptr;
  std::atomic<long> refs{1};

  explicit Data(BSTR text) : wide(text) {}
  ~Data() {
    SysFreeString(wide);
    delete[] narrow;
  }
  void release() {
    // The acquire and release ordering makes other holders' writes visible to whichever thread
    // drops the last reference and deletes.
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

namespace {

BSTR alloc_or_throw(const wchar_t *text, std::size_t length) {
  BSTR out = SysAllocStringLen(text, static_cast<UINT>(length));
  if (!out) _com_issue_error(E_OUTOFMEMORY);
  return out;
}

// Takes ownership of text even on failure: it is freed before the throw, so callers have nothing
// to clean up.
_bstr_t::Data *make_data(BSTR text) {
  auto *data = new (std::nothrow) _bstr_t::Data(text);
  if (!data) {
    SysFreeString(text);
    _com_issue_error(E_OUTOFMEMORY);
  }
  return data;
}

}  // namespace

_bstr_t::_bstr_t(const _bstr_t &other) noexcept : data_(other.data_) {
  // Relaxed order is enough here, since other already holds a reference that keeps the body alive.
  if (data_) data_->refs.fetch_add(1, std::memory_order_relaxed);
}

_bstr_t::_bstr_t(const char *text) : data_(nullptr) {
  if (!text) return;
  std::wstring wide = hostkit::compat::from_ansi(text);
  data_ = make_data(alloc_or_throw(wide.data(), wide.size()));
}

_bstr_t::_bstr_t(const wchar_t *text) : data_(nullptr) {
  if (!text) return;
  data_ = make_data(alloc_or_throw(text, std::wcslen(text)));
}

// With copy set, the caller keeps its BSTR and the duplicate uses the stored length, so embedded
// NULs survive. Without it, this object takes over the BSTR and will free it. A null text leaves
// data_ null either way.
_bstr_t::_bstr_t(BSTR text, bool copy) : data_(nullptr) {
  if (copy) {
    if (text) data_ = make_data(alloc_or_throw(text, SysStringLen(text)));
  } else if (text) {
    data_ = make_data(text);
  }
}

_bstr_t::~_bstr_t() {
  if (data_) data_->release();
}

_bstr_t &_bstr_t::operator=(const _bstr_t &other) noexcept {
  // The new reference is taken before the old one is dropped, so assigning an object to itself
  // cannot free the body in between.
  if (other.data_) other.data_->refs.fetch_add(1, std::memory_order_relaxed);
  if (data_) data_->release();
  data_ = other.data_;
  return *this;
}

_bstr_t &_bstr_t::operator=(_bstr_t &&other) noexcept {
  if (this != &other) {
    if (data_) data_->release();
    data_ = other.data_;
    other.data_ = nullptr;
  }
  return *this;
}

_bstr_t &_bstr_t::operator=(const char *text) { return *this = _bstr_t(text); }
_bstr_t &_bstr_t::operator=(const wchar_t *text) { return *this = _bstr_t(text); }

_bstr_t &_bstr_t::operator+=(const _bstr_t &other) { return *this = *this + other; }

_bstr_t _bstr_t::operator+(const _bstr_t &other) const {
  const unsigned a = length(), b = other.length();
  // Two strings without a body give another without one, whose wide pointer is null. If either has
  // a body, even of length zero, the result is an allocated string.
  if (a + b == 0 && !data_ && !other.data_) return _bstr_t();
  // "ab" + "cde" allocates 5 characters, copies 2 to the front and 3 at offset 2; the NUL is
  // already in place. The result then takes over the buffer without another copy.
  BSTR joined = SysAllocStringLen(nullptr, a + b);
  if (!joined) _com_issue_error(E_OUTOFMEMORY);
  if (a) std::wmemcpy(joined, data_->wide, a);
  if (b) std::wmemcpy(joined + a, other.data_->wide, b);
  return _bstr_t(joined, false);
}

_bstr_t operator+(const char *left, const _bstr_t &right) { return _bstr_t(left) + right; }
_bstr_t operator+(const wchar_t *left, const _bstr_t &right) { return _bstr_t(left) + right; }

_bstr_t::operator const wchar_t *() const noexcept { return data_ ? data_->wide : nullptr; }
_bstr_t::operator wchar_t *() const noexcept { return data_ ? data_->wide : nullptr; }

// The narrow form is made on first use and kept in the shared body, so the pointer lasts only as
// long as that body does.
_bstr_t::operator const char *() const {
  if (!data_) return nullptr;
  if (!data_->narrow) {
    std::string narrow = hostkit::compat::to_ansi(std::wstring_view(data_->wide, SysStringLen(data_->wide)));
    char *copy = new char[narrow.size() + 1];
    std::memcpy(copy, narrow.c_str(), narrow.size() + 1);
    data_->narrow = copy;
  }
  return data_->narrow;
}
_bstr_t::operator char *() const { return const_cast<char *>(static_cast<const char *>(*this)); }

bool _bstr_t::operator!() const noexcept { return length() == 0; }

namespace {
// A null pointer becomes an empty view, so in the comparisons below a string without a body equals
// an empty one. Lengths come from the BSTR, so characters after an embedded NUL count too.
std::wstring_view view(const wchar_t *text, unsigned length) { return text ? std::wstring_view(text, length) : std::wstring_view(); }
}  // namespace

bool _bstr_t::operator==(const _bstr_t &other) const noexcept {
  return view(*this, length()) == view(other, other.length());
}
bool _bstr_t::operator==(const wchar_t *other) const noexcept {
  return view(*this, length()) == (other ? std::wstring_view(other) : std::wstring_view());
}
bool _bstr_t::operator==(const char *other) const { return *this == _bstr_t(other); }
bool _bstr_t::operator<(const _bstr_t &other) const noexcept {
  return view(*this, length()) < view(other, other.length());
}

unsigned int _bstr_t::length() const noexcept { return data_ ? SysStringLen(data_->wide) : 0; }

// With make_copy the caller owns the result and must free it; otherwise the pointer still belongs
// to this object's body.
BSTR _bstr_t::copy(bool make_copy) const {
  if (!data_) return nullptr;
  if (!make_copy) return data_->wide;
  return alloc_or_throw(data_->wide, length());
}

// Gives this object a body of its own before a writable pointer is handed out, so that other
// holders do not see the changes. The old body is released only after the copy exists, so a failed
// allocation leaves the object as it was.
_bstr_t::Data *_bstr_t::unique() {
  if (data_ && data_->refs.load(std::memory_order_acquire) != 1) {
    Data *own = make_data(alloc_or_throw(data_->wide, length()));
    data_->release();
    data_ = own;
  }
  return data_;
}

BSTR _bstr_t::GetBSTR() {
  Data *d = unique();
  return d ? d->wide : nullptr;
}

// For functions that return a BSTR through a pointer: the old text is dropped and the slot starts
// out null, so nothing leaks when it is overwritten. Whatever is stored there is freed with the
// body.
BSTR &_bstr_t::GetAddress() {
  if (data_) data_->release();
  data_ = make_data(nullptr);
  return data_->wide;
}

void _bstr_t::Assign(BSTR text) { *this = _bstr_t(text, true); }

void _bstr_t::Attach(BSTR text) { *this = _bstr_t(text, false); }

BSTR _bstr_t::Detach() noexcept {
  if (!data_) return nullptr;
  BSTR out;
  // A sole holder gives away the BSTR itself and clears the slot, so that release below does not
  // free it. When the body is shared, the others still need that BSTR and the caller gets a copy.
  if (data_->refs.load(std::memory_order_acquire) == 1) {
    out = data_->wide;
    data_->wide = nullptr;
  } else {
    out = SysAllocStringLen(data_->wide, length());
  }
  data_->release();
  data_ = nullptr;
  return out;
}
