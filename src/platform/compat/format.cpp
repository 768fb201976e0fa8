// printf-style formatting with Microsoft semantics, one engine for wide and narrow formats.
#include <hostkit/compat/format.h>

#include <hostkit/compat/utf.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <utility>

namespace hostkit::compat {
namespace {

enum class Size { none, hh, h, l, ll, L, wide, i32, i64, ptr };

// What one conversion asks for: its flags, width, precision and size prefix.
struct Field {
  bool minus = false, plus = false, space = false, hash = false, zero = false;
  int width = 0;
  int precision = -1;  // -1: none given
  Size size = Size::none;
};

// Text in the output's character type from text of either type.
inline std::wstring convert(std::wstring_view s, wchar_t) { return std::wstring(s); }
inline std::wstring convert(std::string_view s, wchar_t) { return from_utf8(s); }
inline std::string convert(std::string_view s, char) { return std::string(s); }
inline std::string convert(std::wstring_view s, char) { return to_utf8(s); }

// Length of at most max units of a NUL-terminated text (max < 0: no limit). The text is never read
// past max, since a precision lets the caller pass an unterminated buffer.
template <class C>
std::size_t bounded_length(const C *s, int max) {
  std::size_t n = 0;
  while ((max < 0 || n < static_cast<std::size_t>(max)) && s[n] != 0) ++n;
  return n;
}

// Cuts narrow output to at most max bytes without splitting a UTF-8 sequence.
void cut_units(std::string &s, std::size_t max) {
  if (s.size() <= max) return;
  std::size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
}
void cut_units(std::wstring &s, std::size_t max) {
  if (s.size() > max) s.resize(max);
}

// Output into a caller's fixed buffer: keeps the first `limit` characters and drops the rest, so
// the wvsprintfW path formats without building a string first.
template <class Ch>
class BoundedOut {
 public:
  BoundedOut(Ch *buffer, std::size_t limit) : buffer_(buffer), limit_(limit) {}

  void reserve(std::size_t) {}
  void append(const Ch *text, std::size_t n) {
    n = std::min(n, limit_ - size_);
    std::copy(text, text + n, buffer_ + size_);
    size_ += n;
  }
  void append(const Ch *first, const Ch *last) { append(first, static_cast<std::size_t>(last - first)); }
  void append(std::size_t n, Ch c) {
    n = std::min(n, limit_ - size_);
    std::fill(buffer_ + size_, buffer_ + size_ + n, c);
    size_ += n;
  }
  BoundedOut &operator+=(Ch c) {
    if (size_ < limit_) buffer_[size_++] = c;
    return *this;
  }
  BoundedOut &operator+=(const std::basic_string<Ch> &s) {
    append(s.data(), s.size());
    return *this;
  }
  std::size_t size() const { return size_; }

 private:
  Ch *buffer_;
  std::size_t limit_;
  std::size_t size_ = 0;
};

// One argument as read from the list: its kind and its value.
struct Value {
  ArgKind kind = ArgKind::i32;
  std::uint64_t bits = 0;  // integers (sign-extended from 32 bits for i32) and pointers
  long double real = 0;    // f64 and f80
};

// The arguments of one call. With known kinds each argument is read as its real type and a
// conversion past the last argument reads zero; without them each is read as the conversion
// assumes, as C's printf does.
class Arguments {
 public:
  Arguments(va_list *list, ArgKinds kinds) : list_(list), kinds_(kinds) {}

  Value take(ArgKind assumed) {
    Value v;
    v.kind = assumed;
    if (kinds_.kinds != nullptr) {
      if (next_ >= kinds_.count) return v;
      v.kind = kinds_.kinds[next_];
    }
    ++next_;
    switch (v.kind) {
      case ArgKind::i32: v.bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(va_arg(*list_, int))); break;
      case ArgKind::u32: v.bits = va_arg(*list_, unsigned); break;
      case ArgKind::i64: v.bits = static_cast<std::uint64_t>(va_arg(*list_, long long)); break;
      case ArgKind::u64: v.bits = va_arg(*list_, unsigned long long); break;
      case ArgKind::f64: v.real = va_arg(*list_, double); break;
      case ArgKind::f80: v.real = va_arg(*list_, long double); break;
      case ArgKind::ptr: v.bits = reinterpret_cast<std::uintptr_t>(va_arg(*list_, void *)); break;
    }
    return v;
  }

