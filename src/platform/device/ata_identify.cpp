#include "platform/device/ata_identify.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

namespace hostkit::platform::device {
namespace {

void put_word(IdentifyData &d, std::size_t word, std::uint16_t value) {
  d[word * 2] = static_cast<std::uint8_t>(value & 0xFF);
  d[word * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
}

void put_string(IdentifyData &d, std::size_t first_word, std::size_t words, std::string_view text) {
  const std::size_t length = words * 2;
  for (std::size_t i = 0; i < length; ++i) {
    char c = i < text.size() ? text[i] : ' ';
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '_';
    // The first character of each pair is the word's high byte, which comes second in memory.
    d[first_word * 2 + (i ^ 1)] = static_cast<std::uint8_t>(c);
  }
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<IdentifyData> ata_pass_through_identify(const std::string &device_node, std::uint8_t command) {
  const int fd = ::open(device_node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  IdentifyData data{};
  unsigned char cdb[16] = {};
  cdb[0] = 0x85;       // ATA PASS-THROUGH (16)
  cdb[1] = 4 << 1;     // protocol: PIO data-in
  cdb[2] = 0x0E;       // T_DIR from the device, length in blocks, in the sector count field
  cdb[6] = 1;          // one block of 512 bytes
  cdb[14] = command;
  unsigned char sense[32] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.dxfer_direction = SG_DXFER_FROM_DEV;
  io.cmd_len = sizeof cdb;
  io.mx_sb_len = sizeof sense;
  io.dxfer_len = data.size();
  io.dxferp = data.data();
  io.cmdp = cdb;
  io.sbp = sense;
  io.timeout = 5000;  // milliseconds
  const int rc = ::ioctl(fd, SG_IO, &io);
  ::close(fd);
  if (rc != 0 || (io.info & SG_INFO_OK_MASK) != SG_INFO_OK || io.resid != 0) return std::nullopt;
  // A device that only pretends to answer returns no data; a drive always sets its configuration
  // word or its model.
  bool any = false;
  for (std::uint8_t b : data) any = any || b != 0;
  if (!any) return std::nullopt;
  return data;
}

IdentifyData build_identify(const DriveFacts &facts) {
  IdentifyData d{};
  put_word(d, 0, facts.removable ? 0x0080 : 0x0040);  // ATA device; removable or fixed
  put_string(d, 10, 10, trimmed(facts.serial));
  put_string(d, 23, 4, trimmed(facts.firmware));
  put_string(d, 27, 20, trimmed(facts.model));
  put_word(d, 49, 0x0200);  // LBA supported
  const std::uint64_t lba28 = facts.sectors > 0x0FFFFFFF ? 0x0FFFFFFF : facts.sectors;
  put_word(d, 60, static_cast<std::uint16_t>(lba28 & 0xFFFF));
  put_word(d, 61, static_cast<std::uint16_t>(lba28 >> 16));
  put_word(d, 83, 0x4400);  // valid; 48-bit addresses supported
  put_word(d, 86, 0x0400);  // 48-bit addresses enabled
  for (std::size_t w = 0; w < 4; ++w) put_word(d, 100 + w, static_cast<std::uint16_t>(facts.sectors >> (16 * w)));
  if (facts.logical_block_size > 512) {
    put_word(d, 106, 0x4000 | 0x1000);  // valid; logical sector longer than 256 words
    const std::uint32_t words = facts.logical_block_size / 2;
    put_word(d, 117, static_cast<std::uint16_t>(words & 0xFFFF));
    put_word(d, 118, static_cast<std::uint16_t>(words >> 16));
  } else {
    put_word(d, 106, 0x4000);
  }
  d[510] = 0xA5;
  unsigned sum = 0;
  for (std::size_t i = 0; i < 511; ++i) sum += d[i];
  d[511] = static_cast<std::uint8_t>((256 - (sum & 0xFF)) & 0xFF);
  return d;
}

std::string ata_string(const IdentifyData &data, std::size_t first_word, std::size_t words) {
  std::string text(words * 2, ' ');
  for (std::size_t i = 0; i < text.size() && first_word * 2 + i < data.size(); ++i)
    text[i] = static_cast<char>(data[first_word * 2 + (i ^ 1)]);
  return text;
}

}  // namespace hostkit::platform::device
