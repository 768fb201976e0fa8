// The wait functions and CloseHandle over every waitable object.
#include <array>

#include <hostkit/compat/errors.h>
#include <hostkit/sync.h>

#include "platform/sync/waitable.h"

using namespace hostkit::platform::sync;

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  Ref<Object> object = lookup(handle);
  Waitable *w = object ? object->waitable() : nullptr;
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return w->wait(deadline_after(milliseconds)) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL wait_all_objects, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  const Deadline deadline = deadline_after(milliseconds);
  // The references keep every object alive for the wait, even if a handle is closed meanwhile.
  struct Held {
    std::array<Object *, MAXIMUM_WAIT_OBJECTS> refs;
    DWORD count = 0;
    ~Held() {
      for (DWORD i = 0; i < count; ++i) refs[i]->release();
    }
  } held;
  std::array<Waitable *, MAXIMUM_WAIT_OBJECTS> objects;
  for (DWORD i = 0; i < count; ++i) {
    Ref<Object> ref = lookup(handles[i]);
    objects[i] = ref ? ref->waitable() : nullptr;
    if (objects[i] == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    held.refs[held.count++] = ref.detach();
  }
  if (!wait_all_objects) return wait_any(objects.data(), count, deadline);
  // Waiting for all of a set that names one object twice is refused, as Win32 does.
  for (DWORD i = 0; i < count; ++i)
    for (DWORD j = i + 1; j < count; ++j)
      if (objects[i] == objects[j]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
      }
  return wait_all(objects.data(), count, deadline);
}

BOOL CloseHandle(HANDLE handle) {
  if (!close(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