 private:
  va_list *list_;
  ArgKinds kinds_;
  std::size_t next_ = 0;
};

bool is_real(ArgKind k) { return k == ArgKind::f64 || k == ArgKind::f80; }

// An argument as a 64-bit integer: integers and pointers as they are, floating point truncated
// (and clamped, where C's conversion would be undefined).
std::uint64_t integer_bits(const Value &v) {
  if (!is_real(v.kind)) return v.bits;
  const long double r = v.real;
  if (!(r == r)) return 0;
  if (r <= -9223372036854775808.0L) return std::uint64_t{1} << 63;
  if (r >= 18446744073709551615.0L) return ~std::uint64_t{0};
  if (r < 0) return static_cast<std::uint64_t>(static_cast<std::int64_t>(r));
  return static_cast<std::uint64_t>(r);
}

// Formats into Out: a std::basic_string<Ch>, or a BoundedOut<Ch>.
template <class Ch, class Out = std::basic_string<Ch>>
class Engine {
 public:
  using String = std::basic_string<Ch>;

  Engine(Out &out, va_list *args, ArgKinds kinds, bool integers_only)
      : out_(out), args_(args, kinds), integers_only_(integers_only) {}

  // Appends the formatted text to the output.
  void run(const Ch *format) {
    if (format == nullptr) return;
    const Ch *p = format;
    out_.reserve(std::char_traits<Ch>::length(format) + 64);
    while (*p != 0) {
      const Ch *literal = p;
      while (*p != 0 && *p != '%') ++p;
      out_.append(literal, p);
      if (*p == '%') p = conversion(p);
    }
  }

 private:
  // Handles the conversion that starts at the '%' at p; returns the position after it.
  const Ch *conversion(const Ch *start) {
    const Ch *p = start + 1;
    if (*p == '%') {
      out_ += '%';
      return p + 1;
    }
    Field field;
    for (;; ++p) {
      if (*p == '-') field.minus = true;
      else if (*p == '+') field.plus = true;
      else if (*p == ' ') field.space = true;
      else if (*p == '#') field.hash = true;
      else if (*p == '0') field.zero = true;
      else break;
    }
    if (*p == '*') {
      ++p;
      int w = int_arg();
      if (w < 0) {
        field.minus = true;
        w = w == INT32_MIN ? INT32_MAX : -w;
      }
      field.width = w;
    } else {
      p = number(p, field.width);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        int prec = int_arg();
        field.precision = prec < 0 ? -1 : prec;
      } else {
        field.precision = 0;
        p = number(p, field.precision);
      }
    }
    p = size_prefix(p, field.size);
    Ch conv = *p;
    if (conv == 0) {  // the format ends inside a conversion: keep the text
      out_.append(start, p);
      return p;
    }
    ++p;
    switch (conv) {
      case 'd': case 'i':
        integer(field, signed_arg(field.size), true, 10, false);
        break;
      case 'u': integer(field, unsigned_arg(field.size), false, 10, false); break;
      case 'o': integer(field, unsigned_arg(field.size), false, 8, false); break;
      case 'x': integer(field, unsigned_arg(field.size), false, 16, false); break;
      case 'X': integer(field, unsigned_arg(field.size), false, 16, true); break;
      case 'p': pointer(field); break;
      case 'c': case 'C': character(field, wide_argument(conv, field.size)); break;
      case 's': case 'S': text(field, wide_argument(conv, field.size)); break;
      case 'n': (void)args_.take(ArgKind::ptr); break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        if (integers_only_) out_.append(start, p);
        else floating(field, static_cast<char>(conv));
        break;
      default:
        out_.append(start, p);
        break;
    }
    return p;
  }

