#pragma once
// Bytes in and out of the tool (standard streams or files) and keys from the command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "command.h"

namespace hostkit::cli {

using ByteVector = std::vector<unsigned char>;

inline ByteVector read_all(std::FILE *in) {
  ByteVector data;
  unsigned char chunk[65536];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) data.insert(data.end(), chunk, chunk + n);
  if (std::ferror(in)) throw std::runtime_error(std::string("read error: ") + std::strerror(errno));
  return data;
}

// The whole content of path, or of standard input for "" or "-".
inline ByteVector read_input(const std::string &path) {
  if (path.empty() || path == "-") return read_all(stdin);
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) throw std::runtime_error(path + ": " + std::strerror(errno));
  try {
    ByteVector data = read_all(f);
    std::fclose(f);
    return data;
  } catch (...) {
    std::fclose(f);
    throw;
  }
}

// Writes data to path, or to standard output for "" or "-".
inline void write_output(const std::string &path, const ByteVector &data) {
  const bool to_stdout = path.empty() || path == "-";
  std::FILE *f = to_stdout ? stdout : std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error(path + ": " + std::strerror(errno));
  // An empty vector's data() may be null, which fwrite must not get even for 0 bytes.
  bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = (to_stdout ? std::fflush(f) : std::fclose(f)) == 0 && ok;
  if (!ok) throw std::runtime_error((to_stdout ? std::string("standard output") : path) + ": " + std::strerror(errno));
}

inline ByteVector parse_hex(const std::string &text) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (text.empty()) throw UsageError("the key is empty");
  if (text.size() % 2 != 0) throw UsageError("a hexadecimal key has an even number of digits");
  ByteVector out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) throw UsageError("the key is not hexadecimal: " + text);
    out.push_back(static_cast<unsigned char>(hi << 4 | lo));
  }
  return out;
}

// The key given as --key HEX, --key-text TEXT (its UTF-8 bytes) or --key-file FILE (a file whose
// first line is the key in hexadecimal; unlike the other two it does not show in process
// listings). At most one of them; nullopt when none is given.
inline std::optional<ByteVector> key_option(Args &args) {
  std::optional<std::string> hex = args.option("--key"), text = args.option("--key-text"),
                             file = args.option("--key-file");
  if ((hex ? 1 : 0) + (text ? 1 : 0) + (file ? 1 : 0) > 1)
    throw UsageError("give the key once: --key, --key-text or --key-file");
  if (hex) return parse_hex(*hex);
  if (text) {
    if (text->empty()) throw UsageError("the key text is empty");
    return ByteVector(text->begin(), text->end());
  }
  if (file) {
    ByteVector content = read_input(*file);
    std::string line(content.begin(), content.end());
    line = line.substr(0, line.find_first_of("\r\n"));
    return parse_hex(line);
  }
  return std::nullopt;
}

}  // namespace hostkit::cli
