#pragma once
// The text form of a double used by CPubFuncString::DoubleToString (rule in hostkit/text.h).
#include <string>

namespace hostkit::text {

std::wstring shortest_double_text(double value);

}  // namespace hostkit::text