  static const Ch *number(const Ch *p, int &value) {
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
      v = std::min<long long>(v * 10 + (*p - '0'), INT32_MAX);
      ++p;
    }
    value = static_cast<int>(v);
    return p;
  }

  static const Ch *size_prefix(const Ch *p, Size &size) {
    switch (*p) {
      case 'h':
        if (p[1] == 'h') { size = Size::hh; return p + 2; }
        size = Size::h; return p + 1;
      case 'l':
        if (p[1] == 'l') { size = Size::ll; return p + 2; }
        size = Size::l; return p + 1;
      case 'L': size = Size::L; return p + 1;
      case 'w': size = Size::wide; return p + 1;
      case 'q': size = Size::ll; return p + 1;
      case 'j': case 'z': case 't': size = Size::ptr; return p + 1;
      case 'I':
        if (p[1] == '6' && p[2] == '4') { size = Size::i64; return p + 3; }
        if (p[1] == '3' && p[2] == '2') { size = Size::i32; return p + 3; }
        size = Size::ptr; return p + 1;
      default: return p;
    }
  }

  // Whether a %c/%s style argument is wide text: the lower-case letter means the format's own
  // width, the upper-case one the other; h forces narrow, l and w force wide.
  static bool wide_argument(Ch conv, Size size) {
    if (size == Size::h || size == Size::hh) return false;
    if (size == Size::l || size == Size::wide) return true;
    bool own = conv == 'c' || conv == 's';
    constexpr bool wide_format = sizeof(Ch) == sizeof(wchar_t);
    return own ? wide_format : !wide_format;
  }

  // A '*' width or precision.
  int int_arg() {
    const Value v = args_.take(ArgKind::i32);
    const auto n = static_cast<std::int64_t>(integer_bits(v));
    if (v.kind == ArgKind::u64 && n < 0) return INT32_MAX;
    return static_cast<int>(std::clamp<std::int64_t>(n, INT32_MIN, INT32_MAX));
  }

  // The next argument of an integer conversion, as the conversion's type converts it: h and hh
  // narrow; 32-bit conversions (no size, l, I32) take 32 bits unless the argument is known to be
  // wider, which then prints at its real width; 64-bit ones widen a narrower argument as C does.
  std::uint64_t signed_arg(Size size) {
    const bool wide_conversion = size == Size::ll || size == Size::L || size == Size::i64 || size == Size::ptr;
    const Value value = args_.take(wide_conversion ? ArgKind::i64 : ArgKind::i32);
    const std::uint64_t bits = integer_bits(value);
    std::int64_t v;
    switch (size) {
      case Size::hh: v = static_cast<signed char>(bits); break;
      case Size::h: v = static_cast<short>(bits); break;
      default:
        v = wide_conversion || is_wide(value.kind) ? static_cast<std::int64_t>(bits)
                                                   : static_cast<std::int32_t>(bits);
        break;
    }
    negative_ = v < 0;
    return negative_ ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  }

  std::uint64_t unsigned_arg(Size size) {
    negative_ = false;
    const bool wide_conversion = size == Size::ll || size == Size::L || size == Size::i64 || size == Size::ptr;
    const Value value = args_.take(wide_conversion ? ArgKind::u64 : ArgKind::u32);
    const std::uint64_t bits = integer_bits(value);
    switch (size) {
      case Size::hh: return static_cast<unsigned char>(bits);
      case Size::h: return static_cast<unsigned short>(bits);
      default: return wide_conversion || is_wide(value.kind) ? bits : static_cast<std::uint32_t>(bits);
    }
  }

  static bool is_wide(ArgKind k) { return k == ArgKind::i64 || k == ArgKind::u64 || k == ArgKind::ptr || is_real(k); }

  void integer(const Field &given, std::uint64_t value, bool is_signed, unsigned base, bool upper) {
    Field field = given;
    if (integers_only_ && field.precision == 0) field.precision = -1;  // wvsprintfW: ".0" means at least one digit
    const char *digits_of = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char buf[32];
    char *end = buf + sizeof buf, *first = end;
    for (std::uint64_t v = value; v != 0; v /= base) *--first = digits_of[v % base];
    if (field.precision < 0 && value == 0) *--first = '0';
    if (field.width == 0 && field.precision < 0 && !field.hash && !(is_signed && (negative_ || field.plus || field.space))) {
      for (const char *c = first; c != end; ++c) out_ += static_cast<Ch>(*c);  // plain %d, %u, %x
      return;
    }
    // Zeros from the precision and from the 0 flag are counts, written through the output, so
    // that a bounded output costs what it keeps, whatever width or precision was asked.
    const std::size_t digit_count = static_cast<std::size_t>(end - first);
    std::size_t zeros = field.precision >= 0 && static_cast<std::size_t>(field.precision) > digit_count
                            ? static_cast<std::size_t>(field.precision) - digit_count
                            : 0;
    std::string prefix;
    if (is_signed) {
      if (negative_) prefix = "-";
      else if (field.plus) prefix = "+";
      else if (field.space) prefix = " ";
    }
    if (field.hash && base == 16 && value != 0) prefix += upper ? "0X" : "0x";
    if (field.hash && base == 8 && zeros == 0 && (digit_count == 0 || *first != '0')) zeros = 1;
    const std::size_t length = prefix.size() + zeros + digit_count;
    const auto width = static_cast<std::size_t>(field.width);
    std::size_t fill = width > length ? width - length : 0;
    if (field.zero && !field.minus && field.precision < 0) {
      zeros += fill;
      fill = 0;
    }
    if (!field.minus) out_.append(fill, ' ');
    for (char c : prefix) out_ += static_cast<Ch>(c);
    out_.append(zeros, '0');
    for (const char *c = first; c != end; ++c) out_ += static_cast<Ch>(*c);
    if (field.minus) out_.append(fill, ' ');
  }

  void pointer(const Field &field) {
    const std::uint64_t value = integer_bits(args_.take(ArgKind::ptr));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llX", static_cast<int>(sizeof(void *) * 2),
                  static_cast<unsigned long long>(value));
    emit_number(field, "", buf, false);
  }

  void floating(const Field &field, char conv) {
    std::string f = "%";
    if (field.minus) f += '-';
    if (field.plus) f += '+';
    if (field.space) f += ' ';
    if (field.hash) f += '#';
    if (field.zero) f += '0';
    f += "*.*";
    int precision = field.precision;
    std::string text;
    const Value value = args_.take(field.size == Size::L ? ArgKind::f80 : ArgKind::f64);
    long double v = value.real;
    if (!is_real(value.kind)) {  // an integer or pointer where a number with a fraction was asked
      const std::uint64_t bits = integer_bits(value);
      v = value.kind == ArgKind::i32 || value.kind == ArgKind::i64 ? static_cast<long double>(static_cast<std::int64_t>(bits))
                                                                   : static_cast<long double>(bits);
    }
    if (field.size == Size::L || value.kind == ArgKind::f80) {
      f += 'L';
      f += conv;
      text = print(f.c_str(), field.width, precision, v);
    } else {
      f += conv;
      text = print(f.c_str(), field.width, precision, static_cast<double>(v));
    }
    for (char c : text) out_ += static_cast<Ch>(c);
  }

  template <class T>
  static std::string print(const char *f, int width, int precision, T v) {
    int n = std::snprintf(nullptr, 0, f, width, precision, v);
    if (n <= 0) return {};
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(s.data(), s.size(), f, width, precision, v);
    s.resize(static_cast<std::size_t>(n));
    return s;
  }

  void character(const Field &field, bool wide) {
    String s;
    const std::uint64_t bits = integer_bits(args_.take(wide ? ArgKind::u32 : ArgKind::i32));
    if (wide) {
      wchar_t c = static_cast<wchar_t>(static_cast<wint_t>(bits));
      if (c != 0 || !integers_only_) s = convert(std::wstring_view(&c, 1), Ch());
    } else {
      char c = static_cast<char>(bits);
      if (c != 0 || !integers_only_) s = convert(std::string_view(&c, 1), Ch());
    }
    pad_text(field, s);  // wvsprintfW ignores a zero character rather than writing a NUL
  }

  void text(const Field &field, bool wide) {
    String s;
    // A number where text was asked is taken as no text rather than as an address.
    const Value value = args_.take(ArgKind::ptr);
    const void *arg = value.kind == ArgKind::ptr ? reinterpret_cast<const void *>(static_cast<std::uintptr_t>(value.bits)) : nullptr;
    constexpr bool own_width = sizeof(Ch) == sizeof(wchar_t);
    if (arg != nullptr && wide == own_width && field.width == 0) {  // the common case: copy straight in
      const auto *own = static_cast<const Ch *>(arg);
      out_.append(own, bounded_length(own, field.precision));
      return;
    }
    if (arg == nullptr) {
      s = convert(std::string_view("(null)"), Ch());
    } else if (wide) {
      const auto *w = static_cast<const wchar_t *>(arg);
      s = convert(std::wstring_view(w, bounded_length(w, field.precision)), Ch());
    } else {
      const auto *a = static_cast<const char *>(arg);
      s = convert(std::string_view(a, bounded_length(a, field.precision)), Ch());
    }
    if (field.precision >= 0) cut_units(s, static_cast<std::size_t>(field.precision));
    pad_text(field, s);
  }

  // Strings and characters are padded with spaces, or with zeros under the 0 flag (Microsoft's
  // printf zero-pads text too).
  void pad_text(const Field &field, const String &s) {
    std::size_t width = static_cast<std::size_t>(field.width);
    std::size_t fill = width > s.size() ? width - s.size() : 0;
    if (field.minus) {
      out_ += s;
      out_.append(fill, ' ');
    } else {
      out_.append(fill, field.zero ? '0' : ' ');
      out_ += s;
    }
  }

  void emit_number(const Field &field, const std::string &prefix, const std::string &digits, bool zero_pad) {
    std::size_t len = prefix.size() + digits.size();
    std::size_t width = static_cast<std::size_t>(field.width);
    std::size_t fill = width > len ? width - len : 0;
    if (!field.minus && !zero_pad) out_.append(fill, ' ');
    for (char c : prefix) out_ += static_cast<Ch>(c);
    if (zero_pad) out_.append(fill, '0');
    for (char c : digits) out_ += static_cast<Ch>(c);
    if (field.minus) out_.append(fill, ' ');
  }

  Out &out_;
  Arguments args_;
  bool integers_only_;
  bool negative_ = false;
};

