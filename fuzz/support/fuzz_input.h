#pragma once
// Helpers for the fuzz targets: a reader that cuts the fuzzer's bytes into typed values, and a
// check that stops the run (a crash to libFuzzer, a failure to the corpus replay) when a result
// disagrees with its model.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

namespace hostkit::fuzz {

[[noreturn]] inline void fail(const char *what, const char *file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::hostkit::fuzz::fail(#condition, __FILE__, __LINE__))

// Takes values from the front of the input; once it is used up every value is zero or empty.
class Input {
 public:
  Input(const std::uint8_t *data, std::size_t size) : p_(data), n_(size) {}

  bool empty() const { return n_ == 0; }
  std::size_t left() const { return n_; }

  std::uint8_t byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  bool boolean() { return (byte() & 1) != 0; }

  template <class T>
  T integral() {
    static_assert(std::is_integral_v<T>);
    std::make_unsigned_t<T> v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<decltype(v)>((v << 8) | byte());
    return static_cast<T>(v);
  }

  // Up to max bytes; a length byte first decides how many.
  std::string bytes(std::size_t max) {
    std::size_t want = byte();
    if (want > max) want = max;
    return take(want);
  }
  // Everything that is left.
  std::string rest() { return take(n_); }

  // Wide text of up to max characters: mostly ASCII and BMP units (lone surrogates included),
  // sometimes values beyond U+FFFF and beyond U+10FFFF.
  std::wstring wide_text(std::size_t max) {
    std::size_t want = byte();
    if (want > max) want = max;
    std::wstring out;
    while (out.size() < want && n_ > 0) {
      const std::uint8_t b = byte();
      if (b < 0x80) {
        out.push_back(static_cast<wchar_t>(b));
      } else if (b < 0xF0) {
        out.push_back(static_cast<wchar_t>(integral<std::uint16_t>()));
      } else {
        const std::uint32_t v = (std::uint32_t{byte()} << 16) | integral<std::uint16_t>();
        out.push_back(static_cast<wchar_t>(v));
      }
    }
    return out;
  }

 private:
  std::string take(std::size_t count) {
    if (count > n_) count = n_;
    std::string s(reinterpret_cast<const char *>(p_), count);
    p_ += count;
    n_ -= count;
    return s;
  }

  const std::uint8_t *p_;
  std::size_t n_;
};

}  // namespace hostkit::fuzz
