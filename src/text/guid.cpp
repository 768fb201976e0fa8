// NewGuid: random (version 4) identifiers from the kernel's generator.
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cwchar>

#include <hostkit/text.h>

#include "platform/compat/format.h"
#include "text/guid_source.h"

namespace hostkit::text {
namespace {

// NewGuid loads this at each call, so a replaced source takes effect from the next identifier, on
// every thread.
std::atomic<RandomFill> g_source{&system_random_fill};

// Holds the last identifier of the calling thread: 36 characters and the terminator.
thread_local wchar_t t_guid_text[64] = {};

}  // namespace

bool system_random_fill(void *buffer, std::size_t size) {
  auto *out = static_cast<unsigned char *>(buffer);
  while (size > 0) {
    // The kernel may deliver fewer bytes than asked for, so the loop moves on by what it got until
    // the buffer is full.
    const ssize_t got = getrandom(out, size, 0);
    if (got < 0) {
      // A signal interrupted the call before it delivered anything, so it is simply repeated.
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

RandomFill set_guid_random_source(RandomFill fill) { return g_source.exchange(fill); }

}  // namespace hostkit::text

// The result points into the calling thread's own buffer: the next successful call on that thread
// overwrites it, and the caller must copy what it wants to keep and must not free it.
wchar_t *CPubFuncString::NewGuid() {
  using namespace hostkit::text;
  unsigned char bytes[16];
  // On failure the buffer is left untouched, so the caller gets this thread's previous identifier,
  // or an empty text if there was none.
  if (!g_source.load()(bytes, sizeof bytes)) return t_guid_text;
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant

  GUID id;
  // The bytes are joined with the highest first, so the printed digits follow the order of the
  // array on any machine.
  id.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
  id.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  id.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  for (int i = 0; i < 8; ++i) id.Data4[i] = bytes[8 + i];

  const std::wstring text = hostkit::compat::format_w(
      L"%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(id.Data1), unsigned{id.Data2},
      unsigned{id.Data3}, unsigned{id.Data4[0]}, unsigned{id.Data4[1]}, unsigned{id.Data4[2]}, unsigned{id.Data4[3]},
      unsigned{id.Data4[4]}, unsigned{id.Data4[5]}, unsigned{id.Data4[6]}, unsigned{id.Data4[7]});
  std::wmemcpy(t_guid_text, text.c_str(), text.size() + 1);
  return t_guid_text;
}
