#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>

#include <hostkit/compat/errors.h>

#include "platform/sync/object.h"

namespace hostkit::platform::sync {
namespace {

// A handle value is ((serial << kShardBits) | shard) << 2: a multiple of 4 as on Windows, never
// null or INVALID_HANDLE_VALUE, and never given out twice, because each shard's serial only
// grows (2^56 handles per shard). A closed handle therefore stays refused whatever is created
// after it, even when the allocator gives the next object the old one's address.
//
// The table is split into shards, each with its own lock and serial, so threads working on
// different objects rarely meet on the same lock. A lookup reads its shard from the value and is
// one short critical section there.
constexpr unsigned kShardBits = 6;
constexpr std::size_t kShards = std::size_t{1} << kShardBits;
constexpr unsigned kLowBits = 2;

struct alignas(64) Shard {
  std::mutex mutex;
  std::uint64_t last_serial = 0;
  std::unordered_map<std::uintptr_t, Object *> live;
};

Shard *shards() {
  // Never destroyed: handles may still be closed by threads that outlive static destruction.
  static Shard *const all = new Shard[kShards];
  return all;
}

// New objects are spread over the shards by their address. Fibonacci hashing mixes every address
// bit into the shard number: objects made by different threads often sit at the same offset in
// their own malloc arenas and differ only in high bits.
std::size_t shard_index_for(const Object *p) {
  const auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
  return static_cast<std::size_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - kShardBits));
}

// The shard that a handle value names, or null for a value that no handle can have.
Shard *shard_of(HANDLE handle) {
  const auto v = reinterpret_cast<std::uintptr_t>(handle);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || (v & ((1u << kLowBits) - 1)) != 0) return nullptr;
  return &shards()[(v >> kLowBits) & (kShards - 1)];
}

}  // namespace

HANDLE publish(Object *object) {
  const std::size_t index = shard_index_for(object);
  Shard &s = shards()[index];
  std::uintptr_t value = 0;
  try {
    std::lock_guard lock(s.mutex);
    const std::uint64_t serial = s.last_serial + 1;
    value = static_cast<std::uintptr_t>(((serial << kShardBits) | index) << kLowBits);
    s.live.emplace(value, object);
    s.last_serial = serial;
  } catch (const std::bad_alloc &) {
    object->release();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return reinterpret_cast<HANDLE>(value);
}

Ref<Object> lookup(HANDLE handle) {
  Shard *s = shard_of(handle);
  if (s == nullptr) return {};
  std::lock_guard lock(s->mutex);
  const auto it = s->live.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == s->live.end()) return {};
  // While it is in the table the handle's reference keeps the object alive.
  it->second->add_ref();
  return Ref<Object>::adopt(it->second);
}

bool close(HANDLE handle) {
  Shard *s = shard_of(handle);
  if (s == nullptr) return false;
  Object *object = nullptr;
  {
    std::lock_guard lock(s->mutex);
    const auto it = s->live.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == s->live.end()) return false;
    object = it->second;
    s->live.erase(it);
  }
  object->release();
  return true;
}

}  // namespace hostkit::platform::sync
