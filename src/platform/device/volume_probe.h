#pragma once
// The UUID of the file system on a block device node, read from its super block with libblkid
// (needs read access to the node). Empty when there is none or it cannot be read.
#include <string>

namespace hostkit::platform::device {

std::string probe_volume_uuid(const std::string &device_node);

}  // namespace hostkit::platform::device
