// Fuzz target: the .reg parser. Whatever it accepts must survive a round trip: the tree of the
// first key, written out and parsed again, gives the same tree (the writer is the model of the
// format); and nothing it accepts names a key outside the four roots.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/compat/case_fold.h"
#include "platform/registry/reg_file.h"
#include "platform/registry/roots.h"
#include "support/fuzz_input.h"

namespace reg = hostkit::platform::registry;

namespace {

bool same(const reg::Tree &a, const reg::Tree &b) {
  if (a.values.size() != b.values.size() || a.sub_keys.size() != b.sub_keys.size()) return false;
  for (std::size_t i = 0; i < a.values.size(); ++i)
    if (a.values[i].name != b.values[i].name || a.values[i].type != b.values[i].type || a.values[i].data != b.values[i].data)
      return false;
  for (std::size_t i = 0; i < a.sub_keys.size(); ++i)
    if (a.sub_keys[i].name != b.sub_keys[i].name || !same(a.sub_keys[i], b.sub_keys[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  std::string error;
  auto entries = reg::parse_reg(bytes, &error);
  if (!entries) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  for (const auto &e : *entries) {
    FUZZ_CHECK(reg::is_predefined(e.root));
    for (const auto &part : e.path) FUZZ_CHECK(!part.empty() && part.find(L'\\') == std::wstring::npos);
  }
  auto tree = reg::tree_of_first_key(*entries, &error);
  if (!tree) return 0;
  // Names that differ only in case are one key or value in the store; the round trip keeps the
  // first spelling, so compare a tree written from the store's point of view.
  std::wstring top = reg::root_name((*entries)[0].root);
  for (const auto &part : (*entries)[0].path) top += L"\\" + part;
  const std::optional<std::string> written = reg::write_reg(top, *tree);
  FUZZ_CHECK(written.has_value());  // the parser accepts no name that the writer cannot carry
  auto again = reg::parse_reg(*written, &error);
  FUZZ_CHECK(again.has_value());
  auto tree2 = reg::tree_of_first_key(*again, &error);
  FUZZ_CHECK(tree2.has_value());
  FUZZ_CHECK(same(*tree, *tree2));
  FUZZ_CHECK(reg::write_reg(top, *tree2) == *written);
  return 0;
}
