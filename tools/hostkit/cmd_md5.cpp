// hostkit md5: MD5 digests of files (like md5sum) or of a text.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <hostkit/crypto.h>

#include "byte_io.h"
#include "command.h"

namespace hostkit::cli {
namespace {

// Prints the MD5 digest of one text from the command line, or of each named file in turn. The two
// forms exclude each other, and one of them is required. A file that yields no digest is explained
// on standard error and the loop goes on, so later files still get their lines while the exit
// status remembers the failure.
int run_md5(Args &args) {
  std::optional<std::string> text = args.option("--string");
  std::vector<std::string> files = args.positional();
  if (text) {
    if (!files.empty()) throw UsageError("--string takes no files");
    // Room for 32 hexadecimal digits and the closing NUL.
    char hex[33];
    md5::MD5String(text->data(), hex);  // the UTF-8 bytes of the argument
    std::printf("%s\n", hex);
    return kSuccess;
  }
  if (files.empty()) throw UsageError("name at least one file, or --string TEXT");
  int status = kSuccess;
  for (const std::string &file : files) {
    if (file == "-") {
      ByteVector data = read_all(stdin);
      char hex[33];
      md5::MD5Buffer(data.data(), static_cast<unsigned>(data.size()), hex);
      std::printf("%s  -\n", hex);
      continue;
    }
    // Starts empty because the buffer is the only sign of failure used here: if MD5File writes no
    // digest, the first character is still NUL.
    char hex[33] = "";
    // A copy, since data() on the const string in the list gives only a pointer to const.
    std::string path = file;
    md5::MD5File(path.data(), hex);
    if (hex[0] == '\0') {
      // Pushes out the digests printed so far, so that the error appears after them when both
      // streams go to the same place.
      std::fflush(stdout);
      struct stat st{};
      // The reason comes from a second look at the path. errno has meaning only if stat fails; if
      // it succeeds, the file mode tells a folder from a file that exists but gave no digest.
      const std::string why = ::stat(file.c_str(), &st) != 0 ? std::strerror(errno)
                              : S_ISDIR(st.st_mode)           ? "is a folder"
                                                              : "cannot be read";
      std::fprintf(stderr, "hostkit md5: %s: %s\n", file.c_str(), why.c_str());
      status = kFailure;
      continue;
    }
    std::printf("%s  %s\n", hex, file.c_str());
  }
  return status;
}

HOSTKIT_COMMAND("md5", "MD5 digests of files or of a text",
                "  hostkit md5 FILE...            one line '<digest>  <FILE>' per file ('-': standard input)\n"
                "  hostkit md5 --string TEXT      the digest of TEXT's UTF-8 bytes",
                run_md5);

}  // namespace
}  // namespace hostkit::cli
