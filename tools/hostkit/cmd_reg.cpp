// hostkit reg: query, add, delete, export and import registry keys, in the manner of reg.exe.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <hostkit/compat/crt.h>
#include <hostkit/compat/utf.h>
#include <hostkit/registry.h>

#include "command.h"

namespace hostkit::cli {
namespace {

// Carries out registry commands written in the style of reg.exe. The words are first sorted into
// options and positional arguments, of which the first names the operation and the second is
// usually a key, split into a root handle and a path. The operation then opens what it needs
// through a guard that closes it again, and its result code becomes a message and an exit status
// in one common place. Adding a value turns text into stored bytes, and a query turns stored bytes
// back into text, so the two conversions have to agree on layout and byte order.
struct Options {
  std::vector<std::string> positional;
  std::optional<std::string> value, type, data;
  bool default_value = false, recurse = false, force = false, overwrite = false;
};

// Sorts the words in one pass. An unknown word, even one with a leading slash, is not an error
// here but a positional argument, and the argument counts in the operations catch it.
Options parse(const std::vector<std::string> &args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A copy is put in lower case for the comparison only, so /V works like /v while keys, file
    // names and data keep their spelling.
    std::string a = args[i];
    for (char &c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only the options' own names are options: a file path such as /tmp/x.reg is an argument.
    static const char *const kOptions[] = {"/v", "/t", "/d", "/ve", "/s", "/f", "/y"};
    if (std::find(std::begin(kOptions), std::end(kOptions), a) == std::end(kOptions)) {
      o.positional.push_back(args[i]);
      continue;
    }
    // An option given twice is refused, as reg.exe does, rather than the later one winning.
    auto take = [&](std::optional<std::string> &into) {
      if (into) throw UsageError(a + " is given twice");
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      // Moves the loop index past the value, so the value is never examined as an option: after
      // /d, the word /f is stored as data.
      into = args[++i];
    };
    if (a == "/v") take(o.value);
    else if (a == "/t") take(o.type);
    else if (a == "/d") take(o.data);
    else if (a == "/ve") o.default_value = true;
    else if (a == "/s") o.recurse = true;
    else if (a == "/f") o.force = true;
    else o.overwrite = true;  // /y
  }
  if (o.value && o.default_value) throw UsageError("/v and /ve exclude each other");
  return o;
}

// A key split into its root and the path below it. For "hklm\Software\" root_name is
// HKEY_LOCAL_MACHINE, path is "Software" without the closing backslash, and full() joins them with
// one backslash. An empty path means the root itself.
struct KeyName {
  HKEY root;
  std::wstring root_name, path;
  std::wstring full() const { return path.empty() ? root_name : root_name + L"\\" + path; }
};

KeyName key_name(const std::string &text) {
  const std::wstring w = compat::from_utf8(text);
  const std::size_t slash = w.find(L'\\');
  // If there is no backslash, slash is npos and substr returns the whole text, so a bare root name
  // works as well.
  const std::wstring root = w.substr(0, slash);
  static const struct {
    HKEY key;
    const wchar_t *name, *abbreviation;
  } roots[] = {{HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", L"HKLM"},
               {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER", L"HKCU"},
               {HKEY_USERS, L"HKEY_USERS", L"HKU"},
               {HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT", L"HKCR"}};
  for (const auto &r : roots)
    if (_wcsicmp(root.c_str(), r.name) == 0 || _wcsicmp(root.c_str(), r.abbreviation) == 0) {
      // The npos case needs its own test: npos + 1 wraps to 0, and the root's name would be taken
      // as the path.
      std::wstring path = slash == std::wstring::npos ? L"" : w.substr(slash + 1);
      while (!path.empty() && path.back() == L'\\') path.pop_back();
      // Hands back the long name whichever form was typed, so output shows HKEY_CURRENT_USER for
      // HKCU.
      return {r.key, r.name, path};
    }
  throw UsageError("the key must start with HKLM, HKCU, HKU or HKCR (or their long names): " + text);
}

std::string narrow(const std::wstring &w) { return compat::to_utf8(w); }

// Turns a result code into a message on standard error and an exit code. Success is silent here,
// unlike in done, so a query can return through it without adding a line to its output.
int report(LSTATUS rc) {
  if (rc == ERROR_SUCCESS) return kSuccess;
  if (rc == ERROR_FILE_NOT_FOUND)
    std::fprintf(stderr, "ERROR: The system was unable to find the specified registry key or value.\n");
  else if (rc == ERROR_ACCESS_DENIED || rc == ERROR_PRIVILEGE_NOT_HELD)
    std::fprintf(stderr, "ERROR: Access is denied.\n");
  else
    std::fprintf(stderr, "ERROR: the registry answered %ld.\n", static_cast<long>(rc));
  return kFailure;
}

// The ending for operations that change or write something: success is confirmed in a line,
// failures go through report.
int done(LSTATUS rc) {
  if (rc != ERROR_SUCCESS) return report(rc);
  std::printf("The operation completed successfully.\n");
  return kSuccess;
}

// Asks on a terminal; elsewhere (scripts, tests) the forcing option is needed.
bool confirm(const std::string &question, const char *option) {
  // Without a terminal nobody can answer, so the question is printed with the option that would
  // skip it, and the answer counts as no.
  if (!::isatty(STDIN_FILENO)) {
    std::fprintf(stderr, "ERROR: %s Add %s to go ahead without asking.\n", question.c_str(), option);
    return false;
  }
  std::fprintf(stderr, "%s (Yes/No)? ", question.c_str());
  char answer[16] = {};
  // Only the first letter matters, so "y" and "Yes" both agree. End of input, a read error or an
  // empty line all count as no.
  return std::fgets(answer, sizeof answer, stdin) != nullptr && (answer[0] == 'y' || answer[0] == 'Y');
}

// Serves the display and also type_by_name, so a type is spelled the same way in a query and in
// /t. The pointers refer to string literals and stay valid.
const char *type_name(DWORD type) {
  switch (type) {
    case REG_NONE: return "REG_NONE";
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN: return "REG_DWORD_BIG_ENDIAN";
    case REG_LINK: return "REG_LINK";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_RESOURCE_LIST: return "REG_RESOURCE_LIST";
    case REG_QWORD: return "REG_QWORD";
    default: return "REG_UNKNOWN";
  }
}

// Takes its argument by value to change it to upper case in place, so "reg_sz" is accepted.
std::optional<DWORD> type_by_name(std::string name) {
  for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // REG_LINK and REG_RESOURCE_LIST are left out: a query can name these types, but /t does not
  // accept them.
  for (DWORD t : {REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_DWORD_BIG_ENDIAN, REG_MULTI_SZ, REG_QWORD})
    if (name == type_name(t)) return t;
  return std::nullopt;
}

// Formats a value by its type, but only if the size fits that type; anything else drops to the
// hexadecimal dump at the end. A REG_DWORD of three bytes 01 02 03 is shown as 010203.
// REG_DWORD_BIG_ENDIAN has no branch of its own and is dumped in stored order, so 1 appears as
// 00000001.
std::string show_data(DWORD type, const std::vector<BYTE> &data) {
  char buf[32];
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && data.size() % 2 == 0)
    return narrow(compat::from_utf16le(data.data(), data.size(), true));
  if (type == REG_MULTI_SZ && data.size() % 2 == 0) {
    // The NULs between items must survive the conversion, as they become the two characters \0 in
    // the output. Those at the end are dropped first, so the items a and b print as a\0b, the form
    // /d takes.
    std::wstring all = compat::from_utf16le(data.data(), data.size());
    while (!all.empty() && all.back() == L'\0') all.pop_back();
    std::string out;
    for (wchar_t c : all) out += c == L'\0' ? std::string("\\0") : narrow(std::wstring(1, c));
    return out;
  }
  if (type == REG_DWORD && data.size() == 4) {
    // The lowest byte comes first: 10 00 00 00 prints as 0x10. The top byte is made unsigned
    // before its shift, since 0x80 or more would otherwise reach the sign bit of an int.
    std::snprintf(buf, sizeof buf, "0x%x", data[0] | data[1] << 8 | data[2] << 16 | static_cast<unsigned>(data[3]) << 24);
    return buf;
  }
  if (type == REG_QWORD && data.size() == 8) {
    unsigned long long v = 0;
    // Runs from the last byte to the first, so the most significant byte is shifted in first and
    // the lowest ends up at the bottom.
    for (int i = 7; i >= 0; --i) v = v << 8 | data[static_cast<std::size_t>(i)];
    std::snprintf(buf, sizeof buf, "0x%llx", v);
    return buf;
  }
  std::string out;
  for (BYTE b : data) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    out += buf;
  }
  return out;
}

// The default value is stored under an empty name, and the text (Default) stands in for it.
void print_value(const std::wstring &name, DWORD type, const std::vector<BYTE> &data) {
  std::printf("    %s    %s    %s\n", name.empty() ? "(Default)" : narrow(name).c_str(), type_name(type),
              show_data(type, data).c_str());
}

// Reads a value in two steps: the first call asks for type and size only, the second fills a
// buffer of that size. A false result leaves the cause in rc, which the caller passes to report.
bool read_value(HKEY key, const std::wstring &name, DWORD &type, std::vector<BYTE> &data, LSTATUS &rc) {
  DWORD size = 0;
  rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
  if (rc != 0) return false;
  data.resize(size);
  rc = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
  // The second call writes back the size it delivered, and the buffer is cut to match so that no
  // filler bytes are shown.
  data.resize(size);
  return rc == 0;
}

// The value's name as the store spells it (the look-up ignored case).
std::wstring stored_name(HKEY key, const std::wstring &asked) {
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    // size goes in as the buffer's capacity and comes back as the name's length, so it must be set
    // anew on every pass.
    DWORD size = 16384;
    // The enumeration ends with a nonzero code; if no name matched by then, the spelling asked for
    // is good enough.
    if (RegEnumValueW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) return asked;
    if (_wcsicmp(name, asked.c_str()) == 0) return name;
  }
}

// Collects the names before anything is done with them, so query_key walks a finished list and not
// a running enumeration. Any nonzero code ends the list, so an error part way gives the names
// found until then.
std::vector<std::wstring> sub_keys(HKEY key) {
  std::vector<std::wstring> out;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD size = 256;
    if (RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) return out;
    out.emplace_back(name);
  }
}

// Prints the key's full name, then its values, then what lies below. Without recurse the subkeys
// are just listed by full name, one level deep; with it each one is opened and printed in the same
// way, parents before children.
void query_key(HKEY key, const std::wstring &full, bool recurse) {
  std::printf("\n%s\n", narrow(full).c_str());
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    DWORD name_size = 16384, type = 0, size = 0;
    // Without a data buffer this call only supplies the data size, which the vector below is then
    // given.
    if (RegEnumValueW(key, i, name, &name_size, nullptr, &type, nullptr, &size) != 0) break;
    std::vector<BYTE> data(size);
    // The first call replaced the capacity with the length of the name, which would be too small
    // for the name and its NUL the second time.
    name_size = 16384;
    if (RegEnumValueW(key, i, name, &name_size, nullptr, &type, data.data(), &size) != 0) break;
    print_value(name, type, data);
  }
  const std::vector<std::wstring> subs = sub_keys(key);
  if (!recurse) {
    if (!subs.empty()) std::printf("\n");
    for (const auto &s : subs) std::printf("%s\n", narrow(full + L"\\" + s).c_str());
    return;
  }
  for (const auto &s : subs) {
    HKEY sub = nullptr;
    // A subkey that cannot be opened is passed over, so one closed branch does not stop the
    // listing of its neighbours.
    if (RegOpenKeyExW(key, s.c_str(), 0, KEY_READ, &sub) != 0) continue;
    // The subkey is opened relative to its parent, so full is needed only for printing.
    query_key(sub, full + L"\\" + s, true);
    RegCloseKey(sub);
  }
}

// An open key closed at the end of the scope.
struct Open {
  // The open calls write straight into this member. It stays null if they fail, and the destructor
  // then has nothing to close. Do not copy an Open, as both copies would close the same handle.
  HKEY h = nullptr;
  ~Open() {
    if (h) RegCloseKey(h);
  }
};

int run_query(const Options &o) {
  if (o.positional.size() != 2) throw UsageError("reg query takes a KEY");
  const KeyName k = key_name(o.positional[1]);
  Open key;
  if (LSTATUS rc = RegOpenKeyExW(k.root, k.path.c_str(), 0, KEY_READ, &key.h)) return report(rc);
  if (o.value || o.default_value) {
    // An empty name addresses the default value, which is how /ve reaches it.
    const std::wstring name = o.value ? compat::from_utf8(*o.value) : L"";
    DWORD type = 0;
    std::vector<BYTE> data;
    LSTATUS rc = 0;
    if (!read_value(key.h, name, type, data, rc)) return report(rc);
    std::printf("\n%s\n", narrow(k.full()).c_str());
    // The look-up ignores case, so asking for "path" can find "Path", and the line shows the
    // stored spelling.
    print_value(stored_name(key.h, name), type, data);
    std::printf("\n");
    return kSuccess;
  }
  query_key(key.h, k.full(), o.recurse);
  return kSuccess;
}

// Turns the text of /d into the bytes stored for the type. An empty optional means the text does
// not fit; an empty vector is a valid result, as for REG_BINARY without digits.
std::optional<std::vector<BYTE>> data_for(DWORD type, const std::string &text) {
  if (type == REG_SZ || type == REG_EXPAND_SZ) return compat::to_utf16le(compat::from_utf8(text), true);
  if (type == REG_MULTI_SZ) {
    // Each item gets its own NUL and the list one more: a\0b becomes a, NUL, b, NUL, NUL, five
    // UTF-16 units or 10 bytes. An empty text gives two NULs.
    std::wstring all;
    std::size_t start = 0;
    while (true) {  // items are separated by the two characters \0, as reg.exe takes them
      const std::size_t sep = text.find("\\0", start);
      all += compat::from_utf8(text.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
      all += L'\0';
      if (sep == std::string::npos) break;
      // Skips both characters of the separator, the backslash and the zero.
      start = sep + 2;
    }
    all += L'\0';
    return compat::to_utf16le(all);
  }
  if (type == REG_DWORD || type == REG_DWORD_BIG_ENDIAN || type == REG_QWORD) {
    // strtoull reports overflow only through errno, so an older ERANGE must not be left there.
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    const bool dword = type != REG_QWORD;
    // Each test covers something strtoull lets through. An empty text stops at its own NUL and
    // looks fully read, "12x" stops early, a minus sign wraps to a huge number, and a value such
    // as 0x100000000 fits 64 bits but not a double word.
    if (text.empty() || *end != '\0' || errno == ERANGE || text[0] == '-' || (dword && v > 0xFFFFFFFFull))
      return std::nullopt;
    std::vector<BYTE> out;
    // Writes the low byte first whatever the machine's byte order: 258, or 0x102, gives 02 01 00
    // 00. The big-endian type is the same four bytes reversed, 00 00 01 02.
    for (int i = 0; i < (dword ? 4 : 8); ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
    if (type == REG_DWORD_BIG_ENDIAN) std::reverse(out.begin(), out.end());
    return out;
  }
  // REG_BINARY, REG_NONE: hexadecimal digits, two per byte.
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<BYTE> out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const std::string pair = text.substr(i, 2);
    // Both characters are tested because stoul alone would accept a pair such as "+5" or a space
    // and a digit.
    if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1])))
      return std::nullopt;
    out.push_back(static_cast<BYTE>(std::stoul(pair, nullptr, 16)));
  }
  return out;
}

