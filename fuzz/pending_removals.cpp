// Fuzz target: the records of removals at the next restart, as read back from the state file.
//
// The model cuts the bytes at every NUL into fields and pairs them (boot id, path); an odd field
// or text after the last NUL is a cut record and left out. The parser must give the same records,
// and writing them again must give back exactly the bytes they were read from.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/pending_removals.h"
#include "support/fuzz_input.h"

namespace pf = hostkit::platform::files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  std::vector<std::string> fields;
  std::size_t complete = 0;  // bytes up to the last NUL
  std::string field;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\0') {
      field.push_back(bytes[i]);
      continue;
    }
    fields.push_back(field);
    field.clear();
    if (fields.size() % 2 == 0) complete = i + 1;
  }
  const std::vector<pf::PendingRemoval> records = pf::parse_pending_removals(bytes);
  FUZZ_CHECK(records.size() == fields.size() / 2);
  std::string again;
  for (std::size_t k = 0; k < records.size(); ++k) {
    FUZZ_CHECK(records[k].boot == fields[2 * k]);
    FUZZ_CHECK(records[k].path == fields[2 * k + 1]);
    again += pf::pending_removal_record(records[k]);
  }
  FUZZ_CHECK(again == bytes.substr(0, complete));
  return 0;
}
