#pragma once
// CString (wide) and CStringA (narrow): value types over std::basic_string with the MFC interface.
//
// Indices and lengths are int, as in MFC, and out-of-range arguments behave as MFC's do: Mid, Left,
// Right, Insert and Delete clamp; Find answers -1; GetAt/SetAt/operator[] and Tokenize with a
// negative start raise CInvalidArgException (thrown by pointer, see exceptions.h).
// CString and CStringA convert into each other through UTF-8, the narrow encoding on Linux.
// Format and AppendFormat use the library's formatter (Microsoft printf semantics); a CString or
// std::basic_string passed as an argument is passed as its text pointer, as MFC hosts expect.
// Other C variadic functions (printf, swprintf, ...) need s.GetString() or (LPCWSTR)s: a string
// object passed through "..." arrives as the address of the object.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <hostkit/compat/format.h>
#include <hostkit/compat/types.h>
#include <hostkit/compat/utf.h>

// Raises the framework's invalid-argument exception (defined with the exceptions).
[[noreturn]] HOSTKIT_API void AfxThrowInvalidArgException();

namespace hostkit::compat::detail {

template <class Ch>
struct StringTraits;

template <>
struct StringTraits<wchar_t> {
  using Other = char;
  static std::wstring from_other(std::string_view s) { return from_utf8(s); }
  static std::wstring vformat(const wchar_t *f, va_list a) { return vformat_w(f, a); }
  template <class... A>
  static std::wstring format(const wchar_t *f, A... a) { return format_w(arg_kinds<A...>(), f, a...); }
  static bool is_space(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }
  static wchar_t upper(wchar_t c) { return static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c))); }
  static wchar_t lower(wchar_t c) { return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c))); }
  static int collate(const wchar_t *a, const wchar_t *b) { return std::wcscoll(a, b); }
};

// Narrow text is UTF-8: only ASCII letters change case and only ASCII white space trims, so that
// multi-byte sequences are never torn apart.
template <>
struct StringTraits<char> {
  using Other = wchar_t;
  static std::string from_other(std::wstring_view s) { return to_utf8(s); }
  static std::string vformat(const char *f, va_list a) { return vformat_a(f, a); }
  template <class... A>
  static std::string format(const char *f, A... a) { return format_a(arg_kinds<A...>(), f, a...); }
  static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  static char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
  static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
  static int collate(const char *a, const char *b) { return std::strcoll(a, b); }
};

template <class Ch>
std::size_t length_of(const Ch *s) {
  return s == nullptr ? 0 : std::char_traits<Ch>::length(s);
}