int run_add(const Options &o) {
  if (o.positional.size() != 2) throw UsageError("reg add takes a KEY");
  const KeyName k = key_name(o.positional[1]);
  // 0xFFFFFFFF marks a name that type_by_name does not know. It can only arise when /t was given,
  // so the message below may read o.type.
  const DWORD type = o.type ? type_by_name(*o.type).value_or(0xFFFFFFFFu) : REG_SZ;
  if (type == 0xFFFFFFFFu) throw UsageError("unknown type " + *o.type);
  Open key;
  if (LSTATUS rc = RegCreateKeyExW(k.root, k.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.h, nullptr))
    return report(rc);
  // Only a bare KEY stops here. With /t or /d but no /v the command goes on and sets the default
  // value.
  if (!o.value && !o.default_value && !o.data && !o.type) return done(0);  // the key alone
  const std::wstring name = o.value ? compat::from_utf8(*o.value) : L"";
  // A missing /d counts as empty text: that is fine for a string, but a number type refuses it.
  std::optional<std::vector<BYTE>> data = data_for(type, o.data.value_or(""));
  if (!data) {
    std::fprintf(stderr, "ERROR: the data does not fit the type %s.\n", type_name(type));
    return kFailure;
  }
  DWORD size = 0;
  // The order of the conditions matters: /f skips the look-up altogether, and the question is
  // asked only if the value is already there.
  if (!o.force && RegQueryValueExW(key.h, name.c_str(), nullptr, nullptr, nullptr, &size) == 0 &&
      !confirm("Value " + (name.empty() ? std::string("(Default)") : narrow(name)) + " exists, overwrite?", "/f"))
    return kFailure;
  return done(RegSetValueExW(key.h, name.c_str(), 0, type, data->data(), static_cast<DWORD>(data->size())));
}

