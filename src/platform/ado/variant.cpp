// VARIANT handling and the OLE Automation conversions (VariantChangeType).
#include <cfloat>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>

#include <hostkit/ado.h>

#include "platform/ado/number_text.h"

using namespace hostkit::platform::ado;

namespace {

// Implements VariantInit, VariantClear, VariantCopy and VariantChangeType on plain VARIANT
// structures. A numeric conversion takes two steps through Scalar: to_scalar reads the source,
// then scalar_to_variant checks the target's range and writes the result. For text,
// variant_to_text formats a value and text_to_variant parses one, handing numbers on to
// scalar_to_variant. VariantChangeType picks the path and builds the result in a separate VARIANT,
// so a failed conversion leaves the destination as it was. The tag vt decides which union member
// is live and what VariantClear releases, so it must match the payload.
__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

// Dates that an OLE date can hold: 1 January 100 to 31 December 9999.
constexpr double kMinDate = -657434.0;
// The whole part is 31 December 9999 and the fraction admits its time of day; 2958466 is already
// out of range.
constexpr double kMaxDate = 2958465.99999999;

bool is_integer_type(VARTYPE t) {
  switch (t) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
      return true;
    default:
      return false;
  }
}

// A numeric value on its way between two types.
struct Scalar {
  // kind names the one member to read; the others may hold stale or default values. UInt is
  // separate because the upper half of VT_UI8 does not fit the signed i.
  enum Kind { Int, UInt, Real, Dec } kind = Int;
  long long i = 0;
  unsigned long long u = 0;
  double r = 0;
  DECIMAL d{};
};

HRESULT text_to_variant(std::wstring_view text, VARTYPE target, USHORT flags, VARIANT &out);

