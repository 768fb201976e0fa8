#pragma once
// The Windows and framework types that the exported interface is written in.
#include <hostkit/compat/types.h>
#include <hostkit/compat/errors.h>
#include <hostkit/compat/utf.h>
#include <hostkit/compat/format.h>
#include <hostkit/compat/crt.h>
#include <hostkit/compat/object.h>
#include <hostkit/compat/string.h>
#include <hostkit/compat/exceptions.h>
#include <hostkit/compat/array.h>
#include <hostkit/compat/geometry.h>
#include <hostkit/compat/datetime.h>
#include <hostkit/compat/memory.h>
#include <hostkit/compat/tchar.h>
