#pragma once
// Kernel-object stand-ins behind HANDLE values: a reference-counted base class, a small intrusive
// reference, and the handle table that turns a HANDLE back into a live object.
//
// A HANDLE is a value the table gives out once and never again (not the object's address), so a
// closed, stale or foreign value is refused with ERROR_INVALID_HANDLE, even after the allocator has
// given a new object the old one's memory, and is never dereferenced.
#include <atomic>
#include <utility>

#include <hostkit/compat/errors.h>
#include <hostkit/compat/types.h>

namespace hostkit::platform::sync {

class Waitable;

// Base of every object a HANDLE can name. Starts with one reference, which the handle owns once
// the object is published.
class Object {
 public:
  Object() = default;
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;
  virtual ~Object() = default;

  void add_ref() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void release() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  // The waitable side of the object, or null for objects that cannot be waited on.
  virtual Waitable *waitable() noexcept { return nullptr; }

 private:
  std::atomic<long> refs_{1};
};

// Owning reference to an Object (or a class derived from it).
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller already holds.
  static Ref adopt(T *p) noexcept {
    Ref r;
    r.p_ = p;
    return r;
  }
  Ref(const Ref &o) noexcept : p_(o.p_) {
    if (p_) p_->add_ref();
  }
  Ref(Ref &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref &operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() {
    if (p_) p_->release();
  }

  T *get() const noexcept { return p_; }
  T *operator->() const noexcept { return p_; }
  T &operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // Gives up ownership without releasing.
  T *detach() noexcept { return std::exchange(p_, nullptr); }

 private:
  T *p_ = nullptr;
};

// Enters an object into the handle table and returns its handle; the handle takes over the
// object's initial reference. Returns null (ERROR_NOT_ENOUGH_MEMORY) if the table cannot grow,
// releasing the object.
HANDLE publish(Object *object);
// The live object behind a handle with a reference for the caller, or null for a value that is not
// a live handle.
Ref<Object> lookup(HANDLE handle);
// The live object of type T behind a handle, or null with the last error ERROR_INVALID_HANDLE when
// the handle is invalid or of another type (an operation on the wrong kind is an invalid handle).
template <class T>
Ref<T> lookup_as(HANDLE handle) {
  Ref<Object> o = lookup(handle);
  if (T *t = dynamic_cast<T *>(o.get())) {
    o.detach();
    return Ref<T>::adopt(t);
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return {};
}
// Removes the handle from the table and drops its reference; false if it was not a live handle.
bool close(HANDLE handle);

}  // namespace hostkit::platform::sync
