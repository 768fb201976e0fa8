#pragma once
// The packet on the pipe: what makes received bytes a packet, and the byte order of its words.
#include <cstddef>
#include <cstring>

#include <hostkit/ipc.h>

namespace hostkit::ipc {

constexpr std::size_t kPacketSize = sizeof(NamedPipePacket);  // 8188
// Reads of a packet take at most this many bytes, so anything longer shows as a wrong size.
constexpr std::size_t kPacketReadSize = 8192;
constexpr char kPacketMagic[8] = {'$', '#', '@', ')', '!', '~', '(', '*'};

// Whether `size` received bytes are a packet: exactly 8188 of them, starting with the 8 magic
// characters (the NUL after them and everything else is not examined).
inline bool is_packet(const unsigned char *bytes, std::size_t size) {
  return size == kPacketSize && std::memcmp(bytes, kPacketMagic, sizeof kPacketMagic) == 0;
}

// The packet's bytes on the pipe (header words little-endian) and back.
void packet_to_wire(const NamedPipePacket &packet, unsigned char (&bytes)[kPacketSize]);
void packet_from_wire(const unsigned char *bytes, NamedPipePacket &packet);

// The bytes to send for a packet: the packet itself on a little-endian machine, else its wire form
// made in `scratch`.
const unsigned char *wire_bytes(const NamedPipePacket &packet, unsigned char (&scratch)[kPacketSize]);

// Where one read of a packet goes: the packet and the bytes past it, so that a read of 8192 bytes
// shows an over-long request and a packet arrives in place, without a copy.
struct ReceivedPacket {
  NamedPipePacket packet;  // zeroed before the read, as the read's buffer is
  unsigned char beyond[kPacketReadSize - kPacketSize] = {};
  unsigned char *bytes() { return reinterpret_cast<unsigned char *>(this); }
  // Whether `size` bytes read here are a packet; if so, its words are put in the machine's order.
  bool accept(std::size_t size);
};
static_assert(offsetof(ReceivedPacket, beyond) == kPacketSize && sizeof(ReceivedPacket) == kPacketReadSize);

}  // namespace hostkit::ipc
