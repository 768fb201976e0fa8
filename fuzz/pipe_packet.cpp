// Requests as the packet service receives them from any local account. The bytes of one read are
// a packet exactly when the model says so (8188 bytes beginning with the 8-byte magic); a packet
// passes the wire conversion unchanged; and the service itself, sent the same bytes by a raw
// client over a real pipe, answers exactly the packets (here with the request echoed) and nothing
// else, and keeps serving.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <hostkit/ipc.h>
#include <hostkit/sync.h>

#include "ipc/packet_wire.h"
#include "support/fuzz_input.h"

namespace {

int echo(NamedPipePacket *request, NamedPipePacket *reply) {
  *reply = *request;
  return 1;
}

// One echo service for the whole run, in a private runtime folder.
struct Service {
  std::filesystem::path folder;
  NamedPipe_Srv server;
  bool running = false;
  Service() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hostkit-fuzz-pipe-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder = pattern;
    ::setenv("HOSTKIT_RUNTIME_DIR", (folder / "run").c_str(), 1);
    ::setenv("HOSTKIT_PIPE_EXCHANGE_TIMEOUT", "2000", 1);
    running = server.Create(L"\\\\.\\pipe\\fuzz", reinterpret_cast<void *>(&echo), 0, nullptr) == 1;
  }
  ~Service() {
    server.Destroy();
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
};

bool model_is_packet(const std::string &bytes) {
  return bytes.size() == 8188 && bytes.compare(0, 8, "$#@)!~(*") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > 16384) return 0;
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  const bool packet = hostkit::ipc::is_packet(reinterpret_cast<const unsigned char *>(bytes.data()), size);
  FUZZ_CHECK(packet == model_is_packet(bytes));
  if (packet) {
    NamedPipePacket p;
    hostkit::ipc::packet_from_wire(reinterpret_cast<const unsigned char *>(bytes.data()), p);
    unsigned char back[8188];
    hostkit::ipc::packet_to_wire(p, back);
    FUZZ_CHECK(std::memcmp(back, bytes.data(), sizeof back) == 0);
  }
  if (size == 0) return 0;  // a client that writes nothing just waits for the exchange time-out

  static Service service;
  FUZZ_CHECK(service.running);
  NamedPipeClient client;
  int opened = -1;
  for (int attempt = 0; attempt < 10000 && opened == -1; ++attempt)
    if ((opened = client.Create(L"fuzz")) == -1) Sleep(1);
  FUZZ_CHECK(opened != -1);
  std::string request = bytes;
  FUZZ_CHECK(client.Write(reinterpret_cast<unsigned char *>(request.data()), static_cast<int>(size)) ==
             static_cast<int>(size));
  unsigned char reply[9000];
  const int n = client.Read(reply, sizeof reply);
  FUZZ_CHECK((n > 0) == packet);
  if (packet) FUZZ_CHECK(n == 8188 && std::memcmp(reply, bytes.data(), 8188) == 0);
  client.Destroy();
  return 0;
}
