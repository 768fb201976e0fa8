// The formatter with fixed formats and outside arguments (numbers, text, widths, precisions),
// checked against the C library's swprintf where the two agree, and against the cut rules of the
// bounded wsprintfW output (1023 characters, whatever the width or precision asks).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include <hostkit/compat.h>

#include "support/fuzz_input.h"

namespace {

template <class... A>
std::wstring model(const wchar_t *format, A... args) {
  std::vector<wchar_t> out(8192);
  const int n = std::swprintf(out.data(), out.size(), format, args...);
  FUZZ_CHECK(n >= 0);
  return std::wstring(out.data(), static_cast<std::size_t>(n));
}

template <class... A>
std::wstring ours(const wchar_t *format, A... args) {
  CString s;
  s.Format(format, args...);
  return std::wstring(s.GetString(), static_cast<std::size_t>(s.GetLength()));
}

// The bounded output holds the first 1023 characters of the whole text.
template <class... A>
void bounded(const std::wstring &whole, const wchar_t *format, A... args) {
  static wchar_t out[HOSTKIT_WSPRINTF_MAX + 1];
  out[HOSTKIT_WSPRINTF_MAX] = L'#';
  const int n = wsprintfW(out, format, args...);
  FUZZ_CHECK(out[HOSTKIT_WSPRINTF_MAX] == L'#');
  const std::wstring cut = whole.substr(0, HOSTKIT_WSPRINTF_MAX - 1);
  FUZZ_CHECK(n == static_cast<int>(cut.size()));
  FUZZ_CHECK(std::wstring(out, static_cast<std::size_t>(n)) == cut);
}

void integers(hostkit::fuzz::Input &in) {
  static const wchar_t *const formats[] = {L"%d",  L"%i",   L"%5d",  L"%-5d|", L"%05d", L"%+d",     L"% d",
                                           L"%.3d", L"%8.4d", L"%u",  L"%x",    L"%X",   L"%#x",    L"%#o",
                                           L"%o",  L"%hd",  L"%hu",  L"%hhd",  L"%-+8.3d", L"%#010x", L"%.1d"};
  const wchar_t *format = formats[in.byte() % std::size(formats)];
  const auto v = in.integral<std::int64_t>();
  const int narrow = static_cast<int>(v);
  FUZZ_CHECK(ours(format, narrow) == model(format, narrow));
  bounded(model(format, narrow), format, narrow);
  // 64-bit conversions, and a Linux long at its real width through %ld.
  FUZZ_CHECK(ours(L"%lld|%llx|%I64u", static_cast<long long>(v), static_cast<long long>(v), static_cast<long long>(v)) ==
             model(L"%lld|%llx|%llu", static_cast<long long>(v), static_cast<long long>(v), static_cast<long long>(v)));
  FUZZ_CHECK(ours(L"%ld|%lu|%lx", static_cast<long>(v), static_cast<unsigned long>(v), static_cast<long>(v)) ==
             model(L"%ld|%lu|%lx", static_cast<long>(v), static_cast<unsigned long>(v), static_cast<long>(v)));
  FUZZ_CHECK(ours(L"%ld", static_cast<LONG>(v)) == model(L"%d", static_cast<LONG>(v)));
  // Widths and precisions from outside, small enough for the model, and past the cut.
  // (A precision of 0 is left out: wsprintfW keeps one digit there, printf none.)
  const int width = in.integral<std::int16_t>() % 3000, precision = std::max(1, in.integral<std::int16_t>() % 3000);
  const std::wstring whole = model(L"%*.*d", width, precision, narrow);
  FUZZ_CHECK(ours(L"%*.*d", width, precision, narrow) == whole);
  bounded(whole, L"%*.*d", width, precision, narrow);
}

void reals(hostkit::fuzz::Input &in) {
  static const wchar_t *const formats[] = {L"%f", L"%e", L"%g", L"%E", L"%G", L"%10.3f", L"%-+12.4e", L"%#g", L"% .0f"};
  const wchar_t *format = formats[in.byte() % std::size(formats)];
  double v;
  const auto bits = in.integral<std::uint64_t>();
  std::memcpy(&v, &bits, sizeof v);
  if (std::isfinite(v) && std::fabs(v) > 1e300) return;  // %f of such values is longer than the model's buffer
  FUZZ_CHECK(ours(format, v) == model(format, v));
  const int precision = in.byte() % 40;
  FUZZ_CHECK(ours(L"%.*e|%.*g", precision, v, precision, v) == model(L"%.*e|%.*g", precision, v, precision, v));
  // Floating point is copied through by the bounded output and consumes no argument.
  static wchar_t out[HOSTKIT_WSPRINTF_MAX];
  FUZZ_CHECK(wsprintfW(out, L"%f|%d", 5) == 4 && std::wcscmp(out, L"%f|5") == 0);
}

void texts(hostkit::fuzz::Input &in) {
  std::wstring text = in.wide_text(1500);
  text = text.substr(0, text.find(L'\0'));
  const int width = in.integral<std::int16_t>() % 2000, precision = in.integral<std::uint16_t>() % 2000;
  std::string narrow = in.bytes(200);
  narrow = narrow.substr(0, narrow.find('\0'));
  const CString object(text.c_str());

  FUZZ_CHECK(ours(L"[%s]", text.c_str()) == L"[" + text + L"]");
  FUZZ_CHECK(ours(L"[%s]", object) == L"[" + text + L"]");
  const std::wstring cut = text.substr(0, static_cast<std::size_t>(precision));
  FUZZ_CHECK(ours(L"%.*s", precision, text.c_str()) == cut);
  const std::size_t w = static_cast<std::size_t>(width < 0 ? -width : width);
  const std::wstring pad = text.size() < w ? std::wstring(w - text.size(), L' ') : std::wstring();
  const std::wstring padded = width < 0 ? text + pad : pad + text;
  FUZZ_CHECK(ours(L"%*s", width, text.c_str()) == padded);
  FUZZ_CHECK(ours(L"%S", narrow.c_str()) == hostkit::compat::from_utf8(narrow));
  FUZZ_CHECK(ours(L"%hs|%ls", narrow.c_str(), text.c_str()) == hostkit::compat::from_utf8(narrow) + L"|" + text);
  // The narrow formatter gives the same text in UTF-8.
  CStringA a;
  a.Format("%s|%S", narrow.c_str(), text.c_str());
  FUZZ_CHECK(std::string(a.GetString()) == narrow + "|" + hostkit::compat::to_utf8(text));
  bounded(L"[" + text + L"]", L"[%s]", text.c_str());
  bounded(padded, L"%*s", width, text.c_str());
  bounded(cut, L"%.*s", precision, object);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  hostkit::fuzz::Input in(data, size);
  switch (in.byte() % 3) {
    case 0: integers(in); break;
    case 1: reals(in); break;
    default: texts(in); break;
  }
  return 0;
}
