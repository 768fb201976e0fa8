/*
 * Keeps an XML document as a flat list of nodes that refer to each other by index, and turns it
 * from text to nodes and back. SetDoc runs Reader over the text, then moves its elements into
 * nodes_ in the same order, so the indices hold without translation. The add and move calls work
 * on a cursor made of parent_ and current_: entering an element is what makes later additions its
 * children. GetDoc writes the kept prologue and then the tree recursively, and Save encodes that
 * result as UTF-8. The reading rules and the written shape depend on each other, above all in how
 * line ends after a start tag are treated.
 */
#include "ui/xml_document.h"

#include <cerrno>
#include <cstring>

#include <hostkit/compat/utf.h>

#include "platform/files/replace.h"

namespace hostkit::ui {
namespace {

// The last range lies above 0xFFFF and can match only because wchar_t is 32 bits wide on Linux,
// where one character is one unit.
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

// Lone surrogates (0xD800 to 0xDFFF) fall between the ranges and are refused, as are control
// characters other than tab, LF and CR.
bool xml_char(wchar_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Counts elements that are open at once: the 257th nested start tag is refused, while a
// self-closing element at that depth still passes because it is never opened. For documents that
// were read, this also bounds the recursion of write().
constexpr std::size_t kMostLevels = 256;
// Holds no line end; misc() steps over the one that follows, so it still ends up in the prologue.
constexpr std::wstring_view kDeclarationLine = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>";

bool xml_space(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

std::string narrow(std::wstring_view text) { return compat::to_utf8(std::wstring(text)); }

// Reads a document in the writer's own terms: the prologue (the declaration line, comments and
// white space), then one root element whose elements hold text or elements (white space between
// elements is layout), then comments and white space. Attributes, processing instructions other
// than the declaration, CDATA, document types and mixed content are not read: the documents this
// writer produces have none of them.
class Reader {
 public:
  // Keeps only a view, so the caller's text must outlive the reader.
  explicit Reader(std::wstring_view text) : t_(text) {}

  struct Element {
    std::wstring name;
    std::wstring text;
    // Indices into elements_, not pointers, because the vector may move its storage while it
    // grows; -1 marks the root.
    int parent = -1;
    std::vector<int> children;
  };

  // The document's elements in the order they start; false with status() saying why.
  bool read(std::size_t &root_offset) {
    // Only this exact spelling at offset 0 is taken. Any other declaration stops below at "<?" as
    // incorrect markup.
    if (starts(kDeclarationLine)) i_ = kDeclarationLine.size();
    if (!misc()) return false;
    // Set before the root is parsed, so it marks where the prologue ends: after the declaration,
    // comments and white space.
    root_offset = i_;
    if (i_ == t_.size()) {
      // The whole text is looked at, not just the rest: a lone declaration gives "No root
      // element", while nothing but white space gives "Empty document". SetDoc compares these
      // exact words, so they must change together.
      bool blank = true;
      for (wchar_t c : t_) blank = blank && xml_space(c);
      return fail(blank ? "Empty document" : "No root element");
    }
    // root() relies on this check: its first pass must find a start tag, or its stack would be
    // empty when it asks for the top.
    if (!starts(L"<") || i_ + 1 >= t_.size() || !name_start(t_[i_ + 1])) {
      return fail(starts(L"<") ? "Incorrect markup" + at(i_) : "Incorrect text" + at(i_));
    }
    if (!root()) return false;
    if (!misc()) return false;
    if (i_ == t_.size()) return true;
    // Something is left after the root. The order of the tests picks the message: a stray end tag,
    // then a second root, then anything else.
    if (starts(L"</")) {
      const std::size_t offset = i_;
      i_ += 2;
      return fail("No start tag for end tag '" + narrow(name()) + "'" + at(offset));
    }
    if (starts(L"<") && i_ + 1 < t_.size() && name_start(t_[i_ + 1])) return fail("Root element has sibling");
    return fail("Incorrect text" + at(i_));
  }

  const std::string &status() const { return status_; }
  std::vector<Element> &elements() { return elements_; }

 private:
  struct Open {
    int element;
    std::size_t offset;
    bool had_child = false;
    bool cut_layout = false;  // the text before the first child ended in the writer's CR LF
  };

  // substr cuts at the end of the text, so a short rest just compares unequal. It throws if i_ is
  // past the end, so each step forward must stop at t_.size() at the latest.
  bool starts(std::wstring_view s) const { return t_.substr(i_, s.size()) == s; }
  static std::string at(std::size_t offset) { return " at offset " + std::to_string(offset); }
  bool fail(std::string why) {
    status_ = std::move(why);
    return false;
  }

  // White space and comments.
  bool misc() {
    for (;;) {
      while (i_ < t_.size() && xml_space(t_[i_])) ++i_;
      if (!starts(L"<!--")) return true;
      if (!comment()) return false;
    }
  }

  bool comment() {
    const std::size_t offset = i_;
    // The search starts behind the four characters of "<!--", so "<!-->" does not count its own
    // dashes as the end.
    const std::size_t end = t_.find(L"--", i_ + 4);
    if (end == std::wstring_view::npos) return fail("Comment" + at(offset) + " unterminated");
    // The first "--" must belong to "-->". In "<!--a--->" it is found at 5, and the character at 7
    // is "-" and not ">", so the comment is refused.
    if (end + 2 >= t_.size() || t_[end + 2] != L'>') return fail("Incorrect comment" + at(offset));
    for (std::size_t k = i_ + 4; k < end; ++k) {
      if (!xml_char(t_[k])) return fail("Incorrect comment" + at(offset));
    }
    if (end > i_ + 4 && t_[end - 1] == L'-') return fail("Incorrect comment" + at(offset));
    i_ = end + 3;
    return true;
  }

  // Returns an empty view, without moving, when no name starts here; callers take that as an
  // error. The colon rule of is_xml_name is not applied, so reading accepts "a:b:c" where AddElem
  // refuses it.
  std::wstring_view name() {
    const std::size_t start = i_;
    if (i_ < t_.size() && name_start(t_[i_])) {
      ++i_;
      while (i_ < t_.size() && name_char(t_[i_])) ++i_;
    }
    return t_.substr(start, i_ - start);
  }

  // One text run into `out`: the predefined entities and character references are decoded, line
  // ends become LF; a raw ">" is refused (the writer always escapes it, and "]]>" may not stand
  // in text).
  bool text(std::wstring &out) {
    while (i_ < t_.size() && t_[i_] != L'<') {
      const wchar_t c = t_[i_];
      if (c == L'&') {
        const std::size_t offset = i_;
        const std::size_t end = t_.find(L';', i_);
        // The limit keeps a stray "&" from pairing with a distant ";". The longest reference
        // taken, such as "&#x0010FFFF;", has its ";" 11 places on and fits.
        if (end == std::wstring_view::npos || end - i_ > 12) return fail("Incorrect entity" + at(offset));
        const std::wstring_view entity = t_.substr(i_ + 1, end - i_ - 1);
        wchar_t decoded = 0;
        if (entity == L"lt") decoded = L'<';
        else if (entity == L"gt") decoded = L'>';
        else if (entity == L"amp") decoded = L'&';
        else if (entity == L"quot") decoded = L'"';
        else if (entity == L"apos") decoded = L'\'';
        else if (!character_reference(entity, decoded)) return fail("Incorrect entity" + at(offset));
        // Decoded characters skip the line end handling below: "&#13;" stays a CR, while a raw CR
        // becomes LF.
        out += decoded;
        i_ = end + 1;
        continue;
      }
      if (c == L'>' || !xml_char(c)) return fail("Incorrect text" + at(i_));
      // Line ends read as XML reads them: CR LF and a lone CR are LF.
      if (c == L'\r') {
        out += L'\n';
        i_ += i_ + 1 < t_.size() && t_[i_ + 1] == L'\n' ? 2 : 1;
        continue;
      }
      out += c;
      ++i_;
    }
    return true;
  }

  static bool character_reference(std::wstring_view entity, wchar_t &decoded) {
    if (entity.size() < 2 || entity[0] != L'#') return false;
    const bool hex = entity[1] == L'x';
    const std::wstring_view digits = entity.substr(hex ? 2 : 1);
    // Eight digits at most keep the sum within 32 bits, so it cannot wrap. For "#x41" the loop
    // gives 4 * 16 + 1 = 65, the letter A.
    if (digits.empty() || digits.size() > 8) return false;
    unsigned long value = 0;
    for (wchar_t d : digits) {
      int v = -1;
      if (d >= L'0' && d <= L'9') v = d - L'0';
      else if (hex && d >= L'a' && d <= L'f') v = d - L'a' + 10;
      else if (hex && d >= L'A' && d <= L'F') v = d - L'A' + 10;
      if (v < 0) return false;
      value = value * (hex ? 16 : 10) + static_cast<unsigned long>(v);
    }
    decoded = static_cast<wchar_t>(value);
    return value <= 0x10FFFF && xml_char(decoded);
  }

  // Walks the tree with an explicit stack of open elements instead of recursion. The stack is
  // empty only on the first pass, since closing the last element returns at once.
  bool root() {
    std::vector<Open> open;
    for (;;) {
      if (i_ == t_.size()) {
        const Open &top = open.back();
        return fail("Element '" + narrow(elements_[top.element].name) + "'" + at(top.offset) + " not ended");
      }
      // Must come before the plain "<" test, which would match end tags too.
      if (starts(L"</")) {
        const std::size_t offset = i_;
        i_ += 2;
        const std::wstring_view closing = name();
        while (i_ < t_.size() && xml_space(t_[i_])) ++i_;
        if (closing.empty() || !starts(L">")) return fail("Incorrect end tag" + at(offset));
        ++i_;
        const Open top = open.back();
        Element &element = elements_[top.element];
        if (closing != element.name) {
          return fail("End tag '" + narrow(closing) + "'" + at(offset) + " does not match start tag '" +
                      narrow(element.name) + "'" + at(top.offset));
        }
        open.pop_back();
        if (open.empty()) return true;
        continue;
      }
      if (starts(L"<")) {
        const std::size_t offset = i_;
        ++i_;
        const std::wstring_view opened = name();
        while (i_ < t_.size() && xml_space(t_[i_])) ++i_;
        // After the name and white space only "/>" or ">" may follow, which is why a tag with
        // attributes fails here.
        const bool empty = starts(L"/>");
        if (opened.empty() || (!empty && !starts(L">"))) {
          return fail((starts(L"!--") && opened.empty() ? "Incorrect comment" : "Incorrect start tag") + at(offset));
        }
        i_ += empty ? 2 : 1;
        // Elements are numbered as their start tags appear, so the root is 0 and a parent has a
        // lower index than its children.
        const int index = static_cast<int>(elements_.size());
        elements_.push_back(Element{std::wstring(opened), {}, open.empty() ? -1 : open.back().element, {}});
        if (!open.empty()) {
          Open &parent = open.back();
          // Taken only after push_back above, which may move the elements and leave an earlier
          // reference dangling.
          Element &p = elements_[parent.element];
          if (!parent.had_child) {
            // The writer ends the start tag line of an element with children with a line end.
            if (!p.text.empty() && p.text.back() == L'\n') p.text.pop_back();
            parent.had_child = true;
          }
          p.children.push_back(index);
        }
        if (empty) {
          if (open.empty()) return true;
        } else {
          // Deeper than any report, and than common readers take.
          if (open.size() == kMostLevels) return fail("Incorrect nesting" + at(offset));
          open.push_back(Open{index, offset});
        }
        continue;
      }
      Open &top = open.back();
      std::wstring run;
      // A misplaced character between children is reported at the start of its run, not at its own
      // place.
      const std::size_t offset = i_;
      if (!text(run)) return false;
      if (top.had_child) {
        // Between and after children only layout may stand.
        for (wchar_t c : run) {
          if (!xml_space(c)) return fail("Incorrect text" + at(offset));
        }
      } else {
        elements_[top.element].text += run;
      }
    }
  }

  std::wstring_view t_;
  std::size_t i_ = 0;
  std::string status_;
  std::vector<Element> elements_;
};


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
  // The tests run in this order so that name[colon + 1] is read only when it exists. "a:b" passes;
  // ":a", "a:" and "a:3" do not.
  return colon > 0 && colon + 1 < name.size() && name.find(L':', colon + 1) == std::wstring_view::npos &&
         name_start(name[colon + 1]);
}

// Works in one pass, so the "&" of an added entity is not escaped again. Quotes stay as they are,
// which suits element content but not attribute values.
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

bool XmlDocument::SetDoc(std::wstring text) {
  // The old document goes first, so a failed read does not bring it back.
  nodes_.clear();
  roots_.clear();
  parent_ = -1;
  current_ = -1;
  Reader reader(text);
  std::size_t root_offset = 0;
  const bool read = reader.read(root_offset);
  status_ = reader.status();
  if (!read) {
    // Only a prologue (the report's declaration line) is kept: elements are added after it.
    const bool prologue_only = status_ == "No root element" || status_ == "Empty document";
    prologue_ = prologue_only ? std::move(text) : std::wstring();
    return false;
  }
  prologue_ = text.substr(0, root_offset);
  for (Reader::Element &element : reader.elements()) {
    // nodes_ was cleared above, so each element lands at its old index and the parent and child
    // indices stay right.
    nodes_.push_back(Node{std::move(element.name), std::move(element.text), element.parent, std::move(element.children)});
  }
  roots_.push_back(0);
  current_ = 0;  // the root is the current element at the top level
  return true;
}

bool XmlDocument::AddElem(std::wstring_view name, std::wstring_view text) {
  if (!is_xml_name(name)) return false;
  if (parent_ == -1 && !roots_.empty()) return false;  // one root element
  const int index = static_cast<int>(nodes_.size());
  nodes_.push_back(Node{std::wstring(name), std::wstring(text), parent_, {}});
  // Looked up after push_back, since growing nodes_ may move the children vector this refers to.
  std::vector<int> &level = parent_ == -1 ? roots_ : nodes_[static_cast<std::size_t>(parent_)].children;
  auto at = level.end();
  // The new index goes right behind current_. When current_ is -1 nothing matches and it goes to
  // the end of the level.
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

// current_ stays where it is, so repeated calls give one element several children in call order,
// as the columns of a report row need.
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
  // The last child becomes current, so AddElem continues behind it. Without children there is no
  // current element, and AddChildElem and a further IntoElem fail until AddElem succeeds.
  current_ = children.empty() ? -1 : children.back();
  return true;
}

bool XmlDocument::OutOfElem() {
  if (parent_ == -1) return false;
  // Must come before the next line, which overwrites parent_ with the grandparent.
  current_ = parent_;
  parent_ = nodes_[static_cast<std::size_t>(parent_)].parent;
  return true;
}

// Names are written unescaped because they were checked when added or read; text is escaped here.
// An element with text "x" and an empty child b becomes "<a>x", "<b/>" and "</a>", each ended by
// CR LF.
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
    // Read straight after the failed call, as another library call in between could change errno.
    status = std::strerror(errno);
    return false;
  }
  // The two counts differ once the text leaves ASCII: "ü" is one wide char and two bytes.
  status = std::to_string(doc.size()) + " wide chars to " + std::to_string(bytes.size()) + " bytes";
  return true;
}

}  // namespace hostkit::ui
