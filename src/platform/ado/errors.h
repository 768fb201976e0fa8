#pragma once
// Raising COM errors with a description, as the ADO objects and their providers report them.
#include <string>
#include <string_view>

#include <hostkit/ado.h>

namespace hostkit::platform::ado {

// The HRESULT of one of ADO's own error numbers (0x800A0000 | number).
constexpr HRESULT ado_error(ErrorValueEnum number) { return static_cast<HRESULT>(0x800A0000u | static_cast<unsigned>(number)); }

// Throws _com_error(result) carrying the description and source through an IErrorInfo.
[[noreturn]] void raise(HRESULT result, std::wstring_view description, std::wstring_view source = L"ADODB");
// ADO's own errors, with ADO's texts.
[[noreturn]] void raise_ado(ErrorValueEnum number);

// The description with every "Password=" / "PWD=" value (up to the next ';') and every
// occurrence of the given secret replaced by "***", so that no password leaves through an error
// text. Secrets shorter than 3 characters are only removed as keyword values.
std::wstring scrub_secrets(std::wstring text, std::wstring_view secret);

}  // namespace hostkit::platform::ado
