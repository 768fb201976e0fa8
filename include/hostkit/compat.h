#pragma once
// The Windows and framework types that the exported interface is written in.
#include <hostkit/compat/types.h>
#include <hostkit/compat/errors.h>
