#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_set>

#include <hostkit/compat/errors.h>

#include "platform/sync/object.h"

namespace hostkit::platform::sync {
namespace {

// The table is split into shards, each with its own lock, so that threads working on different
// objects rarely meet on the same lock. A lookup is one short critical section on one shard.
constexpr unsigned kShardBits = 6;
constexpr std::size_t kShards = std::size_t{1} << kShardBits;

struct alignas(64) Shard {
  std::mutex mutex;
  std::unordered_set<Object *> live;
};

Shard &shard_for(const void *p) {
  // Never destroyed: handles may still be closed by threads that outlive static destruction.
  static Shard *const shards = new Shard[kShards];
  // Fibonacci hashing mixes every address bit into the shard number: objects made by different
  // threads often sit at the same offset in their own malloc arenas and differ only in high bits.
  const auto v = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
  return shards[(v * 0x9E3779B97F4A7C15ull) >> (64 - kShardBits)];
}

}  // namespace

HANDLE publish(Object *object) {
  Shard &s = shard_for(object);
  try {
    std::lock_guard lock(s.mutex);
    s.live.insert(object);
  } catch (const std::bad_alloc &) {
    object->release();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return static_cast<HANDLE>(object);
}

Ref<Object> lookup(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return {};
  auto *candidate = static_cast<Object *>(handle);
  Shard &s = shard_for(candidate);
  std::lock_guard lock(s.mutex);
  if (s.live.find(candidate) == s.live.end()) return {};
  // While it is in the table the handle's reference keeps the object alive.
  candidate->add_ref();
  return Ref<Object>::adopt(candidate);
}

bool close(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  auto *candidate = static_cast<Object *>(handle);
  Shard &s = shard_for(candidate);
  {
    std::lock_guard lock(s.mutex);
    if (s.live.erase(candidate) == 0) return false;
  }
  candidate->release();
  return true;
}

}  // namespace hostkit::platform::sync
