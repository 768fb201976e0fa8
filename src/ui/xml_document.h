#pragma once
// The small XML document writer behind CXMLParse: elements are added at a current position
// (enter an element, add elements or child elements with text, leave), and the document is
// written in one fixed shape: the declaration as given, CR LF after every element line, no
// indent, an element with children as start tag / children / end tag, one with text only on one
// line, an empty one self-closing; "<", "&" and ">" in text escaped; UTF-8 without a byte-order
// mark.
#include <string>
#include <vector>

namespace hostkit::ui {

// True for a name that the XML 1.0 Name production accepts and namespace-aware readers take too:
// at most one colon, between two non-empty names.
bool is_xml_name(std::wstring_view name);
// The text as element content: "<", "&", ">" escaped, characters XML 1.0 cannot hold as U+FFFD.
std::wstring escape_xml_text(std::wstring_view text);

class XmlDocument {
 public:
  // Reads `text` as the document: what stands before the root element (the declaration line,
  // comments, white space) is kept as it is, the root and its elements become the index, and the
  // root is the current element. Reads the documents this writer produces: elements without
  // attributes holding text or elements, the predefined entities and character references, line
  // ends read as XML reads them (LF), comments outside the root (those after it are not kept).
  // False, with status() saying why, for anything else; a text with no root element ("No root
  // element", "Empty document") is kept as the prologue of an empty document, any other leaves
  // the document empty.
  bool SetDoc(std::wstring text);
  // What the last SetDoc found ("" when the text was read).
  const std::string &status() const { return status_; }
  // Adds an element after the current one at the current level (or as the last child of the
  // current parent) and makes it current. False for a name that is not an XML name, or a second
  // root element.
  bool AddElem(std::wstring_view name, std::wstring_view text = {});
  // Adds a last child with text to the current element; false without a current element or for a
  // bad name.
  bool AddChildElem(std::wstring_view name, std::wstring_view text = {});
  // The current element becomes the parent; false without one.
  bool IntoElem();
  // Back to the parent's level; false at the top.
  bool OutOfElem();

  std::wstring GetDoc() const;
  // Writes the document as UTF-8 to `path` through a temporary file renamed into place, so an
  // earlier file stays whole when the write fails. `status` says what happened ("N wide chars to
  // N bytes", or the system's error text).
  bool Save(const std::string &path, std::string &status) const;

 private:
  struct Node {
    std::wstring name;
    std::wstring text;
    int parent = -1;
    std::vector<int> children;
  };
  void write(int node, std::wstring &out) const;
  std::wstring prologue_;
  std::string status_;
  std::vector<Node> nodes_;
  std::vector<int> roots_;
  int parent_ = -1;   // the current parent, -1 at the top
  int current_ = -1;  // the current element, -1 for none at this level
};

}  // namespace hostkit::ui
