// The Windows command-line split on arbitrary text, checked against its inverse: quoting every
// argument it finds and splitting again gives the same arguments, and splitting a line built by
// quoting arbitrary arguments gives those arguments back.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process/command_line.h"
#include "support/fuzz_input.h"

using namespace hostkit::platform::process;

namespace {

std::wstring join_quoted(const std::vector<std::wstring> &arguments) {
  std::wstring line;
  for (const auto &a : arguments) line += quote_argument(a) + L" ";
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  hostkit::fuzz::Input in(data, size);
  if (in.boolean()) {
    // Arbitrary arguments survive quoting and splitting.
    std::vector<std::wstring> arguments;
    while (!in.empty() && arguments.size() < 16) arguments.push_back(in.wide_text(64));
    FUZZ_CHECK(split_arguments(join_quoted(arguments)) == arguments);
    return 0;
  }
  const std::wstring line = in.wide_text(512);
  const auto arguments = split_arguments(line);
  FUZZ_CHECK(split_arguments(join_quoted(arguments)) == arguments);
  const auto items = split_command_line(line);
  // The program name only groups quotes, so none is left in it.
  if (!items.empty()) FUZZ_CHECK(items[0].find(L'"') == std::wstring::npos);
  return 0;
}
