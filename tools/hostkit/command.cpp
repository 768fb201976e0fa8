/*
 * Keeps the registries of sub-commands and tour steps, and takes a sub-command's arguments apart.
 * Registrar objects fill the registries during static initialisation, and each insertion sorts
 * again, so readers find them in order. Args works by removal: flag() and option() erase what they
 * recognise, and positional() then returns the rest, so it has to come last.
 */
#include "command.h"

#include <algorithm>

namespace hostkit::cli {
namespace {
// A function-local static is built on first use, so registrars in other source files can run in
// whatever order and still find a live list.
std::vector<Command> &command_list() {
  static std::vector<Command> list;
  return list;
}
std::vector<TourStep> &tour_list() {
  static std::vector<TourStep> list;
  return list;
}
}  // namespace

// Options are looked for only before a "--"; what follows it is positional.
std::vector<std::string>::iterator Args::options_end() { return std::find(items_.begin(), items_.end(), "--"); }

bool Args::flag(std::string_view name) {
  const auto end = options_end();
  auto it = std::find(items_.begin(), end, name);
  // Also true when the name stands only after a "--". One call removes one occurrence.
  if (it == end) return false;
  items_.erase(it);
  return true;
}

std::optional<std::string> Args::option(std::string_view name) {
  const auto end = options_end();
  for (auto it = items_.begin(); it != end; ++it) {
    if (*it == name) {
      if (it + 1 == items_.end()) throw UsageError(std::string(name) + " needs a value");
      std::string value = *(it + 1);
      items_.erase(it, it + 2);
      return value;
    }
    // The character after the name must be '=', so --started is not taken for --start. --start=
    // yields an empty value, not an error.
    if (it->size() > name.size() && it->compare(0, name.size(), name) == 0 && (*it)[name.size()] == '=') {
      std::string value = it->substr(name.size() + 1);
      items_.erase(it);
      return value;
    }
  }
  return std::nullopt;
}

std::vector<std::string> Args::positional() {
  const auto end = options_end();
  for (auto it = items_.begin(); it != end; ++it) {
    // A single dash, as in -5, passes as positional.
    if (it->size() > 2 && it->compare(0, 2, "--") == 0) throw UsageError("unknown option " + *it);
  }
  // Removes only the first "--". A second call would then check the arguments behind it as
  // options.
  if (end != items_.end()) items_.erase(end);
  return items_;
}

void register_command(const Command &command) {
  auto &list = command_list();
  list.push_back(command);
  std::sort(list.begin(), list.end(),
            [](const Command &a, const Command &b) { return std::string_view(a.name) < b.name; });
}

const std::vector<Command> &commands() { return command_list(); }

const Command *find_command(std::string_view name) {
  for (const auto &c : command_list())
    if (name == c.name) return &c;
  return nullptr;
}

void register_tour_step(const TourStep &step) {
  auto &list = tour_list();
  list.push_back(step);
  // Stable, so steps with equal order keep the order in which they were registered.
  std::stable_sort(list.begin(), list.end(), [](const TourStep &a, const TourStep &b) { return a.order < b.order; });
}

const std::vector<TourStep> &tour_steps() { return tour_list(); }

}  // namespace hostkit::cli
