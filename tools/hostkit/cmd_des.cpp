// hostkit des: the library's DES cipher (Des_Go) over a file or standard input.
#include <cstdio>
#include <string>
#include <vector>

#include <hostkit/crypto.h>

#include "byte_io.h"
#include "command.h"

namespace hostkit::cli {
namespace {

// The key and the operation are checked before the input is read, so a usage error does not wait
// on standard input. With "--key-file -" the key is read from standard input to its end, so the
// data must then come from --in FILE.
int run_des(Args &args) {
  std::optional<ByteVector> key = key_option(args);
  std::string in = args.option("--in").value_or("-"), out = args.option("--out").value_or("-");
  std::vector<std::string> a = args.positional();
  if (a.empty() || (a[0] != "encrypt" && a[0] != "decrypt")) throw UsageError("say encrypt or decrypt");
  if (a.size() > 1) throw UsageError("unexpected argument '" + a[1] + "' (the input is --in FILE or standard input)");
  if (!key) throw UsageError("a key is needed (--key HEX, --key-text TEXT or --key-file FILE)");
  const bool decrypt = a[0] == "decrypt";

  ByteVector data = read_input(in);
  if (data.empty()) {
    std::fprintf(stderr, "hostkit des: the input is empty\n");
    return kFailure;
  }
  // Ciphertext is whole blocks: 12 bytes leave a remainder of 4 and are refused. Without this
  // check the resize below would pad them with zeros and decrypt a block that was never written.
  if (decrypt && data.size() % 8 != 0) {
    std::fprintf(stderr, "hostkit des: the input is not a whole number of 8-byte blocks\n");
    return kFailure;
  }
  // Rounds up to the next multiple of 8: 13 bytes become 20 / 8 * 8 = 16, and 16 stay 16. The
  // original length is not stored, so those 13 bytes come back from decryption as 16, with three
  // zeros at the end.
  data.resize((data.size() + 7) / 8 * 8, 0);  // zero padding when encrypting
  ByteVector result(data.size());
  // The output buffer comes first and the input second, both of the same padded size; the last
  // argument is true for decryption.
  if (!Encrypt::CDesEncrypt::Des_Go(reinterpret_cast<char *>(result.data()), reinterpret_cast<char *>(data.data()),
                                    static_cast<long>(data.size()), reinterpret_cast<const char *>(key->data()),
                                    static_cast<int>(key->size()), decrypt)) {
    std::fprintf(stderr, "hostkit des: the cipher refused the input\n");
    return kFailure;
  }
  // The output is opened after the cipher has succeeded, so a refused input leaves an existing
  // file untouched. The input has been read completely by then, so --in and --out may name the
  // same file.
  write_output(out, result);
  return kSuccess;
}

HOSTKIT_COMMAND("des", "encrypt or decrypt with the library's DES (8-byte key) or triple DES (16-byte key)",
                "  hostkit des encrypt|decrypt (--key HEX | --key-text TEXT | --key-file FILE) [--in FILE] [--out FILE]\n"
                "      standard input and output by default; encrypting pads with zeros to a multiple of 8.\n"
                "      A key of 1 to 8 bytes is DES, 9 to 16 bytes triple DES (longer keys are cut to 16).\n"
                "      --key-file FILE reads the hexadecimal key from a file instead (a key on the command\n"
                "      line can be seen by other users of the machine).",
                run_des);

}  // namespace
}  // namespace hostkit::cli
