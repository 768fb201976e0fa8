// Date text and values: what ParseDateTime accepts formats back to text that parses to the same
// value; a DATE with parts rebuilds from them; DateToString and StringToDate are inverse; the
// day comparison is antisymmetric.
#include <cmath>
#include <cstring>
#include <string>

#include <hostkit/compat.h>
#include <hostkit/text.h>

#include "support/fuzz_input.h"

namespace {

struct Parts {
  int y, mo, d, h, mi, s;
  bool operator==(const Parts &) const = default;
};

Parts parts_of(const COleDateTime &v) {
  return {v.GetYear(), v.GetMonth(), v.GetDay(), v.GetHour(), v.GetMinute(), v.GetSecond()};
}

void parsed(const std::wstring &text, DWORD flags) {
  COleDateTime v;
  if (!v.ParseDateTime(text.c_str(), flags)) {
    FUZZ_CHECK(v.GetStatus() == COleDateTime::invalid);
    return;
  }
  FUZZ_CHECK(v.GetStatus() == COleDateTime::valid);
  const CString again = v.Format();
  COleDateTime w;
  FUZZ_CHECK(w.ParseDateTime(again.GetString()));
  FUZZ_CHECK(parts_of(w) == parts_of(v));
}

void value(double dt, int other_days) {
  const COleDateTime v(dt);
  const Parts p = parts_of(v);
  if (p.y == -1) {
    FUZZ_CHECK(p.mo == -1 && p.d == -1);
    FUZZ_CHECK(CPubFuncString::DateToString(v) == L"0-1-0-1-0-1");
    return;
  }
  FUZZ_CHECK(p.y >= 100 && p.y <= 9999 && p.mo >= 1 && p.mo <= 12 && p.d >= 1 && p.d <= 31);
  FUZZ_CHECK(p.h >= 0 && p.h < 24 && p.mi >= 0 && p.mi < 60 && p.s >= 0 && p.s < 60);
  COleDateTime rebuilt;
  FUZZ_CHECK(rebuilt.SetDateTime(p.y, p.mo, p.d, p.h, p.mi, p.s) == 0);
  FUZZ_CHECK(parts_of(rebuilt) == p);
  COleDateTime from_text;
  FUZZ_CHECK(from_text.ParseDateTime(v.Format().GetString()));
  FUZZ_CHECK(parts_of(from_text) == p);
  // The date text and back, at midnight.
  const CString date = CPubFuncString::DateToString(v);
  const COleDateTime day = CPubFuncString::StringToDate(date, '-');
  FUZZ_CHECK(day.GetStatus() == COleDateTime::valid);
  FUZZ_CHECK(parts_of(day) == (Parts{p.y, p.mo, p.d, 0, 0, 0}));
  FUZZ_CHECK(CPubFuncString::CompareDate(v, day) == 0);
  // Another day: the comparison is antisymmetric and follows the day count.
  COleDateTime other = day + static_cast<double>(other_days);
  if (parts_of(other).y == -1) return;
  const int ab = CPubFuncString::CompareDate(v, other), ba = CPubFuncString::CompareDate(other, v);
  FUZZ_CHECK(ab == -ba);
  FUZZ_CHECK(ab == (other_days > 0 ? -1 : other_days < 0 ? 1 : 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  hostkit::fuzz::Input in(data, size);
  const std::uint8_t mode = in.byte();
  if (mode & 1) {
    double dt;
    const auto bits = in.integral<std::uint64_t>();
    std::memcpy(&dt, &bits, sizeof dt);
    if (mode & 2) dt = static_cast<double>(static_cast<std::int32_t>(bits)) / 1000.0;  // dates people use
    if (!std::isfinite(dt)) return 0;
    value(dt, in.integral<std::int16_t>());
  } else {
    const DWORD flags = (mode & 2) ? VAR_DATEVALUEONLY : (mode & 4) ? VAR_TIMEVALUEONLY : 0;
    std::wstring text = in.wide_text(64);
    parsed(text.substr(0, text.find(L'\0')), flags);
  }
  return 0;
}