// VT_EMPTY counts as 0. Strings, interfaces, errors and VT_NULL end in a type mismatch here;
// VariantChangeType routes strings to text_to_variant before it gets this far.
HRESULT to_scalar(const VARIANT &v, Scalar &s) {
  switch (v.vt) {
    case VT_EMPTY: s.kind = Scalar::Int; s.i = 0; return S_OK;
    // Plain char is unsigned on some platforms; by way of signed char the byte 0xFF reads as -1 on
    // all of them.
    case VT_I1: s.kind = Scalar::Int; s.i = static_cast<signed char>(v.cVal); return S_OK;
    case VT_I2: s.kind = Scalar::Int; s.i = v.iVal; return S_OK;
    case VT_I4: s.kind = Scalar::Int; s.i = v.lVal; return S_OK;
    case VT_INT: s.kind = Scalar::Int; s.i = v.intVal; return S_OK;
    case VT_I8: s.kind = Scalar::Int; s.i = v.llVal; return S_OK;
    case VT_UI1: s.kind = Scalar::Int; s.i = v.bVal; return S_OK;
    case VT_UI2: s.kind = Scalar::Int; s.i = v.uiVal; return S_OK;
    case VT_UI4: s.kind = Scalar::Int; s.i = v.ulVal; return S_OK;
    case VT_UINT: s.kind = Scalar::Int; s.i = v.uintVal; return S_OK;
    case VT_UI8: s.kind = Scalar::UInt; s.u = v.ullVal; return S_OK;
    // Any nonzero boolVal is read as -1, so true becomes -1 in VT_I4 and -1.0 in VT_R8.
    case VT_BOOL: s.kind = Scalar::Int; s.i = v.boolVal ? -1 : 0; return S_OK;
    case VT_R4: s.kind = Scalar::Real; s.r = v.fltVal; return S_OK;
    case VT_R8: s.kind = Scalar::Real; s.r = v.dblVal; return S_OK;
    case VT_DATE: s.kind = Scalar::Real; s.r = v.date; return S_OK;
    case VT_DECIMAL: s.kind = Scalar::Dec; s.d = v.decVal; return S_OK;
    case VT_CY: {
      // Currency counts ten-thousandths, so its integer with scale 4 is the exact value: 12345
      // stands for 1.2345.
      s.kind = Scalar::Dec;
      s.d = decimal_from_int(v.cyVal.int64);
      s.d.scale = 4;
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// The value as a whole number, rounded half to even; false when it does not fit 64 bits.
bool scalar_to_int128(const Scalar &s, i128 &out) {
  switch (s.kind) {
    case Scalar::Int: out = s.i; return true;
    case Scalar::UInt: out = s.u; return true;
    case Scalar::Real: {
      // NaN and the infinities have no whole-number form, and casting them to an integer is
      // undefined, so they leave before the cast.
      if (!std::isfinite(s.r)) return false;
      // nearbyint follows the current rounding mode, by default half to even: 2.5 gives 2 and 3.5
      // gives 4.
      const double r = std::nearbyint(s.r);
      if (r < -9.3e18 || r > 1.85e19) return false;
      out = r < 0 ? static_cast<i128>(static_cast<long long>(r)) : static_cast<i128>(static_cast<unsigned long long>(r));
      return true;
    }
    case Scalar::Dec: {
      long long v;
      if (!decimal_to_int(s.d, v)) return false;
      out = v;
      return true;
    }
  }
  return false;
}

double scalar_to_double(const Scalar &s) {
  switch (s.kind) {
    case Scalar::Int: return static_cast<double>(s.i);
    case Scalar::UInt: return static_cast<double>(s.u);
    case Scalar::Real: return s.r;
    case Scalar::Dec: return decimal_to_double(s.d);
  }
  return 0;
}

// The payload is written first and vt last. On an error return vt is untouched, so the caller's
// freshly initialised VARIANT still counts as empty.
HRESULT scalar_to_variant(const Scalar &s, VARTYPE target, VARIANT &out) {
  if (is_integer_type(target)) {
    // One signed 128-bit value covers both INT64_MIN and UINT64_MAX, so each range test is a plain
    // comparison. For VT_UI1, 300 and -1 are overflows, while 254.6 rounds first and is stored as
    // 255.
    i128 v;
    if (!scalar_to_int128(s, v)) return DISP_E_OVERFLOW;
    auto in = [&](long double lo, long double hi) { return v >= static_cast<i128>(lo) && v <= static_cast<i128>(hi); };
    switch (target) {
      case VT_I1: if (!in(-128, 127)) return DISP_E_OVERFLOW; out.cVal = static_cast<CHAR>(v); break;
      case VT_I2: if (!in(-32768, 32767)) return DISP_E_OVERFLOW; out.iVal = static_cast<SHORT>(v); break;
      case VT_I4: if (!in(-2147483648.0L, 2147483647.0L)) return DISP_E_OVERFLOW; out.lVal = static_cast<LONG>(v); break;
      case VT_INT: if (!in(-2147483648.0L, 2147483647.0L)) return DISP_E_OVERFLOW; out.intVal = static_cast<INT>(v); break;
      // The 64-bit limits are compared as integers, which keeps them exact even where long double
      // has no more precision than double.
      case VT_I8: if (v < INT64_MIN || v > INT64_MAX) return DISP_E_OVERFLOW; out.llVal = static_cast<LONGLONG>(v); break;
      case VT_UI1: if (!in(0, 255)) return DISP_E_OVERFLOW; out.bVal = static_cast<BYTE>(v); break;
      case VT_UI2: if (!in(0, 65535)) return DISP_E_OVERFLOW; out.uiVal = static_cast<USHORT>(v); break;
      case VT_UI4: if (!in(0, 4294967295.0L)) return DISP_E_OVERFLOW; out.ulVal = static_cast<ULONG>(v); break;
      case VT_UINT: if (!in(0, 4294967295.0L)) return DISP_E_OVERFLOW; out.uintVal = static_cast<UINT>(v); break;
      case VT_UI8: if (v < 0 || v > static_cast<i128>(UINT64_MAX)) return DISP_E_OVERFLOW; out.ullVal = static_cast<ULONGLONG>(v); break;
      default: return DISP_E_BADVARTYPE;
    }
    out.vt = target;
    return S_OK;
  }
  switch (target) {
    case VT_R8: out.dblVal = scalar_to_double(s); break;
    case VT_R4: {
      const double d = scalar_to_double(s);
      // Infinity and NaN pass through as floats, but a finite value such as 1e39 is refused
      // because float cannot hold it.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      out.fltVal = static_cast<float>(d);
      break;
    }
    case VT_DATE: {
      const double d = scalar_to_double(s);
      // Written as a negated range test so that NaN, for which both comparisons are false, is
      // refused too.
      if (!(d >= kMinDate && d <= kMaxDate)) return DISP_E_OVERFLOW;
      out.date = d;
      break;
    }
    case VT_BOOL: {
      bool nonzero;
      switch (s.kind) {
        case Scalar::Int: nonzero = s.i != 0; break;
        case Scalar::UInt: nonzero = s.u != 0; break;
        case Scalar::Real: nonzero = s.r != 0; break;
        // A decimal is zero when its mantissa is zero, whatever its scale and sign, so 0.00 is
        // false.
        default: nonzero = s.d.Hi32 != 0 || s.d.Lo64 != 0; break;
      }
      out.boolVal = nonzero ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_DECIMAL: {
      DECIMAL d{};
      if (s.kind == Scalar::Int) d = decimal_from_int(s.i);
      else if (s.kind == Scalar::UInt) d = decimal_from_uint(s.u);
      else if (s.kind == Scalar::Dec) d = s.d;
      else {
        // Integers and decimals fit a DECIMAL as they are; only a floating-point source can fail
        // here.
        auto converted = decimal_from_double(s.r);
        if (!converted) return DISP_E_OVERFLOW;
        d = *converted;
      }
      out.decVal = d;  // overlays vt: set vt after
      break;
    }
    case VT_CY: {
      // Ten-thousandths, rounded half to even.
      Scalar scaled = s;
      if (s.kind == Scalar::Dec) {
        DECIMAL d = s.d;
        // Multiply by 10^4 by lowering the scale where possible, else scale the mantissa.
        int shift = 4;
        // Each step down in scale multiplies the value by 10 without touching the mantissa.
        // 1.23456 (mantissa 123456, scale 5) ends at scale 1 as 12345.6, which rounds to 12346; 7
        // has scale 0, so the next loop turns its mantissa into 70000.
        while (shift > 0 && d.scale > 0) { --d.scale; --shift; }
        u128 m = (static_cast<u128>(d.Hi32) << 64) | d.Lo64;
        for (; shift > 0; --shift) m *= 10;
        // A 96-bit mantissa times 10^4 needs at most 110 bits, so m cannot wrap; what reaches past
        // bit 96 has no place in Hi32 and Lo64.
        if (m >> 96) return DISP_E_OVERFLOW;
        d.Hi32 = static_cast<ULONG>(m >> 64);
        d.Lo64 = static_cast<ULONGLONG>(m);
        scaled.d = d;
      } else if (s.kind == Scalar::Real) {
        scaled.r = s.r * 10000.0;
      } else if (s.kind == Scalar::Int) {
        // Tested before multiplying, since signed overflow is undefined. The largest whole amount
        // that passes is 922337203685477.
        if (s.i > INT64_MAX / 10000 || s.i < INT64_MIN / 10000) return DISP_E_OVERFLOW;
        scaled.i = s.i * 10000;
      } else {
        if (s.u > static_cast<unsigned long long>(INT64_MAX / 10000)) return DISP_E_OVERFLOW;
        // The bound above guarantees that the product fits a long long, so the value goes on as a
        // signed one.
        scaled.kind = Scalar::Int;
        scaled.i = static_cast<long long>(s.u) * 10000;
      }
      i128 v;
      // scalar_to_int128 also lets through values above INT64_MAX, which currency, a signed 64-bit
      // count, cannot hold; hence the second test.
      if (!scalar_to_int128(scaled, v) || v < INT64_MIN || v > INT64_MAX) return DISP_E_OVERFLOW;
      out.cyVal.int64 = static_cast<LONGLONG>(v);
      break;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
  out.vt = target;
  return S_OK;
}

std::wstring integer_text(long long v) { return std::to_wstring(v); }

// Fractions are written with locale_radix(), which text_to_variant also passes to its number
// parser, so both directions agree on the decimal mark.
HRESULT variant_to_text(const VARIANT &v, USHORT flags, std::wstring &out) {
  const std::wstring &radix = locale_radix();
  switch (v.vt) {
    case VT_EMPTY: out.clear(); return S_OK;
    // The length comes from the BSTR itself, not from a terminator, so embedded null characters
    // are kept. A null BSTR is an empty string.
    case VT_BSTR: out.assign(v.bstrVal ? v.bstrVal : L"", SysStringLen(v.bstrVal)); return S_OK;
    case VT_BOOL:
      if (flags & VARIANT_ALPHABOOL) out = v.boolVal ? L"True" : L"False";
      else out = v.boolVal ? L"-1" : L"0";
      return S_OK;
    case VT_R4: out = real_text(v.fltVal, 7, radix); return S_OK;
    case VT_R8: out = real_text(v.dblVal, 15, radix); return S_OK;
    case VT_DECIMAL: out = decimal_text(v.decVal, radix); return S_OK;
    case VT_CY: out = currency_text(v.cyVal.int64, radix); return S_OK;
    // Needs its own case: to_scalar puts this type in u, while the default branch reads i.
    case VT_UI8: out = std::to_wstring(v.ullVal); return S_OK;
    case VT_DATE: {
      if (!(v.date >= kMinDate && v.date <= kMaxDate)) return DISP_E_OVERFLOW;
      out = static_cast<const wchar_t *>(COleDateTime(v.date).Format(0u));
      return S_OK;
    }
    default: {
      if (!is_integer_type(v.vt)) return DISP_E_TYPEMISMATCH;
      // The result of to_scalar needs no test, because is_integer_type has admitted only types it
      // accepts, and those left here all arrive in s.i.
      Scalar s;
      to_scalar(v, s);
      out = integer_text(s.i);
      return S_OK;
    }
  }
}

// Returns an owned string because the callers pass c_str() on, and a string_view promises no
// terminator.
std::wstring trimmed(std::wstring_view t) {
  std::size_t a = 0, b = t.size();
  while (a < b && std::iswspace(t[a])) ++a;
  while (b > a && std::iswspace(t[b - 1])) --b;
  return std::wstring(t.substr(a, b - a));
}

// Dates and the words True and False are recognised first; everything else must parse as a number,
// which then follows the same range and rounding rules as a numeric source. "2" gives true for
// VT_BOOL.
HRESULT text_to_variant(std::wstring_view text, VARTYPE target, USHORT flags, VARIANT &out) {
  if (target == VT_BSTR) {
    out.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!out.bstrVal) return E_OUTOFMEMORY;
    out.vt = VT_BSTR;
    return S_OK;
  }
  if (target == VT_DATE) {
    COleDateTime parsed;
    const std::wstring t = trimmed(text);
    if (!parsed.ParseDateTime(t.c_str())) return DISP_E_TYPEMISMATCH;
    out.date = parsed.m_dt;
    out.vt = VT_DATE;
    return S_OK;
  }
  if (target == VT_BOOL) {
    const std::wstring t = trimmed(text);
    // Letter case is ignored. Other text falls through to the number parser, so "0" is false and a
    // word that is no number is a type mismatch.
    if (_wcsicmp(t.c_str(), L"True") == 0 || _wcsicmp(t.c_str(), L"False") == 0) {
      out.boolVal = _wcsicmp(t.c_str(), L"True") == 0 ? VARIANT_TRUE : VARIANT_FALSE;
      out.vt = VT_BOOL;
      return S_OK;
    }
  }
  auto parsed = parse_number(text, locale_radix());
  if (!parsed) return DISP_E_TYPEMISMATCH;
  Scalar s;
  // An exact parse stays a decimal, so text converted to VT_DECIMAL or VT_CY does not pass through
  // binary floating point.
  if (parsed->exact) {
    s.kind = Scalar::Dec;
    s.d = parsed->decimal;
  } else {
    s.kind = Scalar::Real;
    s.r = parsed->real;
  }
  return scalar_to_variant(s, target, out);
}

// Tags with VT_ARRAY or VT_BYREF are not listed and so are refused as targets. VT_NULL, VT_EMPTY
// and VT_ERROR are listed for the same-type copy; from another type they end in a mismatch.
bool supported_target(VARTYPE t) {
  switch (t) {
    case VT_EMPTY: case VT_NULL: case VT_BSTR: case VT_BOOL: case VT_R4: case VT_R8: case VT_DATE:
    case VT_DECIMAL: case VT_CY: case VT_DISPATCH: case VT_UNKNOWN: case VT_ERROR:
      return true;
    default:
      return is_integer_type(t);
  }
}

}  // namespace

// Meant for raw memory: nothing is released, so a VARIANT that already owns a string or interface
// must go through VariantClear instead.
extern "C" void VariantInit(VARIANT *value) {
  if (!value) return;
  std::memset(static_cast<void *>(value), 0, sizeof *value);
  value->vt = VT_EMPTY;
}

extern "C" HRESULT VariantClear(VARIANT *value) {
  if (!value) return E_INVALIDARG;
  // A by-reference VARIANT points at storage that belongs to someone else, so only the pointer is
  // dropped.
  if (!(value->vt & VT_BYREF)) {
    // The array flag is tested before the switch because it is combined with the element type: an
    // array of strings has both VT_ARRAY and VT_BSTR set.
    if (value->vt & VT_ARRAY) {
      SafeArrayDestroy(value->parray);
    } else {
      switch (value->vt) {
        case VT_BSTR: SysFreeString(value->bstrVal); break;
        case VT_DISPATCH: if (value->pdispVal) value->pdispVal->Release(); break;
        case VT_UNKNOWN: if (value->punkVal) value->punkVal->Release(); break;
        default: break;
      }
    }
  }
  std::memset(static_cast<void *>(value), 0, sizeof *value);
  value->vt = VT_EMPTY;
  return S_OK;
}

extern "C" HRESULT VariantCopy(VARIANT *destination, const VARIANT *source) {
  if (!destination || !source) return E_INVALIDARG;
  // Copying onto itself must stop here, or VariantClear below would release what the copied bytes
  // still point to.
  if (destination == source) return S_OK;
  VARIANT copy;
  // The bitwise copy suffices for plain values and by-reference pointers; the branches below
  // replace or count what the copy has to own.
  std::memcpy(static_cast<void *>(&copy), source, sizeof copy);
  if (!(source->vt & VT_BYREF)) {
    if (source->vt & VT_ARRAY) {
      copy.parray = nullptr;
      if (source->parray) {
        HRESULT hr = SafeArrayCopy(source->parray, &copy.parray);
        if (FAILED(hr)) return hr;
      }
    } else if (source->vt == VT_BSTR) {
      if (source->bstrVal) {
        copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
      }
    } else if (source->vt == VT_DISPATCH || source->vt == VT_UNKNOWN) {
      // Both interface types share the pointer slot in the union, so punkVal reaches either one.
      if (source->punkVal) source->punkVal->AddRef();
    }
  }
  // The old value goes only after the duplicate is complete, so an allocation failure leaves the
  // destination intact.
  VariantClear(destination);
  std::memcpy(static_cast<void *>(destination), &copy, sizeof copy);
  return S_OK;
}

// Source and destination may be the same VARIANT, since the source is read in full before the
// destination is cleared.
extern "C" HRESULT VariantChangeType(VARIANT *destination, const VARIANT *source, USHORT flags, VARTYPE type) {
  if (!destination || !source) return E_INVALIDARG;
  if (!supported_target(type)) return DISP_E_BADVARTYPE;
  if (source->vt == type) return VariantCopy(destination, source);

  VARIANT result;
  VariantInit(&result);
  HRESULT hr;
  // VT_NULL converts to nothing but itself, and that case has already returned as a copy.
  if (source->vt == VT_NULL || type == VT_NULL || type == VT_EMPTY || (source->vt & (VT_ARRAY | VT_BYREF)) ||
      type == VT_ERROR || source->vt == VT_ERROR) {
    hr = DISP_E_TYPEMISMATCH;
  } else if (type == VT_DISPATCH || type == VT_UNKNOWN || source->vt == VT_DISPATCH || source->vt == VT_UNKNOWN) {
    hr = DISP_E_TYPEMISMATCH;
    if ((source->vt == VT_DISPATCH || source->vt == VT_UNKNOWN) && type == VT_UNKNOWN) {
      result.punkVal = source->punkVal;
      if (result.punkVal) result.punkVal->AddRef();
      result.vt = VT_UNKNOWN;
      hr = S_OK;
    } else if (source->vt == VT_UNKNOWN && type == VT_DISPATCH) {
      // The interface is looked up by C++ type, not by QueryInterface. A null pointer converts to
      // a null VT_DISPATCH; an object without IDispatch gives E_NOINTERFACE.
      result.pdispVal = dynamic_cast<IDispatch *>(source->punkVal);
      if (result.pdispVal || !source->punkVal) {
        if (result.pdispVal) result.pdispVal->AddRef();
        result.vt = VT_DISPATCH;
        hr = S_OK;
      } else {
        hr = E_NOINTERFACE;
      }
    }
  } else if (type == VT_BSTR) {
    std::wstring text;
    hr = variant_to_text(*source, flags, text);
    if (SUCCEEDED(hr)) hr = text_to_variant(text, VT_BSTR, flags, result);
  } else if (source->vt == VT_BSTR) {
    hr = text_to_variant(std::wstring_view(source->bstrVal ? source->bstrVal : L"", SysStringLen(source->bstrVal)), type, flags, result);
  } else {
    Scalar s;
    hr = to_scalar(*source, s);
    if (SUCCEEDED(hr)) hr = scalar_to_variant(s, type, result);
  }
  if (FAILED(hr)) return hr;
  VariantClear(destination);
  // The bitwise move hands the string or reference in result to the destination; result has no
  // destructor that would release it again.
  std::memcpy(static_cast<void *>(destination), &result, sizeof result);
  return S_OK;
}
