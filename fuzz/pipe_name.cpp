// Pipe and shared-memory block names, which hosts take from anywhere: the text that a full pipe
// name leaves as NAME, and the file that stands for a name. Checked against models: undoing the
// escapes of a file gives back exactly the name's folded bytes (so distinct names never share a
// file and no name reaches another folder), a digest stands only for names too long to escape,
// and names that differ only in case share the pipe file but never the block.
#include <unistd.h>

#include <cstdint>
#include <string>

#include <hostkit/compat/errors.h>

#include "platform/compat/case_fold.h"
#include "platform/compat/file_names.h"
#include "platform/compat/utf.h"
#include "platform/pipe/pipe_name.h"
#include "platform/shm/block_name.h"
#include "support/fuzz_input.h"

namespace {

using namespace hostkit;

int hex_value(char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; }

// Undoes "%XX"; false for any character outside the plain set or a broken escape.
bool unescape(const std::string &file, bool upper_allowed, std::string &out) {
  for (std::size_t i = 0; i < file.size(); ++i) {
    const char c = file[i];
    if (c == '%') {
      if (i + 2 >= file.size()) return false;
      const int hi = hex_value(file[i + 1]), lo = hex_value(file[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
      continue;
    }
    const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-' ||
                       (upper_allowed && c >= 'A' && c <= 'Z');
    if (!plain || (i == 0 && c == '.')) return false;
    out += c;
  }
  return true;
}

bool is_digest(const std::string &file) {
  if (file.size() != 65 || file[0] != '~') return false;
  for (std::size_t i = 1; i < file.size(); ++i)
    if (!((file[i] >= '0' && file[i] <= '9') || (file[i] >= 'a' && file[i] <= 'f'))) return false;
  return true;
}

void check_pipe_file(const std::wstring &name) {
  std::wstring folded = compat::fold_case(name);
  for (wchar_t &c : folded) {
    if (c == L'/') c = L'\\';
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  const std::string bytes = compat::to_wtf8(folded);
  const std::string file = platform::pipe::pipe_file_name(name);
  if (is_digest(file)) {
    FUZZ_CHECK(compat::escape_file_name(bytes, false).size() > platform::pipe::kMaxPlainFileName);
    FUZZ_CHECK(file == compat::digest_file_name(bytes));
  } else {
    std::string back;
    FUZZ_CHECK(file.size() <= platform::pipe::kMaxPlainFileName);
    FUZZ_CHECK(unescape(file, false, back));
    FUZZ_CHECK(back == bytes);
  }
  std::wstring other_case = name;
  for (wchar_t &c : other_case) c = compat::fold_case(c);
  FUZZ_CHECK(platform::pipe::pipe_file_name(other_case) == file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::Input in(data, size);
  // Names reach the library as NUL-terminated texts: a NUL ends the name.
  std::wstring text = in.wide_text(300);
  text = text.substr(0, text.find(L'\0'));

  // As a full pipe name: what it leaves as NAME sits at its end, after "pipe" and a separator.
  if (const auto name = platform::pipe::pipe_short_name(text)) {
    FUZZ_CHECK(!name->empty() && text.size() > name->size() + 7);
    FUZZ_CHECK(text.compare(text.size() - name->size(), name->size(), *name) == 0);
    const std::wstring before = text.substr(0, text.size() - name->size());
    FUZZ_CHECK(compat::equal_no_case(before.substr(before.size() - 5, 4), L"pipe"));
    const auto again = platform::pipe::pipe_short_name(L"\\\\.\\pipe\\" + *name);
    FUZZ_CHECK(again && *again == *name);
  } else {
    FUZZ_CHECK(GetLastError() == ERROR_INVALID_NAME || GetLastError() == ERROR_BAD_NETPATH);
  }
  if (!text.empty()) check_pipe_file(text);

  // As a block name.
  if (const auto target = platform::shm::target_for(text.c_str())) {
    const std::string global = "hostkit.global.", local = "hostkit.u" + std::to_string(::geteuid()) + ".";
    const std::string &scope = target->global ? global : local;
    FUZZ_CHECK(target->file.compare(0, scope.size(), scope) == 0);
    const std::string rest = target->file.substr(scope.size());
    const std::wstring own = text.find(L'\\') == std::wstring::npos ? text : text.substr(text.find(L'\\') + 1);
    FUZZ_CHECK(own.find(L'\\') == std::wstring::npos && !own.empty());
    const std::string bytes = compat::to_wtf8(own);
    if (is_digest(rest)) {
      FUZZ_CHECK(scope.size() + compat::escape_file_name(bytes, true).size() > 255);
    } else {
      std::string back;
      FUZZ_CHECK(target->file.size() <= 255);
      FUZZ_CHECK(unescape(rest, true, back) && back == bytes);  // the case is kept
    }
  }
  return 0;
}