// Runs the engine into out over a copy of args, so that the caller's list stays where it was.
template <class Ch, class Out>
void run_engine(Out &out, const Ch *format, va_list args, ArgKinds kinds, bool integers_only) {
  va_list copy;
  va_copy(copy, args);
  Engine<Ch, Out>(out, &copy, kinds, integers_only).run(format);
  va_end(copy);
}

template <class Ch>
std::basic_string<Ch> format_string(const Ch *format, va_list args, ArgKinds kinds) {
  std::basic_string<Ch> out;
  run_engine(out, format, args, kinds, false);
  return out;
}

int bounded_format(wchar_t *out, std::size_t capacity, const wchar_t *format, va_list args, ArgKinds kinds) {
  if (out == nullptr || capacity == 0) return 0;
  BoundedOut<wchar_t> bounded(out, capacity - 1);
  run_engine(bounded, format, args, kinds, true);
  out[bounded.size()] = L'\0';
  return static_cast<int>(bounded.size());
}

}  // namespace

std::wstring vformat_w(const wchar_t *format, va_list args) { return format_string(format, args, {}); }
std::string vformat_a(const char *format, va_list args) { return format_string(format, args, {}); }
std::wstring vformat_w(ArgKinds kinds, const wchar_t *format, va_list args) { return format_string(format, args, kinds); }
std::string vformat_a(ArgKinds kinds, const char *format, va_list args) { return format_string(format, args, kinds); }