int run_delete(const Options &o) {
  if (o.positional.size() != 2) throw UsageError("reg delete takes a KEY");
  const KeyName k = key_name(o.positional[1]);
  if (o.value || o.default_value) {
    const std::wstring name = o.value ? compat::from_utf8(*o.value) : L"";
    // Asked before the key is opened, so a refusal leaves the registry untouched.
    if (!o.force && !confirm("Delete the registry value " + (name.empty() ? std::string("(Default)") : narrow(name)) + "?", "/f"))
      return kFailure;
    Open key;
    if (LSTATUS rc = RegOpenKeyExW(k.root, k.path.c_str(), 0, KEY_ALL_ACCESS, &key.h)) return report(rc);
    return done(RegDeleteValueW(key.h, name.c_str()));
  }
  // Applies to whole keys only; a value directly under a root can still be deleted above. "HKLM\"
  // is caught too, since key_name has removed the closing backslash.
  if (k.path.empty()) throw UsageError("a root key cannot be deleted");
  if (!o.force && !confirm("Permanently delete the registry key " + narrow(k.full()) + "?", "/f")) return kFailure;
  return done(registry::delete_tree(k.root, k.path.c_str()));
}

int run_export(const Options &o) {
  if (o.positional.size() != 3) throw UsageError("reg export takes a KEY and a FILE");
  const KeyName k = key_name(o.positional[1]);
  const std::string &file = o.positional[2];
  Open key;
  // The key is opened before the file is considered, so a missing key is reported without a
  // question about overwriting.
  if (LSTATUS rc = RegOpenKeyExW(k.root, k.path.c_str(), 0, KEY_READ, &key.h)) return report(rc);
  const std::wstring wide_file = compat::from_utf8(file);
  bool replace = o.overwrite;
  // Asks only if the file exists and /y was not given; a yes then has the same effect as /y.
  if (!replace && ::access(file.c_str(), F_OK) == 0) {
    if (!confirm("File " + file + " already exists. Overwrite it?", "/y")) return kFailure;
    replace = true;
  }
  return done(registry::export_key(key.h, wide_file.c_str(), replace));
}

