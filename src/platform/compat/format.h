#pragma once
// The formatter is part of the exported interface (CString::Format goes through it); internal
// code keeps including it from here.
#include <hostkit/compat/format.h>
