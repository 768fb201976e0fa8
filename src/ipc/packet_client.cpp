// NamedPipe_Clt: one packet exchange with a packet service, and its retrying forms.
#include <hostkit/ipc.h>
#include <hostkit/sync.h>

#include "ipc/packet_wire.h"
#include "platform/pipe/client.h"

using namespace hostkit::ipc;

int NamedPipe_Clt::SendAndRecv(LPCWSTR full_name, NamedPipePacket *request, NamedPipePacket *reply) {
  if (full_name == nullptr || request == nullptr) return 0;
  // The server's answer (connected or busy) comes with the reply: the request goes out at once.
  auto connection = hostkit::platform::pipe::open_pipe(full_name, /*wait_for_answer=*/false);
  if (!connection) return 0;
  unsigned char scratch[kPacketSize];
  if (connection->write(wire_bytes(*request, scratch), kPacketSize) != static_cast<long>(kPacketSize)) return 0;
  // Only a read of exactly one packet is used, so what the buffer held before does not matter.
  unsigned char received[kPacketReadSize];
  const long n = connection->read(received, sizeof received);
  if (n < 0 || !is_packet(received, static_cast<std::size_t>(n)) || reply == nullptr) return 0;
  packet_from_wire(received, *reply);  // the caller's reply changes only with a whole packet
  return 1;
}

int NamedPipe_Clt::SendAndRecv(LPCWSTR full_name, NamedPipePacket *request, NamedPipePacket *reply,
                               unsigned long attempts) {
  // No attempt at all would be no exchange: 0 counts as one.
  if (attempts == 0) attempts = 1;
  for (unsigned long i = 0; i < attempts; ++i) {
    if (SendAndRecv(full_name, request, reply) == 1) return 1;
    Sleep(1);
  }
  return 0;
}

int NamedPipe_Clt::SendAndRecv(LPCWSTR machine, LPCWSTR name, NamedPipePacket *request, NamedPipePacket *reply,
                               unsigned long attempts) {
  wchar_t full[260];
  NamedPipeManager::GetNamedPipeName(machine, name, full);
  return SendAndRecv(full, request, reply, attempts);
}

int NamedPipe_Clt::SendAndRecv(LPCWSTR machine, LPCWSTR name, NamedPipePacket *request, NamedPipePacket *reply) {
  return SendAndRecv(machine, name, request, reply, 10);
}
