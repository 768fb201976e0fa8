// hostkit record: byte record files, plain, DES-encrypted or sealed.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <hostkit/compat/utf.h>
#include <hostkit/crypto.h>
#include <hostkit/record_file.h>

#include "byte_io.h"
#include "command.h"

namespace hostkit::cli {
namespace {

// Moves one record between a standard stream and a file, plain, encrypted, or encrypted with a
// seal. The option combinations are settled first, then the record length, which comes from an
// option for a read and from the input itself for a write. The length is held against the limits
// before the library gets the buffer. If that call fails, its errno, the expected file size and
// whether the file was there beforehand are combined into a one-line reason.
constexpr long kMaxEncrypted = 65536, kMaxSealed = 65520;

// The file bytes that a record of n bytes takes.
long long image_size(long long n, bool encrypt, bool verify) {
  // A plain record is stored byte for byte, so the file is as long as the record.
  if (!encrypt) return n;
  // Encrypted bytes come in blocks of eight, and the seal adds 16 before the rounding. For 10
  // bytes, (10 + 7) / 8 * 8 gives 16, and with a seal (10 + 16 + 7) / 8 * 8 gives 32.
  return verify ? (n + 16 + 7) / 8 * 8 : (n + 7) / 8 * 8;
}

// A one-line reason for a failed call, as far as it can be told from outside.
std::string reason(const std::string &file, int err, long long needed, bool reading, bool verify, bool existed) {
  // The tests run from the surest clue to the weakest. An errno value names the cause by itself;
  // only when it is 0 are the file's earlier existence, its size and the seal considered, in that
  // order.
  if (err == EWOULDBLOCK) return file + " is in use by another program";
  if (err != 0) return file + ": " + std::strerror(err);
  if (reading && !existed) return file + " did not exist (reading left an empty file of that name)";
  if (reading) {
    struct stat st{};
    // Only a file below the needed size explains the failure; a file of that size or longer goes
    // on to the seal test.
    if (::stat(file.c_str(), &st) == 0 && st.st_size < needed)
      return file + " is shorter than the record (" + std::to_string(st.st_size) + " of " + std::to_string(needed) +
             " bytes)";
    if (verify) return "the record's seal does not match: wrong key, wrong length or damaged data";
  }
  return file + ": the record could not be " + (reading ? "read" : "written");
}

int run_record(Args &args) {
  const bool encrypt = args.flag("--encrypt");
  const bool verify = args.flag("--verify");
  std::optional<ByteVector> key = key_option(args);
  std::optional<std::string> length_text = args.option("--length");
  std::vector<std::string> a = args.positional();
  if (a.size() != 2 || (a[0] != "write" && a[0] != "read")) throw UsageError("say write FILE or read FILE");
  if (verify && !encrypt) throw UsageError("--verify goes with --encrypt");
  if (encrypt && !key) throw UsageError("--encrypt needs a key (--key HEX, --key-text TEXT or --key-file FILE)");
  if (!encrypt && key) throw UsageError("a key goes with --encrypt");
  const bool reading = a[0] == "read";
  const std::string &file = a[1];
  const std::wstring wide_file = compat::from_utf8(file);
  ByteVector no_key;
  // Bound to the given key or to an empty vector, so both calls below can pass a pointer and a
  // size without asking whether there is a key.
  ByteVector &k = key ? *key : no_key;

  long long n = 0;
  ByteVector data;
  if (reading) {
    if (!length_text) throw UsageError("read needs --length N");
    try {
      std::size_t used = 0;
      // stoll would accept "12kb" as 12, so the number of characters used must equal the whole
      // length. Zero passes here, which a plain record allows and the test for encrypted ones
      // below refuses.
      n = std::stoll(*length_text, &used);
      if (used != length_text->size() || n < 0) throw std::invalid_argument("length");
    } catch (const std::exception &) {
      throw UsageError("the length is a number of bytes: " + *length_text);
    }
  } else {
    if (length_text) throw UsageError("write takes the record from standard input, without --length");
    // Standard input is read to its end first, so the record's length is known and checked before
    // the file is touched.
    data = read_input("-");
    n = static_cast<long long>(data.size());
  }
  // Checked before a read allocates its record buffer.
  const long limit = verify ? kMaxSealed : kMaxEncrypted;
  // The seal takes 16 bytes of the same space, so a sealed record may hold 65520 bytes: 65520 + 16
  // = 65536.
  if (encrypt && (n < 1 || n > limit)) {
    std::fprintf(stderr, "hostkit record: an %s record holds 1 to %ld bytes, not %lld\n",
                 verify ? "encrypted and sealed" : "encrypted", limit, n);
    return kFailure;
  }
  // The library takes the length as an int; this bound is what makes the cast to int further down
  // lossless.
  if (n > 0x7fffffff) {
    std::fprintf(stderr, "hostkit record: a record holds at most 2147483647 bytes\n");
    return kFailure;
  }
  if (reading) data.resize(static_cast<std::size_t>(n));

  struct stat before{};
  // Has to be asked before the call, since a read may itself create the file and it would then
  // seem to have been there all along.
  const bool existed = ::stat(file.c_str(), &before) == 0;
  // The stat above leaves ENOENT behind for a new file. Cleared here, a value found after the call
  // can be put down to the call.
  errno = 0;
  unsigned char placeholder = 0;  // data.data() may be null for an empty plain record
  unsigned char *bytes = data.empty() ? &placeholder : data.data();
  const int length = static_cast<int>(n);
  int ok = reading ? FileOp::CByteFileOp::ReadByteFile(wide_file.c_str(), bytes, length, encrypt, k.data(),
                                                      static_cast<unsigned>(k.size()), verify)
                   : FileOp::CByteFileOp::WriteByteFile(wide_file.c_str(), bytes, length, encrypt, k.data(),
                                                       static_cast<unsigned>(k.size()), verify);
  // Saved at once, because reason makes its own stat call, which could replace it.
  int err = errno;
  if (!ok) {
    std::fprintf(stderr, "hostkit record: %s\n", reason(file, err, image_size(n, encrypt, verify), reading, verify, existed).c_str());
    return kFailure;
  }
  // Output starts only after the whole read has succeeded, so a failed read or a wrong seal puts
  // no record bytes on standard output.
  if (reading) write_output("-", data);
  return kSuccess;
}

HOSTKIT_COMMAND("record", "write or read a byte record file, plain, encrypted or sealed",
                "  hostkit record write FILE [--encrypt [--verify]] [--key HEX | --key-text TEXT | --key-file FILE]\n"
                "      the record is standard input\n"
                "  hostkit record read FILE --length N [--encrypt [--verify]] [--key HEX | --key-text TEXT | --key-file FILE]\n"
                "      writes the N record bytes to standard output\n"
                "  --verify seals the record with its MD5 digest; --key-file FILE reads a hexadecimal key\n"
                "  from a file (a key on the command line can be seen by other users of the machine).\n"
                "  A missing FILE is left behind empty by a read, as the library's reader creates it.",
                run_record);

}  // namespace
}  // namespace hostkit::cli
