#include <hostkit/compat/object.h>

// Out of line so that the class's type information lives in the library once.
CObject::~CObject() = default;
