#include "platform/process/command_line.h"

namespace hostkit::platform::process {
namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Reads one argument starting at `i` (not blank) by the argument rules; `i` ends after it.
std::wstring read_argument(std::wstring_view text, std::size_t &i) {
  std::wstring out;
  bool quoted = false;
  while (i < text.size()) {
    const wchar_t c = text[i];
    if (c == L'\\') {
      std::size_t slashes = 0;
      while (i < text.size() && text[i] == L'\\') ++slashes, ++i;
      if (i < text.size() && text[i] == L'"') {
        out.append(slashes / 2, L'\\');
        if (slashes % 2 == 1) {
          out.push_back(L'"');
          ++i;
        }
        // An even count leaves the quote to the next round, where it opens or closes.
      } else {
        out.append(slashes, L'\\');
      }
      continue;
    }
    if (c == L'"') {
      if (quoted && i + 1 < text.size() && text[i + 1] == L'"') {
        out.push_back(L'"');
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    if (is_blank(c) && !quoted) break;
    out.push_back(c);
    ++i;
  }
  return out;
}

void skip_blanks(std::wstring_view text, std::size_t &i) {
  while (i < text.size() && is_blank(text[i])) ++i;
}

void append_arguments(std::wstring_view text, std::size_t i, std::vector<std::wstring> &out) {
  for (skip_blanks(text, i); i < text.size(); skip_blanks(text, i)) out.push_back(read_argument(text, i));
}

}  // namespace

std::vector<std::wstring> split_command_line(std::wstring_view line) {
  std::vector<std::wstring> out;
  std::size_t i = 0;
  skip_blanks(line, i);
  if (i == line.size()) return out;
  // The program name: quotes group and vanish, backslashes are literal.
  std::wstring program;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    const wchar_t c = line[i];
    if (c == L'"') {
      quoted = !quoted;
    } else if (is_blank(c) && !quoted) {
      break;
    } else {
      program.push_back(c);
    }
  }
  out.push_back(std::move(program));
  append_arguments(line, i, out);
  return out;
}

std::vector<std::wstring> split_arguments(std::wstring_view text) {
  std::vector<std::wstring> out;
  append_arguments(text, 0, out);
  return out;
}

std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring_view::npos) return std::wstring(argument);
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote itself escaped.
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  // Backslashes before the closing quote are doubled so that it stays a closing quote.
  out.append(slashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

}  // namespace hostkit::platform::process