std::wstring format_w(const wchar_t *format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring out = format_string(format, args, {});
  va_end(args);
  return out;
}

std::string format_a(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = format_string(format, args, {});
  va_end(args);
  return out;
}

std::wstring format_w(ArgKinds kinds, const wchar_t *format, ...) {
  va_list args;
  va_start(args, format);
  std::wstring out = format_string(format, args, kinds);
  va_end(args);
  return out;
}

std::string format_a(ArgKinds kinds, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = format_string(format, args, kinds);
  va_end(args);
  return out;
}

int wvsprintf_w(wchar_t *out, std::size_t capacity, const wchar_t *format, va_list args) {
  return bounded_format(out, capacity, format, args, {});
}

int wvsprintf_w(wchar_t *out, std::size_t capacity, ArgKinds kinds, const wchar_t *format, va_list args) {
  return bounded_format(out, capacity, format, args, kinds);
}

int wsprintf_w(wchar_t *out, ArgKinds kinds, const wchar_t *format, ...) {
  va_list args;
  va_start(args, format);
  int n = bounded_format(out, HOSTKIT_WSPRINTF_MAX, format, args, kinds);
  va_end(args);
  return n;
}

}  // namespace hostkit::compat

extern "C" int wvsprintfW(LPWSTR out, LPCWSTR format, va_list args) {
  return hostkit::compat::wvsprintf_w(out, HOSTKIT_WSPRINTF_MAX, format, args);
}

extern "C" int wsprintfW(LPWSTR out, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintfW(out, format, args);
  va_end(args);
  return n;
}
