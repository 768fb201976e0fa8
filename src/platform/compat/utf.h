#pragma once
// The UTF codec is part of the exported interface (CString converts through it); internal code
// keeps including it from here.
#include <hostkit/compat/utf.h>
