// The report's readers and writer of outside text: the tab-separated rows that `hostkit xml
// report` reads (checked against a plain line-and-tab split); the document writer fed with
// arbitrary cell texts and names (libxml2 must read every document it writes for valid names, and
// give back each cell's text as XML 1.0 can hold it; the writer's own reader must read it back to
// the document that libxml2 sees); and that reader fed with arbitrary text (whatever it reads,
// libxml2 reads too, to the same elements and texts; whatever it refuses, it says why in one of
// its own forms).
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <hostkit/compat/utf.h>

#include "support/fuzz_input.h"
#include "tsv_rows.h"
#include "ui/xml_document.h"

namespace {

std::vector<std::vector<std::string>> model_rows(const std::string &text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> fields(1);
    for (char c : line) {
      if (c == '\t') {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    rows.push_back(fields);
  }
  return rows;
}

// What a reader gets back for a cell: characters outside XML 1.0's Char production are U+FFFD,
// and line ends are normalised to LF.
std::wstring as_read_back(const std::wstring &text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const wchar_t c = text[i];
    const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    if (c == 0xD) {
      out += L'\n';
      if (i + 1 < text.size() && text[i + 1] == 0xA) ++i;
    } else {
      out += allowed ? c : L'\xFFFD';
    }
  }
  return out;
}

void no_messages(void *, const char *, ...) {}

xmlDocPtr libxml2_read(const std::string &bytes) {
  xmlSetGenericErrorFunc(nullptr, no_messages);
  return xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "report.xml", nullptr,
                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

// The elements in document order: their names, and for those without element children their text.
void libxml2_elements(xmlNodePtr node, std::vector<std::pair<std::wstring, std::wstring>> &out) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    bool leaf = true;
    for (xmlNodePtr c = node->children; c != nullptr; c = c->next) leaf = leaf && c->type != XML_ELEMENT_NODE;
    std::wstring text;
    if (leaf) {
      xmlChar *content = xmlNodeGetContent(node);
      text = hostkit::compat::from_utf8(reinterpret_cast<const char *>(content));
      xmlFree(content);
    }
    out.emplace_back(hostkit::compat::from_utf8(reinterpret_cast<const char *>(node->name)), text);
    libxml2_elements(node->children, out);
  }
}

bool known_status(const std::string &s) {
  auto starts = [&](const char *p) { return s.rfind(p, 0) == 0; };
  return s == "No root element" || s == "Root element has sibling" || s == "Empty document" ||
         starts("No start tag for end tag '") || starts("End tag '") || starts("Element '") || starts("Incorrect ") ||
         (starts("Comment at offset ") && s.size() > 13 && s.compare(s.size() - 13, 13, " unterminated") == 0);
}

// Arbitrary text given to the document's reader.
void read_any(const std::wstring &text) {
  hostkit::ui::XmlDocument doc;
  if (!doc.SetDoc(text)) {
    FUZZ_CHECK(known_status(doc.status()));
    FUZZ_CHECK(doc.GetDoc().empty() || doc.GetDoc() == text);
    return;
  }
  FUZZ_CHECK(doc.status().empty());
  xmlDocPtr parsed = libxml2_read(hostkit::compat::to_utf8(text));
  FUZZ_CHECK(parsed != nullptr);
  std::vector<std::pair<std::wstring, std::wstring>> want;
  libxml2_elements(xmlDocGetRootElement(parsed), want);
  xmlFreeDoc(parsed);
  // What it read, written again, is read by libxml2 as the same elements, and by itself as the
  // same document.
  const std::wstring written = doc.GetDoc();
  xmlDocPtr again = libxml2_read(hostkit::compat::to_utf8(written));
  FUZZ_CHECK(again != nullptr);
  std::vector<std::pair<std::wstring, std::wstring>> got;
  libxml2_elements(xmlDocGetRootElement(again), got);
  xmlFreeDoc(again);
  FUZZ_CHECK(got.size() == want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    FUZZ_CHECK(got[i].first == want[i].first);
    // A referenced CR is written as a raw CR, which readers take as a line end.
    FUZZ_CHECK(got[i].second == as_read_back(want[i].second));
  }
  // Read again it stays put: a written document reads back to itself once its referenced CRs
  // have become line ends.
  hostkit::ui::XmlDocument reread;
  FUZZ_CHECK(reread.SetDoc(written));
  const std::wstring settled = reread.GetDoc();
  hostkit::ui::XmlDocument third;
  FUZZ_CHECK(third.SetDoc(settled));
  FUZZ_CHECK(third.GetDoc() == settled);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  hostkit::fuzz::Input in(data, size);
  const std::uint8_t mode = in.byte();
  if ((mode & 1) != 0) {
    const std::string text = in.rest();
    FUZZ_CHECK(hostkit::cli::parse_tsv_rows(text) == model_rows(text));
    return 0;
  }
  if ((mode & 2) != 0) {
    read_any(hostkit::compat::from_utf8(in.rest()));
    return 0;
  }
  std::vector<std::wstring> names;
  for (int i = 0; i < 2; ++i) names.push_back(in.boolean() ? in.wide_text(8) : (i == 0 ? L"Cell" : L"Other"));
  std::vector<std::wstring> cells;
  while (!in.empty() && cells.size() < 8) cells.push_back(in.wide_text(48));

  hostkit::ui::XmlDocument doc;
  doc.SetDoc(L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n");
  doc.AddElem(L"LogInfoTable");
  doc.IntoElem();
  doc.AddElem(L"LogInfo");
  bool all_added = true;
  for (std::size_t i = 0; i < cells.size(); ++i) all_added = doc.AddChildElem(names[i % 2], cells[i]) && all_added;
  FUZZ_CHECK(all_added == (cells.empty() || (hostkit::ui::is_xml_name(names[0]) &&
                                             (cells.size() < 2 || hostkit::ui::is_xml_name(names[1])))));
  if (!all_added) return 0;

  const std::string bytes = hostkit::compat::to_utf8(doc.GetDoc());
  xmlDocPtr parsed = libxml2_read(bytes);
  FUZZ_CHECK(parsed != nullptr);
  xmlNodePtr row = xmlDocGetRootElement(parsed)->children;
  while (row != nullptr && row->type != XML_ELEMENT_NODE) row = row->next;
  FUZZ_CHECK(cells.empty() || row != nullptr);
  std::size_t index = 0;
  for (xmlNodePtr cell = row != nullptr ? row->children : nullptr; cell != nullptr; cell = cell->next) {
    if (cell->type != XML_ELEMENT_NODE) continue;
    FUZZ_CHECK(index < cells.size());
    FUZZ_CHECK(hostkit::compat::from_utf8(reinterpret_cast<const char *>(cell->name)) == names[index % 2]);
    xmlChar *text = xmlNodeGetContent(cell);
    FUZZ_CHECK(hostkit::compat::from_utf8(reinterpret_cast<const char *>(text)) == as_read_back(cells[index]));
    xmlFree(text);
    ++index;
  }
  FUZZ_CHECK(index == cells.size());
  xmlFreeDoc(parsed);
  // The writer's own reader reads what it wrote as libxml2 does.
  read_any(doc.GetDoc());
  return 0;
}
