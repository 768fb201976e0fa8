// Cost of the compat formatter and codec against the C library doing the same job: swprintf for a
// typical log line, and a wcsrtombs round for UTF-8 conversion.
#include <benchmark/benchmark.h>

#include <clocale>
#include <cwchar>
#include <string>

#include <hostkit/compat.h>

namespace {

void BM_FormatLogLine(benchmark::State &state) {
  for (auto _ : state) {
    std::wstring s = hostkit::compat::format_w(L"%s: read %d records from %s in %I64d ms (%02X)", L"loader", 1234,
                                               L"/var/lib/data/records.dat", static_cast<INT64>(56789), 0xAB);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FormatLogLine);

void BM_SwprintfLogLine(benchmark::State &state) {
  wchar_t buf[256];
  for (auto _ : state) {
    int n = std::swprintf(buf, 256, L"%ls: read %d records from %ls in %lld ms (%02X)", L"loader", 1234,
                          L"/var/lib/data/records.dat", 56789LL, 0xAB);
    std::wstring s(buf, static_cast<std::size_t>(n));
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_SwprintfLogLine);

void BM_CStringFormat(benchmark::State &state) {
  CString name(L"loader");
  for (auto _ : state) {
    CString s;
    s.Format(L"%s=%d", name, 42);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_CStringFormat);

// A chain of + as ported code builds paths and messages: each step after the first works on a
// temporary, which a moved-from left operand lets grow in place instead of being copied.
void BM_CStringConcatChain(benchmark::State &state) {
  CString dir(L"/var/lib/hostkit/records"), name(L"customer-accounts"), ext(L"dat");
  for (auto _ : state) {
    CString s = dir + L"/" + name + L'.' + ext + L" (" + name + L", " + dir + L")";
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_CStringConcatChain);

void BM_StdWstringConcatChain(benchmark::State &state) {
  std::wstring dir(L"/var/lib/hostkit/records"), name(L"customer-accounts"), ext(L"dat");
  for (auto _ : state) {
    std::wstring s = dir + L"/" + name + L'.' + ext + L" (" + name + L", " + dir + L")";
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_StdWstringConcatChain);

const std::wstring kText = L"Gr\u00fc\u00dfe aus K\u00f6ln, 2024-05-07 09:05:03 \u20ac 12,50 \U0001F600 and plain ASCII text";

void BM_ToUtf8(benchmark::State &state) {
  for (auto _ : state) {
    std::string s = hostkit::compat::to_utf8(kText);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kText.size() * sizeof(wchar_t)));
}
BENCHMARK(BM_ToUtf8);

void BM_WcsrtombsUtf8(benchmark::State &state) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  for (auto _ : state) {
    const wchar_t *src = kText.c_str();
    std::mbstate_t st{};
    std::string s(kText.size() * 4, '\0');
    std::size_t n = std::wcsrtombs(s.data(), &src, s.size(), &st);
    s.resize(n == static_cast<std::size_t>(-1) ? 0 : n);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kText.size() * sizeof(wchar_t)));
  std::setlocale(LC_CTYPE, "C");
}
BENCHMARK(BM_WcsrtombsUtf8);

void BM_FromUtf8(benchmark::State &state) {
  std::string utf8 = hostkit::compat::to_utf8(kText);
  for (auto _ : state) {
    std::wstring s = hostkit::compat::from_utf8(utf8);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * utf8.size()));
}
BENCHMARK(BM_FromUtf8);

}  // namespace