int run_import(const Options &o) {
  if (o.positional.size() != 2) throw UsageError("reg import takes a FILE");
  std::string error;
  const LSTATUS rc = registry::import_file(compat::from_utf8(o.positional[1]).c_str(), &error);
  // The one result that comes with an explanation, which import_file leaves in error.
  if (rc == ERROR_REGISTRY_CORRUPT) {
    std::fprintf(stderr, "ERROR: %s is not a registry file the editor could import: %s\n", o.positional[1].c_str(),
                 error.c_str());
    return kFailure;
  }
  // Handled here because report would word this code as a missing key or value, while for an
  // import it concerns the file.
  if (rc == ERROR_FILE_NOT_FOUND) {
    std::fprintf(stderr, "ERROR: cannot read %s.\n", o.positional[1].c_str());
    return kFailure;
  }
  return done(rc);
}

int run_reg(Args &args) {
  const Options o = parse(args.positional());
  if (o.positional.empty()) throw UsageError("which reg operation?");
  // The operation stays in the list as its first entry, so the counts tested in the operations
  // include it: two entries are the operation and one argument.
  const std::string &op = o.positional[0];
  if (op == "query") return run_query(o);
  if (op == "add") return run_add(o);
  if (op == "delete") return run_delete(o);
  if (op == "export") return run_export(o);
  if (op == "import") return run_import(o);
  throw UsageError("unknown reg operation: " + op);
}

HOSTKIT_COMMAND("reg", "query and change the registry store, as reg.exe does",
                "  hostkit reg query KEY [/v NAME | /ve] [/s]               values and subkeys (/s: all below)\n"
                "  hostkit reg add KEY [/v NAME] [/t TYPE] [/d DATA] [/f]   make a key, set a value (/f: overwrite)\n"
                "  hostkit reg delete KEY [/v NAME] [/f]                    remove a value, or the key with all below it\n"
                "  hostkit reg export KEY FILE [/y]                         write a .reg file (/y: overwrite)\n"
                "  hostkit reg import FILE                                  merge a .reg file\n"
                "  KEY starts with HKLM, HKCU, HKU or HKCR (or HKEY_LOCAL_MACHINE, ...); paths separate at \\.\n"
                "  TYPE: REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ (items split at \\0), REG_DWORD, REG_QWORD,\n"
                "  REG_BINARY (hex digits), REG_NONE.\n",
                run_reg);

}  // namespace
}  // namespace hostkit::cli
