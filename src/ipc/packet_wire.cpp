/*
 * Converts packets between memory and their form on the pipe. Only Word1 and Word2 depend on the
 * machine's byte order; everything else is copied as it is. On a little-endian machine, sending
 * and accepting need no conversion.
 */
#include "ipc/packet_wire.h"

#include <bit>
#include <cstdint>

namespace hostkit::ipc {
namespace {

static_assert(std::is_trivially_copyable_v<NamedPipePacket> && std::is_standard_layout_v<NamedPipePacket>);

void put_le32(unsigned char *p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

std::uint32_t get_le32(const unsigned char *p) {
  // Each byte is widened before its shift, so a high byte of 0x80 or more cannot overflow a signed
  // int. Bytes 78 56 34 12 give 0x12345678.
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

// The words are written byte by byte whatever the machine's order (on a little-endian machine the
// compiler makes plain stores of it).
void packet_to_wire(const NamedPipePacket &packet, unsigned char (&bytes)[kPacketSize]) {
  std::memcpy(bytes, &packet, kPacketSize);
  put_le32(bytes + offsetof(NamedPipePacket, Word1), packet.Word1);
  put_le32(bytes + offsetof(NamedPipePacket, Word2), packet.Word2);
}

// Reads kPacketSize bytes without a check, so the caller tests them with is_packet first.
void packet_from_wire(const unsigned char *bytes, NamedPipePacket &packet) {
  std::memcpy(&packet, bytes, kPacketSize);
  packet.Word1 = get_le32(bytes + offsetof(NamedPipePacket, Word1));
  packet.Word2 = get_le32(bytes + offsetof(NamedPipePacket, Word2));
}

// The result points into packet or scratch, so both must outlive its use.
const unsigned char *wire_bytes(const NamedPipePacket &packet, unsigned char (&scratch)[kPacketSize]) {
  if (std::endian::native == std::endian::little) return reinterpret_cast<const unsigned char *>(&packet);
  packet_to_wire(packet, scratch);
  return scratch;
}

bool ReceivedPacket::accept(std::size_t size) {
  if (!is_packet(bytes(), size)) return false;
  if (std::endian::native != std::endian::little) {
    packet.Word1 = get_le32(bytes() + offsetof(NamedPipePacket, Word1));
    packet.Word2 = get_le32(bytes() + offsetof(NamedPipePacket, Word2));
  }
  return true;
}

}  // namespace hostkit::ipc
