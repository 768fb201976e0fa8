// _variant_t, the owning VARIANT wrapper.
#include <climits>
#include <cstring>

#include <hostkit/ado.h>

namespace {

// Gives VARIANT value semantics in C++: constructors tag and own a value, conversion operators
// read one out, and the destination's old content is released on assignment. Copies and
// conversions go through VariantCopy and VariantChangeType, whose failure codes check turns into
// _com_issue_error. Moves, Attach and Detach transfer the bytes and set the giver's vt to
// VT_EMPTY, so that one owner remains. Constructors establish an empty VARIANT before anything
// that may fail or clear it.
void check(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

// A null pointer is treated as empty text, so a null result can only mean that memory ran out.
BSTR alloc(const wchar_t *text) {
  BSTR out = SysAllocString(text ? text : L"");
  if (!out) _com_issue_error(E_OUTOFMEMORY);
  return out;
}

// The value converted to `type` (a copy when it already has that type).
_variant_t converted(const VARIANT &value, VARTYPE type) {
  // The flags are 0, so a Boolean turned into text reads "-1" or "0", not "True" or "False". The
  // temporary owns its result, and callers must copy or count what they keep from it.
  _variant_t out;
  check(VariantChangeType(&out, &value, 0, type));
  return out;
}

}  // namespace

// The conventional COM value for an optional argument that was left out: an error VARIANT, not an
// empty one.
const _variant_t vtMissing(static_cast<int>(DISP_E_PARAMNOTFOUND), VT_ERROR);

_variant_t::_variant_t(const VARIANT &value) {
  // VariantCopy clears its destination first, so without this step it would release whatever the
  // uninitialised bytes seem to point to.
  VariantInit(this);
  check(VariantCopy(this, &value));
}

_variant_t::_variant_t(const VARIANT *value) {
  VariantInit(this);
  if (!value) _com_issue_error(E_POINTER);
  check(VariantCopy(this, value));
}

_variant_t::_variant_t(const _variant_t &value) {
  VariantInit(this);
  check(VariantCopy(this, &value));
}

_variant_t::_variant_t(_variant_t &&value) noexcept {
  // The casts narrow both sides to the VARIANT part. No VariantInit is needed, since all of its
  // bytes are overwritten.
  std::memcpy(static_cast<void *>(static_cast<VARIANT *>(this)), static_cast<const VARIANT *>(&value), sizeof(VARIANT));
  // Resetting the tag is enough to give up ownership, because VariantClear goes by vt alone.
  value.vt = VT_EMPTY;
}

_variant_t::_variant_t(VARIANT &value, bool copy) {
  VariantInit(this);
  if (copy) {
    check(VariantCopy(this, &value));
  } else {
    // With copy false the string, array or interface reference changes hands, and the caller's
    // VARIANT is left empty.
    std::memcpy(static_cast<void *>(static_cast<VARIANT *>(this)), &value, sizeof(VARIANT));
    value.vt = VT_EMPTY;
  }
}

_variant_t::_variant_t(short value, VARTYPE type) {
  VariantInit(this);
  if (type == VT_BOOL) {
    vt = VT_BOOL;
    // Any nonzero number becomes VARIANT_TRUE, which is -1, not the number passed in.
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (type == VT_I2) {
    vt = VT_I2;
    iVal = value;
  } else {
    _com_issue_error(E_INVALIDARG);
  }
}

// The tag decides how the same int is stored; VT_ERROR keeps it as a status code. Other tags are
// refused with E_INVALIDARG.
_variant_t::_variant_t(int value, VARTYPE type) {
  VariantInit(this);
  switch (type) {
    case VT_I4: vt = VT_I4; lVal = value; break;
    case VT_INT: vt = VT_INT; intVal = value; break;
    case VT_ERROR: vt = VT_ERROR; scode = value; break;
    case VT_BOOL: vt = VT_BOOL; boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: _com_issue_error(E_INVALIDARG);
  }
}

_variant_t::_variant_t(long value, VARTYPE type) {
  VariantInit(this);
  switch (type) {
    case VT_I4:
      // long has 64 bits on some platforms. A value outside the int range is widened to VT_I8
      // instead of cut: 3000000000 is stored as VT_I8 although VT_I4 was asked for.
      if (value >= INT_MIN && value <= INT_MAX) {
        vt = VT_I4;
        lVal = static_cast<LONG>(value);
      } else {
        vt = VT_I8;
        llVal = value;
      }
      break;
    case VT_I8: vt = VT_I8; llVal = value; break;
    case VT_ERROR: vt = VT_ERROR; scode = static_cast<SCODE>(value); break;
    case VT_BOOL: vt = VT_BOOL; boolVal = value ? VARIANT_TRUE : VARIANT_FALSE; break;
    default: _com_issue_error(E_INVALIDARG);
  }
}

_variant_t::_variant_t(float value) {
  VariantInit(this);
  vt = VT_R4;
  fltVal = value;
}

_variant_t::_variant_t(double value, VARTYPE type) {
  VariantInit(this);
  if (type == VT_R8) {
    vt = VT_R8;
    dblVal = value;
  } else if (type == VT_DATE) {
    // An OLE date is a day count with the time of day as its fraction, so it shares the double
    // representation and differs only in its tag.
    vt = VT_DATE;
    date = value;
  } else {
    _com_issue_error(E_INVALIDARG);
  }
}

_variant_t::_variant_t(const CY &value) {
  VariantInit(this);
  vt = VT_CY;
  cyVal = value;
}

_variant_t::_variant_t(const _bstr_t &value) {
  VariantInit(this);
  bstrVal = value.copy(true);
  // A _bstr_t without a string gives null here; it is stored as an allocated empty string.
  if (!bstrVal) bstrVal = alloc(L"");
  // The tag is set after the allocation, so a failure in between leaves an empty VARIANT and not a
  // VT_BSTR with no string.
  vt = VT_BSTR;
}

_variant_t::_variant_t(const wchar_t *value) {
  VariantInit(this);
  bstrVal = alloc(value);
  vt = VT_BSTR;
}

_variant_t::_variant_t(const char *value) {
  VariantInit(this);
  // Narrow text is widened first, since a BSTR holds wide characters; null counts as empty text.
  std::wstring wide = hostkit::compat::from_ansi(value ? value : "");
  bstrVal = alloc(wide.c_str());
  vt = VT_BSTR;
}

_variant_t::_variant_t(IDispatch *value, bool add_ref) {
  VariantInit(this);
  vt = VT_DISPATCH;
  pdispVal = value;
  // With add_ref false the object takes over the reference the caller already holds, and the
  // caller must not release it.
  if (value && add_ref) value->AddRef();
}

_variant_t::_variant_t(IUnknown *value, bool add_ref) {
  VariantInit(this);
  vt = VT_UNKNOWN;
  punkVal = value;
  if (value && add_ref) value->AddRef();
}

_variant_t::_variant_t(bool value) {
  VariantInit(this);
  vt = VT_BOOL;
  boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

_variant_t::_variant_t(const DECIMAL &value) {
  VariantInit(this);
  decVal = value;
  // The order matters: a DECIMAL covers the whole VARIANT including vt, so a tag set earlier would
  // be overwritten.
  vt = VT_DECIMAL;
}

_variant_t::_variant_t(BYTE value) {
  VariantInit(this);
  vt = VT_UI1;
  bVal = value;
}

_variant_t::_variant_t(char value) {
  VariantInit(this);
  vt = VT_I1;
  cVal = value;
}

_variant_t::_variant_t(unsigned short value) {
  VariantInit(this);
  vt = VT_UI2;
  uiVal = value;
}

_variant_t::_variant_t(unsigned int value, VARTYPE type) {
  VariantInit(this);
  if (type == VT_UI4) {
    vt = VT_UI4;
    ulVal = value;
  } else if (type == VT_UINT) {
    vt = VT_UINT;
    uintVal = value;
  } else {
    _com_issue_error(E_INVALIDARG);
  }
}

_variant_t::_variant_t(unsigned long value) {
  VariantInit(this);
  // Stored with 64 bits so that no value is cut where unsigned long is that wide.
  vt = VT_UI8;
  ullVal = value;
}

_variant_t::_variant_t(long long value) {
  VariantInit(this);
  vt = VT_I8;
  llVal = value;
}

_variant_t::_variant_t(unsigned long long value) {
  VariantInit(this);
  vt = VT_UI8;
  ullVal = value;
}

_variant_t &_variant_t::operator=(const VARIANT &value) {
  // VariantCopy accepts self-assignment and clears the old value only once the copy exists, so a
  // failure leaves this object unchanged.
  check(VariantCopy(this, &value));
  return *this;
}

_variant_t &_variant_t::operator=(const _variant_t &value) {
  check(VariantCopy(this, &value));
  return *this;
}

_variant_t &_variant_t::operator=(_variant_t &&value) noexcept {
  // Moving an object onto itself would otherwise release its value and then keep the dead pointer.
  if (this != &value) {
    VariantClear(this);
    std::memcpy(static_cast<void *>(static_cast<VARIANT *>(this)), static_cast<const VARIANT *>(&value), sizeof(VARIANT));
    value.vt = VT_EMPTY;
  }
  return *this;
}

// These build a temporary and move it in. If building it fails, the old value is still in place.
_variant_t &_variant_t::operator=(const _bstr_t &value) { return *this = _variant_t(value); }
_variant_t &_variant_t::operator=(const wchar_t *value) { return *this = _variant_t(value); }
_variant_t &_variant_t::operator=(const char *value) { return *this = _variant_t(value); }
_variant_t &_variant_t::operator=(short value) { return *this = _variant_t(value); }
_variant_t &_variant_t::operator=(int value) { return *this = _variant_t(value); }
_variant_t &_variant_t::operator=(long value) { return *this = _variant_t(value); }
_variant_t &_variant_t::operator=(long long value) { return *this = _variant_t(value); }
_variant_t &_variant_t::operator=(double value) { return *this = _variant_t(value); }
_variant_t &_variant_t::operator=(bool value) { return *this = _variant_t(value); }

// In this group a matching tag is read directly; otherwise a converted temporary supplies the
// number. VariantChangeType's rules apply: reading 70000 as short is an overflow error, and text
// that is no number is a type mismatch.
_variant_t::operator short() const { return vt == VT_I2 ? iVal : converted(*this, VT_I2).iVal; }
_variant_t::operator int() const { return vt == VT_I4 ? lVal : converted(*this, VT_I4).lVal; }
// Converts through VT_I8, not VT_I4, so a 64-bit long gets its full range.
_variant_t::operator long() const { return vt == VT_I8 ? llVal : converted(*this, VT_I8).llVal; }
_variant_t::operator long long() const { return vt == VT_I8 ? llVal : converted(*this, VT_I8).llVal; }
_variant_t::operator unsigned short() const { return vt == VT_UI2 ? uiVal : converted(*this, VT_UI2).uiVal; }
_variant_t::operator unsigned int() const { return vt == VT_UI4 ? ulVal : converted(*this, VT_UI4).ulVal; }
_variant_t::operator unsigned long() const { return vt == VT_UI8 ? ullVal : converted(*this, VT_UI8).ullVal; }
_variant_t::operator unsigned long long() const { return vt == VT_UI8 ? ullVal : converted(*this, VT_UI8).ullVal; }
_variant_t::operator char() const { return vt == VT_I1 ? cVal : converted(*this, VT_I1).cVal; }
_variant_t::operator BYTE() const { return vt == VT_UI1 ? bVal : converted(*this, VT_UI1).bVal; }
_variant_t::operator float() const { return vt == VT_R4 ? fltVal : converted(*this, VT_R4).fltVal; }
_variant_t::operator double() const { return vt == VT_R8 ? dblVal : converted(*this, VT_R8).dblVal; }
_variant_t::operator bool() const { return (vt == VT_BOOL ? boolVal : converted(*this, VT_BOOL).boolVal) != VARIANT_FALSE; }
_variant_t::operator CY() const { return vt == VT_CY ? cyVal : converted(*this, VT_CY).cyVal; }
_variant_t::operator DECIMAL() const { return vt == VT_DECIMAL ? decVal : converted(*this, VT_DECIMAL).decVal; }

_variant_t::operator _bstr_t() const {
  if (vt == VT_BSTR) return _bstr_t(bstrVal, true);
  _variant_t text = converted(*this, VT_BSTR);
  // The true asks for a copy of the string; the temporary's own string does not outlive this
  // function.
  return _bstr_t(text.bstrVal, true);
}

_variant_t::operator IDispatch *() const {
  _variant_t value = converted(*this, VT_DISPATCH);
  IDispatch *out = value.pdispVal;
  // The temporary gives up its reference on return, so the caller receives one of its own and must
  // release it. A null pointer is returned as it is.
  if (out) out->AddRef();
  return out;
}

_variant_t::operator IUnknown *() const {
  _variant_t value = converted(*this, VT_UNKNOWN);
  IUnknown *out = value.punkVal;
  if (out) out->AddRef();
  return out;
}

// Strict comparison without conversion: the tags must match first, so 1 as VT_I2 and 1 as VT_I4
// are unequal.
bool _variant_t::operator==(const VARIANT &other) const noexcept {
  if (vt != other.vt) return false;
  // Arrays are equal only when they are the same array object; their elements are not compared.
  if (vt & VT_ARRAY) return parray == other.parray;
  switch (vt) {
    case VT_EMPTY: case VT_NULL: return true;
    case VT_BSTR:
      // Lengths are compared first, so wmemcmp reads only characters both strings have, embedded
      // nulls included. A null BSTR equals an empty one.
      return SysStringLen(bstrVal) == SysStringLen(other.bstrVal) &&
             std::wmemcmp(bstrVal ? bstrVal : L"", other.bstrVal ? other.bstrVal : L"", SysStringLen(bstrVal)) == 0;
    case VT_DECIMAL:
      // The fields are compared, not the numeric value: 1.0 (mantissa 10, scale 1) and 1.00
      // (mantissa 100, scale 2) are unequal.
      return decVal.scale == other.decVal.scale && decVal.sign == other.decVal.sign && decVal.Hi32 == other.decVal.Hi32 &&
             decVal.Lo64 == other.decVal.Lo64;
    case VT_R4: return fltVal == other.fltVal;
    case VT_R8: return dblVal == other.dblVal;
    case VT_DATE: return date == other.date;
    // Any two nonzero values are both true, even if one is 1 and the other -1.
    case VT_BOOL: return (boolVal != 0) == (other.boolVal != 0);
    case VT_I1: return cVal == other.cVal;
    case VT_UI1: return bVal == other.bVal;
    case VT_I2: return iVal == other.iVal;
    case VT_UI2: return uiVal == other.uiVal;
    case VT_I4: case VT_INT: case VT_ERROR: return lVal == other.lVal;
    case VT_UI4: case VT_UINT: return ulVal == other.ulVal;
    default: return llVal == other.llVal;  // 64-bit values, currency, interfaces
  }
}

void _variant_t::Clear() { check(VariantClear(this)); }

void _variant_t::ChangeType(VARTYPE type, const _variant_t *source) {
  // Without a source the object converts itself in place, which works because VariantChangeType
  // builds the result apart; on failure the old value stays.
  check(VariantChangeType(this, source ? source : this, 0, type));
}

void _variant_t::Attach(VARIANT &value) {
  // The old value must go before the bytes are overwritten, or its string or reference would leak.
  Clear();
  std::memcpy(static_cast<void *>(static_cast<VARIANT *>(this)), &value, sizeof(VARIANT));
  value.vt = VT_EMPTY;
}

// The caller becomes the owner and has to call VariantClear on the result; this object is left
// empty.
VARIANT _variant_t::Detach() noexcept {
  VARIANT out;
  std::memcpy(static_cast<void *>(&out), static_cast<const VARIANT *>(this), sizeof(VARIANT));
  vt = VT_EMPTY;
  return out;
}

VARIANT *_variant_t::GetAddress() {
  // Meant for functions that fill in a VARIANT through a pointer: they overwrite it without
  // releasing, so the old value is dropped first. The pointer is valid only as long as this
  // object.
  Clear();
  return this;
}

void _variant_t::SetString(const char *text) { *this = _variant_t(text); }
