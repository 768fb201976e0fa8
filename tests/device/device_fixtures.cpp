/*
 * Builds the inputs for device tests and captures their printed output. ata_disk puts a serial
 * into IDENTIFY data under command 0xEC, while disk_with sets only geometry and bus. DeviceTree
 * writes the files and links that tie a device path to its name and number. StdoutCapture swaps
 * descriptor 1 for a temporary file until finish puts the saved one back.
 */
#include "device_fixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace hostkit::test {

namespace dev = platform::device;

dev::IdentifyData identify_with_serial(const std::string &twenty) {
  dev::IdentifyData d{};
  // The i ^ 1 swaps each byte pair: character 0 goes to byte 21 and character 1 to byte 20, so
  // "S3" is stored as '3', 'S'. Shorter text is padded with spaces, longer text is cut at 20.
  for (std::size_t i = 0; i < 20; ++i) d[20 + (i ^ 1)] = static_cast<std::uint8_t>(i < twenty.size() ? twenty[i] : ' ');
  return d;
}

dev::RecordedDisk ata_disk(const std::string &name, const std::string &serial_field) {
  dev::RecordedDisk d;
  d.name = name;
  d.version = dev::DriveVersion{1, 1, 0, 0x01, 7};
  d.identify[0xEC] = identify_with_serial(serial_field);
  d.geometry = dev::Geometry{1000, 12, 255, 63, 512, 1000ull * 255 * 63 * 512};
  d.bus = 0x0B;
  return d;
}

dev::RecordedDisk disk_with(const std::string &name, std::uint32_t media_type, std::uint32_t bytes_per_sector, std::uint32_t bus) {
  dev::RecordedDisk d;
  d.name = name;
  d.geometry = dev::Geometry{bytes_per_sector ? 100 : 0, media_type, 255, 63, bytes_per_sector, 0};
  d.bus = bus;
  return d;
}

void DeviceTree::disk(const std::string &devpath, const std::string &dev, std::uint64_t size_512, bool removable,
                      std::uint32_t logical_block_size) {
  const std::string dir = "/sys" + devpath;
  file(dir + "/dev", dev + "\n");
  file(dir + "/size", std::to_string(size_512) + "\n");
  file(dir + "/removable", std::string(removable ? "1" : "0") + "\n");
  file(dir + "/queue/logical_block_size", std::to_string(logical_block_size) + "\n");
  const std::string name = devpath.substr(devpath.rfind('/') + 1);
  // substr(5) drops "/sys/", leaving a target relative to the link's own folder.
  link("/sys/block/" + name, "../" + dir.substr(5));
  link("/sys/dev/block/" + dev, "../../" + dir.substr(5));
  if (devpath.find("/block/") != std::string::npos) link(dir + "/device", "../..");
}

void DeviceTree::partition(const std::string &disk_devpath, const std::string &name, const std::string &dev, int number) {
  const std::string dir = "/sys" + disk_devpath + "/" + name;
  file(dir + "/dev", dev + "\n");
  file(dir + "/partition", std::to_string(number) + "\n");
  file(dir + "/uevent", "DEVNAME=" + name + "\n");
  link("/sys/dev/block/" + dev, "../../" + dir.substr(5));
}

void DeviceTree::udev(const std::string &dev, const std::string &record) { file("/run/udev/data/b" + dev, record); }

StdoutCapture::StdoutCapture() {
  // Text buffered earlier must reach the real output, not the capture.
  std::fflush(stdout);
  file_ = ::open((dir_.path() / "stdout").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  saved_ = ::dup(STDOUT_FILENO);
  if (file_ < 0 || saved_ < 0 || ::dup2(file_, STDOUT_FILENO) < 0) throw std::runtime_error("cannot capture stdout");
}

std::string StdoutCapture::finish() {
  if (done_) return text_;
  done_ = true;
  // Flush while descriptor 1 still leads to the file, or buffered text would miss the capture.
  // Both descriptors share one offset, now past the written text, hence the rewind before reading.
  std::fflush(stdout);
  ::dup2(saved_, STDOUT_FILENO);
  ::close(saved_);
  ::lseek(file_, 0, SEEK_SET);
  char buf[4096];
  for (ssize_t n; (n = ::read(file_, buf, sizeof buf)) > 0;) text_.append(buf, static_cast<std::size_t>(n));
  ::close(file_);
  return text_;
}

StdoutCapture::~StdoutCapture() { finish(); }

}  // namespace hostkit::test
