// TEMPORARY until the process seam lands.
#include "platform/net/link_command.h"
namespace hostkit::platform::net {
std::string link_program() { return {}; }
CommandOutput run_link_command(std::size_t) { return {}; }
}
