// hostkit xml report: the XML report of rows read from standard input.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include <hostkit/ui.h>

#include "command.h"
#include "text_io.h"
#include "tsv_rows.h"

namespace hostkit::cli {
namespace {

// Counts the data columns only; the list built below has five, 0 to 4, because column 0 holds the
// row number.
constexpr std::size_t kColumns = 4;

int run_xml(Args &args) {
  const std::vector<std::string> a = args.positional();
  if (a.empty() || a[0] != "report") throw UsageError("which xml operation?");
  // Six items in all: "report", the output file and four names.
  if (a.size() != 2 + kColumns) throw UsageError("xml report takes the output file and four element names");
  CStringArray names;
  names.Add(L"");  // entry 0 is not used: column 0 is not exported
  // a[2] to a[5] land in entries 1 to 4, so a name has the same index as its list column.
  for (std::size_t i = 2; i < a.size(); ++i) names.Add(wide_arg(a[i]));

  // Takes in the whole of standard input, so nothing is built until it ends.
  const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const auto rows = parse_tsv_rows(input);
  CListCtrl list;
  for (std::size_t c = 0; c <= kColumns; ++c) list.InsertColumn(static_cast<int>(c), names.GetAt(static_cast<INT_PTR>(c)));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // A row that is too long ends the command before the output file is asked for. A shorter row
    // is accepted, and its remaining cells are not set.
    if (rows[r].size() > kColumns) {
      std::fprintf(stderr, "hostkit xml: row %zu has %zu fields; a report row has at most %zu\n", r + 1, rows[r].size(),
                   kColumns);
      return kFailure;
    }
    // The row must exist before SetItemText can fill it. Its own text is the number counted from
    // 1, and field c goes one column to the right, so the first field falls under NAME1.
    list.InsertItem(static_cast<int>(r), std::to_wstring(r + 1).c_str());
    for (std::size_t c = 0; c < rows[r].size(); ++c) list.SetItemText(static_cast<int>(r), static_cast<int>(c + 1), wide_arg(rows[r][c]));
  }
  CXMLParse report;
  if (report.SaveXMLAs(wide_arg(a[1]), list, names) != 1) {
    std::fprintf(stderr, "hostkit xml: could not write %s (an element name that is not an XML name, or the file)\n",
                 a[1].c_str());
    return kFailure;
  }
  std::printf("%zu row(s) written to %s\n", rows.size(), a[1].c_str());
  return kSuccess;
}

HOSTKIT_COMMAND("xml", "write the XML report of tab-separated rows",
                "  hostkit xml report OUT.xml NAME1 NAME2 NAME3 NAME4 < rows.tsv", run_xml);

}  // namespace
}  // namespace hostkit::cli
