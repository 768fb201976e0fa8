#include "ui/xml_document.h"

#include <cerrno>
#include <cstring>

#include <hostkit/compat/utf.h>

#include "platform/files/replace.h"

namespace hostkit::ui {
namespace {

bool name_start(wchar_t c) {
  return c == L':' || c == L'_' || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool name_char(wchar_t c) {
  return name_start(c) || c == L'-' || c == L'.' || (c >= L'0' && c <= L'9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool xml_char(wchar_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

bool is_xml_name(std::wstring_view name) {
  if (name.empty() || !name_start(name[0])) return false;
  for (wchar_t c : name) {
    if (!name_char(c)) return false;
  }
  // Namespace-aware readers take a colon only as the one mark between a prefix and a local name,
  // each a name of its own: they refuse "a:b:3" (libxml2 the whole document).
  const std::size_t colon = name.find(L':');
  if (colon == std::wstring_view::npos) return true;
  return colon > 0 && colon + 1 < name.size() && name.find(L':', colon + 1) == std::wstring_view::npos &&
         name_start(name[colon + 1]);
}

std::wstring escape_xml_text(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    switch (c) {
      case L'<': out += L"&lt;"; break;
      case L'&': out += L"&amp;"; break;
      case L'>': out += L"&gt;"; break;
      default: out += xml_char(c) ? c : L'\xFFFD';
    }
  }
  return out;
}

void XmlDocument::SetDoc(std::wstring prologue) {
  prologue_ = std::move(prologue);
  nodes_.clear();
  roots_.clear();
  parent_ = -1;
  current_ = -1;
}

bool XmlDocument::AddElem(std::wstring_view name, std::wstring_view text) {
  if (!is_xml_name(name)) return false;
  if (parent_ == -1 && !roots_.empty()) return false;  // one root element
  const int index = static_cast<int>(nodes_.size());
  nodes_.push_back(Node{std::wstring(name), std::wstring(text), parent_, {}});
  std::vector<int> &level = parent_ == -1 ? roots_ : nodes_[static_cast<std::size_t>(parent_)].children;
  auto at = level.end();
  for (auto it = level.begin(); it != level.end(); ++it) {
    if (*it == current_) {
      at = it + 1;
      break;
    }
  }
  level.insert(at, index);
  current_ = index;
  return true;
}

bool XmlDocument::AddChildElem(std::wstring_view name, std::wstring_view text) {
  if (current_ == -1 || !is_xml_name(name)) return false;
  const int index = static_cast<int>(nodes_.size());
  nodes_.push_back(Node{std::wstring(name), std::wstring(text), current_, {}});
  nodes_[static_cast<std::size_t>(current_)].children.push_back(index);
  return true;
}

bool XmlDocument::IntoElem() {
  if (current_ == -1) return false;
  parent_ = current_;
  const auto &children = nodes_[static_cast<std::size_t>(parent_)].children;
  current_ = children.empty() ? -1 : children.back();
  return true;
}

bool XmlDocument::OutOfElem() {
  if (parent_ == -1) return false;
  current_ = parent_;
  parent_ = nodes_[static_cast<std::size_t>(parent_)].parent;
  return true;
}

void XmlDocument::write(int index, std::wstring &out) const {
  const Node &node = nodes_[static_cast<std::size_t>(index)];
  out += L"<" + node.name;
  if (node.children.empty() && node.text.empty()) {
    out += L"/>\r\n";
    return;
  }
  out += L">" + escape_xml_text(node.text);
  if (!node.children.empty()) {
    out += L"\r\n";
    for (int child : node.children) write(child, out);
  }
  out += L"</" + node.name + L">\r\n";
}

std::wstring XmlDocument::GetDoc() const {
  std::wstring out = prologue_;
  for (int root : roots_) write(root, out);
  return out;
}

bool XmlDocument::Save(const std::string &path, std::string &status) const {
  const std::wstring doc = GetDoc();
  const std::string bytes = compat::to_utf8(doc);
  if (!platform::files::replace_file_content(path, bytes)) {
    status = std::strerror(errno);
    return false;
  }
  status = std::to_string(doc.size()) + " wide chars to " + std::to_string(bytes.size()) + " bytes";
  return true;
}

}  // namespace hostkit::ui
