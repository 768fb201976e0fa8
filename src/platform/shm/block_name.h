#pragma once
// The shared-memory object that stands for a block name.
#include <optional>
#include <string>

namespace hostkit::platform::shm {

struct Target {
  std::string file;     // the object's name in the shared-memory folder
  bool global = false;  // a "Global\" name: an object of root is accepted as well as one's own
};

// "hostkit.u<uid>.<name>" for a name without prefix or with "Local\" (the prefix in any case),
// "hostkit.global.<name>" for "Global\", the name escaped (case kept) or, when the object name
// would pass 255 bytes, a digest. nullopt with the last error ERROR_INVALID_NAME (empty, null)
// or ERROR_PATH_NOT_FOUND (another prefix, or a "\" inside the name).
std::optional<Target> target_for(const wchar_t *name);

}  // namespace hostkit::platform::shm
