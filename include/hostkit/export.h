#pragma once
// Symbols of the exported interface. The library is built with hidden visibility, so everything a
// host program may call carries HOSTKIT_API.
#define HOSTKIT_API __attribute__((visibility("default")))
