#pragma once
// Other X clients for the clipboard tests: one reads CLIPBOARD as UTF-8 text, one owns it.
#include <atomic>
#include <optional>
#include <string>

namespace hostkit::test {

// Reads CLIPBOARD (bounded wait); `finished` is set when done. nullopt when nothing came.
std::optional<std::string> ReadClipboardAsAnotherClient(const std::string &display, std::atomic<bool> &finished);
// Owns CLIPBOARD with `text` (`owned` says when) and answers requests until `stop`.
void OwnClipboardAsAnotherClient(const std::string &display, const std::string &text, std::atomic<bool> &owned,
                                 std::atomic<bool> &stop);

}  // namespace hostkit::test