inline int sign_of(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace hostkit::compat::detail

template <class Ch>
class CStringT;

namespace hostkit::compat {
// What an argument becomes before it goes through "...": string objects give their text pointer,
// everything else passes unchanged. A CString cannot itself travel through a C variadic call on
// Linux (it would arrive as the address of the object), so variadic entry points of the library
// are templates that map their arguments with this and forward to the "..." or va_list form.
template <class T>
auto format_arg(const T &v) {
  if constexpr (std::is_same_v<T, CStringT<wchar_t>> || std::is_same_v<T, CStringT<char>>)
    return v.GetString();
  else if constexpr (std::is_same_v<T, std::wstring> || std::is_same_v<T, std::string>)
    return v.c_str();
  else
    return v;
}
}  // namespace hostkit::compat

template <class Ch>
class CStringT {
  using Traits = hostkit::compat::detail::StringTraits<Ch>;
  using Other = typename Traits::Other;
  using String = std::basic_string<Ch>;
  using View = std::basic_string_view<Ch>;

 public:
  using XCHAR = Ch;
  using PCXSTR = const Ch *;
  using PXSTR = Ch *;

  CStringT() = default;
  CStringT(const CStringT &) = default;
  CStringT(CStringT &&) noexcept = default;
  CStringT(const Ch *text) : s_(text == nullptr ? String() : String(text)) {}
  CStringT(const Other *text) : s_(Traits::from_other(text == nullptr ? std::basic_string_view<Other>() : text)) {}
  CStringT(const Ch *text, int length) : s_(text == nullptr || length <= 0 ? String() : String(text, static_cast<std::size_t>(length))) {}
  CStringT(const Other *text, int length)
      : s_(text == nullptr || length <= 0 ? String() : Traits::from_other(std::basic_string_view<Other>(text, static_cast<std::size_t>(length)))) {}
  explicit CStringT(Ch ch, int repeat = 1) : s_(repeat > 0 ? static_cast<std::size_t>(repeat) : 0, ch) {}
  CStringT(const CStringT<Other> &other) : s_(Traits::from_other(View_of(other))) {}
  CStringT(const String &text) : s_(text) {}
  CStringT(String &&text) noexcept : s_(std::move(text)) {}
  explicit CStringT(View text) : s_(text) {}

  CStringT &operator=(const CStringT &) = default;
  CStringT &operator=(CStringT &&) noexcept = default;
  CStringT &operator=(const Ch *text) { return *this = CStringT(text); }
  CStringT &operator=(const Other *text) { return *this = CStringT(text); }
  CStringT &operator=(Ch ch) { s_.assign(1, ch); return *this; }
  CStringT &operator=(const CStringT<Other> &other) { return *this = CStringT(other); }
  CStringT &operator=(const String &text) { s_ = text; return *this; }

  // Length and access.
  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  // Index GetLength() is allowed and reads the terminating NUL, as in MFC.
  Ch GetAt(int i) const {
    if (i < 0 || i > GetLength()) AfxThrowInvalidArgException();
    return s_.c_str()[i];
  }
  void SetAt(int i, Ch ch) {
    if (i < 0 || i >= GetLength()) AfxThrowInvalidArgException();
    s_[static_cast<std::size_t>(i)] = ch;
  }
  // A template so that any integer index picks this over the built-in subscript of the converted
  // pointer.
  template <class I, class = std::enable_if_t<std::is_integral_v<I>>>
  Ch operator[](I i) const {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) AfxThrowInvalidArgException();
    }
    if (static_cast<unsigned long long>(i) > s_.size()) AfxThrowInvalidArgException();
    return s_.c_str()[static_cast<std::size_t>(i)];
  }
  const Ch *GetString() const { return s_.c_str(); }
  operator const Ch *() const { return s_.c_str(); }
  void SetString(const Ch *text) { *this = text; }
  void SetString(const Ch *text, int length) { *this = CStringT(text, length); }

  // The underlying standard string, for code of the library that works in std types.
  const String &str() const { return s_; }
  String &str() { return s_; }

  // Pieces. Arguments out of range clamp as in MFC.
  CStringT Mid(int first) const { return Mid(first, first < 0 ? GetLength() : GetLength() - first); }
  CStringT Mid(int first, int count) const {
    long long len = GetLength();
    long long f = first < 0 ? 0 : first;
    long long n = count < 0 ? 0 : count;
    if (f + n > len) n = len - f;
    if (f > len) n = 0;
    if (n <= 0) return CStringT();
    return CStringT(s_.substr(static_cast<std::size_t>(f), static_cast<std::size_t>(n)));
  }
  CStringT Left(int count) const {
    if (count < 0) count = 0;
    if (count >= GetLength()) return *this;
    return CStringT(s_.substr(0, static_cast<std::size_t>(count)));
  }
  CStringT Right(int count) const {
    if (count < 0) count = 0;
    if (count >= GetLength()) return *this;
    return CStringT(s_.substr(s_.size() - static_cast<std::size_t>(count)));
  }
  CStringT SpanIncluding(const Ch *set) const { return Left(static_cast<int>(span(set, true))); }
  CStringT SpanExcluding(const Ch *set) const { return Left(static_cast<int>(span(set, false))); }

  // Searching; -1 when not found or when start is out of range.
  int Find(Ch ch, int start = 0) const {
    if (start < 0 || start >= GetLength()) return -1;
    return index_of(s_.find(ch, static_cast<std::size_t>(start)));
  }
  int Find(const Ch *sub, int start = 0) const {
    if (sub == nullptr || start < 0 || start > GetLength()) return -1;
    return index_of(s_.find(sub, static_cast<std::size_t>(start)));
  }
  int ReverseFind(Ch ch) const { return index_of(s_.rfind(ch)); }
  int FindOneOf(const Ch *set) const {
    if (set == nullptr || *set == 0) return -1;
    return index_of(s_.find_first_of(set));
  }

  // Editing. Replace and Remove answer the number of replacements; Insert and Delete the new length.
  int Replace(Ch old_ch, Ch new_ch) {
    if (old_ch == new_ch) return 0;
    int n = 0;
    for (Ch &c : s_)
      if (c == old_ch) c = new_ch, ++n;
    return n;
  }
  int Replace(const Ch *old_text, const Ch *new_text) {
    std::size_t old_len = hostkit::compat::detail::length_of(old_text);
    if (old_len == 0) return 0;
    View replacement(new_text == nullptr ? View() : View(new_text));
    String out;
    int n = 0;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = s_.find(old_text, pos, old_len)) != String::npos; pos = hit + old_len, ++n) {
      out.append(s_, pos, hit - pos);
      out.append(replacement);
    }
    if (n > 0) {
      out.append(s_, pos, String::npos);
      s_ = std::move(out);
    }
    return n;
  }
  int Remove(Ch ch) {
    auto old = s_.size();
    s_.erase(std::remove(s_.begin(), s_.end(), ch), s_.end());
    return static_cast<int>(old - s_.size());
  }
  int Insert(int index, Ch ch) { return Insert(index, View(&ch, 1)); }
  int Insert(int index, const Ch *text) { return Insert(index, text == nullptr ? View() : View(text)); }
  int Delete(int index, int count = 1) {
    long long len = GetLength();
    long long i = index < 0 ? 0 : index;
    long long n = count < 0 ? 0 : count;
    if (i + n > len) n = len - i;
    if (n > 0) s_.erase(static_cast<std::size_t>(i), static_cast<std::size_t>(n));
    return GetLength();
  }
  void Truncate(int length) {
    if (length >= 0 && length < GetLength()) s_.resize(static_cast<std::size_t>(length));
  }
  void Append(const Ch *text) { if (text != nullptr) s_ += text; }
  void Append(const Ch *text, int length) { if (text != nullptr && length > 0) s_.append(text, static_cast<std::size_t>(length)); }
  void Append(const CStringT &text) { s_ += text.s_; }
  void AppendChar(Ch ch) { s_ += ch; }

  // Trimming: white space, one character, or any character of a set.
  CStringT &Trim() { return TrimRight().TrimLeft(); }
  CStringT &Trim(Ch ch) { return TrimRight(ch).TrimLeft(ch); }
  CStringT &Trim(const Ch *set) { return TrimRight(set).TrimLeft(set); }
  CStringT &TrimLeft() { return trim_left([](Ch c) { return Traits::is_space(c); }); }
  CStringT &TrimLeft(Ch ch) { return trim_left([ch](Ch c) { return c == ch; }); }
  CStringT &TrimLeft(const Ch *set) { return trim_left([set](Ch c) { return in_set(set, c); }); }
  CStringT &TrimRight() { return trim_right([](Ch c) { return Traits::is_space(c); }); }
  CStringT &TrimRight(Ch ch) { return trim_right([ch](Ch c) { return c == ch; }); }
  CStringT &TrimRight(const Ch *set) { return trim_right([set](Ch c) { return in_set(set, c); }); }

  CStringT &MakeUpper() { for (Ch &c : s_) c = Traits::upper(c); return *this; }
  CStringT &MakeLower() { for (Ch &c : s_) c = Traits::lower(c); return *this; }
  CStringT &MakeReverse() { std::reverse(s_.begin(), s_.end()); return *this; }

  // Comparison: -1, 0 or 1. A null text compares as the empty text.
  int Compare(const Ch *other) const { return hostkit::compat::detail::sign_of(View(s_).compare(view_of(other))); }
  int CompareNoCase(const Ch *other) const {
    View a(s_), b(view_of(other));
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      Ch x = Traits::lower(a[i]), y = Traits::lower(b[i]);
      // char_traits orders narrow text by unsigned byte, as Compare and the runtime do.
      if (x != y) return std::char_traits<Ch>::lt(x, y) ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
  }
  int Collate(const Ch *other) const {
    return hostkit::compat::detail::sign_of(Traits::collate(s_.c_str(), other == nullptr ? empty_text() : other));
  }
  int CollateNoCase(const Ch *other) const {
    CStringT a(*this), b(other);
    return a.MakeLower().Collate(b.MakeLower());
  }

  // Formatting (see the header comment).
  template <class... A>
  void Format(const Ch *format, const A &...args) {
    s_ = Traits::format(format, hostkit::compat::format_arg(args)...);
  }
  template <class... A>
  void AppendFormat(const Ch *format, const A &...args) {
    s_ += Traits::format(format, hostkit::compat::format_arg(args)...);
  }
  void FormatV(const Ch *format, va_list args) { s_ = Traits::vformat(format, args); }
  void AppendFormatV(const Ch *format, va_list args) { s_ += Traits::vformat(format, args); }

  // MFC's tokenizer: skips leading delimiters, returns the next token and moves start past the
  // delimiter after it; at the end returns the empty string and sets start to -1. A negative start
  // raises CInvalidArgException. With no delimiters the rest of the text is one token; start then
  // moves to the end so that the next call ends the loop (MFC leaves start unchanged there, which
  // makes a caller's loop endless).
  CStringT Tokenize(const Ch *tokens, int &start) const {
    if (start < 0) AfxThrowInvalidArgException();
    int len = GetLength();
    if (tokens == nullptr || *tokens == 0) {
      if (start < len) {
        CStringT rest(s_.substr(static_cast<std::size_t>(start)));
        start = len;
        return rest;
      }
    } else if (start < len) {
      View rest = View(s_).substr(static_cast<std::size_t>(start));
      std::size_t skip = rest.find_first_not_of(tokens);
      if (skip != View::npos) {
        std::size_t end = rest.find_first_of(tokens, skip);
        if (end == View::npos) end = rest.size();
        int from = start + static_cast<int>(skip);
        int count = static_cast<int>(end - skip);
        start = from + count + 1;
        return Mid(from, count);
      }
    }
    start = -1;
    return CStringT();
  }

  // Direct buffer access. GetBuffer(n) makes room for n characters and a NUL; after writing,
  // ReleaseBuffer(-1) takes the length up to the first NUL, ReleaseBuffer(n) takes n.
  Ch *GetBuffer() { return s_.data(); }
  Ch *GetBuffer(int min_length) {
    if (min_length > GetLength()) s_.resize(static_cast<std::size_t>(min_length));
    return s_.data();
  }
  Ch *GetBufferSetLength(int length) {
    s_.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return s_.data();
  }
  void ReleaseBuffer(int new_length = -1) {
    if (new_length < 0)
      s_.resize(std::char_traits<Ch>::length(s_.c_str()));
    else
      s_.resize(static_cast<std::size_t>(new_length));
  }
  void ReleaseBufferSetLength(int new_length) { ReleaseBuffer(new_length < 0 ? 0 : new_length); }
  void Preallocate(int length) { if (length > 0) s_.reserve(static_cast<std::size_t>(length)); }
  void FreeExtra() { s_.shrink_to_fit(); }
  int GetAllocLength() const { return static_cast<int>(s_.capacity()); }
  Ch *LockBuffer() { return s_.data(); }
  void UnlockBuffer() {}

  CStringT &operator+=(const CStringT &other) { s_ += other.s_; return *this; }
  CStringT &operator+=(const Ch *text) { Append(text); return *this; }
  CStringT &operator+=(const Other *text) { s_ += CStringT(text).s_; return *this; }
  CStringT &operator+=(Ch ch) { s_ += ch; return *this; }
  CStringT &operator+=(const CStringT<Other> &other) { s_ += CStringT(other).s_; return *this; }

  friend CStringT operator+(const CStringT &a, const CStringT &b) { return CStringT(a.s_ + b.s_); }
  friend CStringT operator+(const CStringT &a, const Ch *b) { CStringT r(a); r.Append(b); return r; }
  friend CStringT operator+(const Ch *a, const CStringT &b) { CStringT r(a); r += b; return r; }
  friend CStringT operator+(const CStringT &a, Ch b) { CStringT r(a); r += b; return r; }
  friend CStringT operator+(Ch a, const CStringT &b) { CStringT r(a); r += b; return r; }
  // A temporary on the left (every step of a + b + c after the first) grows in place.
  friend CStringT operator+(CStringT &&a, const CStringT &b) { a.s_ += b.s_; return std::move(a); }
  friend CStringT operator+(CStringT &&a, const Ch *b) { a.Append(b); return std::move(a); }
  friend CStringT operator+(CStringT &&a, Ch b) { a.s_ += b; return std::move(a); }

  friend bool operator==(const CStringT &a, const CStringT &b) { return a.s_ == b.s_; }
  friend bool operator==(const CStringT &a, const Ch *b) { return a.Compare(b) == 0; }
  friend bool operator==(const Ch *a, const CStringT &b) { return b.Compare(a) == 0; }
  friend bool operator==(const CStringT &a, Ch b) { return a.s_.size() == 1 && a.s_[0] == b; }
  friend bool operator==(Ch a, const CStringT &b) { return b == a; }
  friend bool operator!=(const CStringT &a, const CStringT &b) { return !(a == b); }
  friend bool operator!=(const CStringT &a, const Ch *b) { return !(a == b); }
  friend bool operator!=(const Ch *a, const CStringT &b) { return !(a == b); }
  friend bool operator!=(const CStringT &a, Ch b) { return !(a == b); }
  friend bool operator!=(Ch a, const CStringT &b) { return !(a == b); }
  friend bool operator<(const CStringT &a, const CStringT &b) { return a.s_ < b.s_; }
  friend bool operator<(const CStringT &a, const Ch *b) { return a.Compare(b) < 0; }
  friend bool operator<(const Ch *a, const CStringT &b) { return b.Compare(a) > 0; }
  friend bool operator>(const CStringT &a, const CStringT &b) { return b < a; }
  friend bool operator>(const CStringT &a, const Ch *b) { return a.Compare(b) > 0; }
  friend bool operator>(const Ch *a, const CStringT &b) { return b.Compare(a) < 0; }
  friend bool operator<=(const CStringT &a, const CStringT &b) { return !(b < a); }
  friend bool operator<=(const CStringT &a, const Ch *b) { return a.Compare(b) <= 0; }
  friend bool operator<=(const Ch *a, const CStringT &b) { return b.Compare(a) >= 0; }
  friend bool operator>=(const CStringT &a, const CStringT &b) { return !(a < b); }
  friend bool operator>=(const CStringT &a, const Ch *b) { return a.Compare(b) >= 0; }
  friend bool operator>=(const Ch *a, const CStringT &b) { return b.Compare(a) <= 0; }

  // Prints the text as UTF-8 (logs, test failure messages).
  friend std::ostream &operator<<(std::ostream &os, const CStringT &s) {
    if constexpr (std::is_same_v<Ch, char>)
      return os << s.s_;
    else
      return os << hostkit::compat::to_utf8(s.s_);
  }

 private:
  template <class>
  friend class CStringT;

  static const Ch *empty_text() {
    static const Ch e[1] = {0};
    return e;
  }
  static View view_of(const Ch *text) { return text == nullptr ? View() : View(text); }
  static std::basic_string_view<Other> View_of(const CStringT<Other> &other) { return other.s_; }
  static bool in_set(const Ch *set, Ch c) {
    if (set == nullptr) return false;
    for (; *set != 0; ++set)
      if (*set == c) return true;
    return false;
  }
  static int index_of(std::size_t pos) { return pos == String::npos ? -1 : static_cast<int>(pos); }

  std::size_t span(const Ch *set, bool including) const {
    std::size_t n = 0;
    while (n < s_.size() && in_set(set, s_[n]) == including) ++n;
    return n;
  }
  int Insert(int index, View text) {
    int len = GetLength();
    if (index < 0) index = 0;
    if (index > len) index = len;
    s_.insert(static_cast<std::size_t>(index), text);
    return GetLength();
  }
  template <class Pred>
  CStringT &trim_left(Pred pred) {
    std::size_t n = 0;
    while (n < s_.size() && pred(s_[n])) ++n;
    s_.erase(0, n);
    return *this;
  }
  template <class Pred>
  CStringT &trim_right(Pred pred) {
    std::size_t n = s_.size();
    while (n > 0 && pred(s_[n - 1])) --n;
    s_.resize(n);
    return *this;
  }

  String s_;
};

using CString = CStringT<wchar_t>;
using CStringW = CStringT<wchar_t>;
using CStringA = CStringT<char>;

// Strings as keys of unordered containers.
template <class Ch>
struct std::hash<CStringT<Ch>> {
  std::size_t operator()(const CStringT<Ch> &s) const noexcept { return std::hash<std::basic_string<Ch>>()(s.str()); }
};

// wsprintfW with arguments: string objects travel as their text (see format_arg) and integers are
// printed at their real width (see format.h).
template <class... A>
int wsprintfW(LPWSTR out, LPCWSTR format, const A &...args) {
  return hostkit::compat::wsprintf_w(out, hostkit::compat::arg_kinds<decltype(hostkit::compat::format_arg(args))...>(),
                                     format, hostkit::compat::format_arg(args)...);
}
