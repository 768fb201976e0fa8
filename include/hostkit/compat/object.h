#pragma once
// The root of the framework's class tree. Only its virtual destructor matters here: collections
// and exceptions are deleted through CObject pointers in host code.
#include <hostkit/compat/types.h>

class HOSTKIT_API CObject {
 public:
  CObject() = default;
  CObject(const CObject &) = default;
  CObject &operator=(const CObject &) = default;
  virtual ~CObject();
};
