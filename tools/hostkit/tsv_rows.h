#pragma once
// Rows of tab-separated text, as `hostkit xml report` reads them from standard input: one row a
// line (LF or CR LF), fields separated by tabs, no quoting; empty lines are no rows.
#include <string>
#include <string_view>
#include <vector>

namespace hostkit::cli {

inline std::vector<std::vector<std::string>> parse_tsv_rows(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    if (line.empty()) continue;
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', from);
      fields.emplace_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
      if (tab == std::string_view::npos) break;
      from = tab + 1;
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

}  // namespace hostkit::cli
