// CXMLParse and its document writer: the report's bytes, read back with libxml2 too.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <hostkit/ui.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include "support/temp_dir.h"
#include "support/throws.h"
#include "ui/xml_document.h"
#include <hostkit/compat/utf.h>
#include "ui_fixture.h"

namespace ui = hostkit::platform::ui;
using XmlReport = hostkit::test::ScriptedUi;

namespace {

// Binary mode keeps the CR LF pairs that the tests compare. A file that cannot be opened reads as
// an empty string, and a pipe is read until its writer closes it.
std::string Read(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A list and its element names as the export takes them. Each row gives the four cells of columns
// 1 to 4, while column 0 holds a fixed text that must not turn up in any report. The names array
// has an entry for column 0 too, so name and column share an index.
struct Report {
  CListCtrl list;
  CStringArray names;
  explicit Report(std::vector<std::vector<const wchar_t *>> rows) {
    for (const wchar_t *n : {L"Id", L"Time", L"User", L"Event", L"Detail"}) names.Add(n);
    for (int c = 0; c < 5; ++c) list.InsertColumn(c, L"h");
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // The row has to exist before SetItemText can fill its other columns.
      list.InsertItem(static_cast<int>(r), L"not exported");
      for (int c = 0; c < 4; ++c) list.SetItemText(static_cast<int>(r), c + 1, rows[r][static_cast<std::size_t>(c)]);
    }
  }
};

// The document as libxml2 reads it: element names and texts, one line per element.
std::string Parsed(const std::string &bytes) {
  xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "report.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // No expected listing looks like this, so a report that libxml2 rejects fails the comparison
  // instead of ending the test program.
  if (doc == nullptr) return "<unreadable>";
  std::string out;
  // A lambda cannot name itself, so it is handed itself as a parameter in order to recurse into
  // the children.
  auto walk = [&](auto &self, xmlNodePtr node, int depth) -> void {
    for (; node != nullptr; node = node->next) {
      if (node->type != XML_ELEMENT_NODE) continue;
      out += std::string(static_cast<std::size_t>(depth), ' ') + reinterpret_cast<const char *>(node->name);
      // Text is shown only when it is an element's sole child. An empty element has no child and
      // prints its bare name, and a row element starts with a line break followed by more nodes,
      // so the white space between tags stays out of the listing.
      if (node->children != nullptr && node->children->type == XML_TEXT_NODE && node->children->next == nullptr) {
        xmlChar *text = xmlNodeGetContent(node);
        out += "=" + std::string(reinterpret_cast<const char *>(text));
        xmlFree(text);
      }
      out += "\n";
      self(self, node->children, depth + 1);
    }
  };
  walk(walk, xmlDocGetRootElement(doc), 0);
  xmlFreeDoc(doc);
  return out;
}

}  // namespace

TEST_F(XmlReport, TwoRowsGiveTheFixedShape) {
  hostkit::test::TempDir dir;
  Report report({{L"1", L"2026-12-23", L"管理员", L"a<b & c>d"}, {L"2", L"", L"root", L"x"}});
  const std::string path = (dir / "out.XML").string();
  // Widened byte by byte, which keeps the path intact as long as it is ASCII.
  script.answer(std::wstring(path.begin(), path.end()));
  CXMLParse xml;
  ASSERT_EQ(xml.SaveXML(report.list, report.names), 1);
  EXPECT_EQ(xml.GetPath(), CString(std::wstring(path.begin(), path.end()).c_str()));
  const std::string bytes = Read(path);
  // Export starts at column 1: the first cell "1" comes out under Time, and neither "Id" nor "not
  // exported" appears. The empty cell of the second row becomes a self-closing User, markup
  // characters are escaped, and the three characters of 管理员 are written as nine UTF-8 bytes.
  EXPECT_EQ(bytes,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<LogInfoTable>\r\n"
            "<LogInfo>\r\n"
            "<Time>1</Time>\r\n<User>2026-12-23</User>\r\n<Event>\xE7\xAE\xA1\xE7\x90\x86\xE5\x91\x98</Event>\r\n"
            "<Detail>a&lt;b &amp; c&gt;d</Detail>\r\n"
            "</LogInfo>\r\n"
            "<LogInfo>\r\n"
            "<Time>2</Time>\r\n<User/>\r\n<Event>root</Event>\r\n<Detail>x</Detail>\r\n"
            "</LogInfo>\r\n"
            "</LogInfoTable>\r\n");
  // A second reader gets the original cell back from the escaped text, and shows the empty User
  // without "=".
  EXPECT_EQ(Parsed(bytes),
            "LogInfoTable\n LogInfo\n  Time=1\n  User=2026-12-23\n  Event=管理员\n  Detail=a<b & c>d\n"
            " LogInfo\n  Time=2\n  User\n  Event=root\n  Detail=x\n");

  // The save chooser was asked as the report asks it.
  const auto call = script.calls("choose_file").at(0);
  EXPECT_EQ(call.args[0], L"save");
  EXPECT_EQ(call.args[3], L"保存上报文件");
  EXPECT_EQ(call.args[5], L"Report.XML");
  EXPECT_EQ(call.args[6], L"");
  EXPECT_EQ(call.args[7], L"XML文件(*.XML)|*.XML");
}

TEST_F(XmlReport, AnEmptyListIsTheDeclarationAndASelfClosingRoot) {
  hostkit::test::TempDir dir;
  Report report({});
  CStringArray two;  // too few names: never needed for an empty list
  two.Add(L"a");
  two.Add(L"b");
  CXMLParse xml;
  // SaveXMLAs is given its path, so no chooser answer is queued here.
  ASSERT_EQ(xml.SaveXMLAs((dir.wstr() + L"/empty.xml").c_str(), report.list, two), 1);
  EXPECT_EQ(Read(dir / "empty.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<LogInfoTable/>\r\n");
  // A path written the Windows way is taken too.
  ASSERT_EQ(xml.SaveXMLAs((dir.wstr() + L"\\windows-style.xml").c_str(), report.list, two), 1);
  // On this platform a backslash is an ordinary file name character. Had it not been turned into a
  // separator, the report would lie under another name and this Read would give an empty string.
  EXPECT_EQ(Read(dir / "windows-style.xml"), Read(dir / "empty.xml"));
  EXPECT_EQ(Parsed(Read(dir / "empty.xml")), "LogInfoTable\n");
}

TEST_F(XmlReport, SuffixRuleAndTheReplaceQuestionForTheRealName) {
  hostkit::test::TempDir dir;
  Report report({{L"1", L"2", L"3", L"4"}});
  struct Case {
    const char *chosen;
    const char *written;
  } cases[] = {{"a.xml", "a.xml"}, {"b", "b.XML"}, {"c.Xml", "c.Xml"}, {"d.txt", "d.txt.XML"}};
  // An .xml ending in any letter case is kept as chosen. Otherwise .XML is added to the whole name
  // and replaces nothing, so d.txt becomes d.txt.XML. GetPath must give the name really written.
  for (const auto &c : cases) {
    const std::string chosen = (dir / c.chosen).string();
    script.answer(std::wstring(chosen.begin(), chosen.end()));
    CXMLParse xml;
    ASSERT_EQ(xml.SaveXML(report.list, report.names), 1) << c.chosen;
    EXPECT_TRUE(std::filesystem::exists(dir / c.written)) << c.written;
    const std::string written = (dir / c.written).string();
    EXPECT_EQ(xml.GetPath(), CString(std::wstring(written.begin(), written.end()).c_str()));
  }
  EXPECT_TRUE(script.calls("message_box").empty());  // nothing existed under the added name

  // "b.XML" exists now: choosing "b" asks about b.XML; No keeps the old report.
  std::ofstream(dir / "b.XML", std::ios::binary) << "old";
  const std::string b = (dir / "b").string();
  script.answer(std::wstring(b.begin(), b.end()));
  // Taken second: the chooser uses up the path, then the replace question uses up the button.
  script.answer(ui::kIdNo);
  CXMLParse xml;
  EXPECT_EQ(xml.SaveXML(report.list, report.names), 0);
  EXPECT_EQ(Read(dir / "b.XML"), "old");
  const auto box = script.calls("message_box").at(0);
  // The chooser was only given "b", so the question has to name the file that would really be
  // replaced.
  EXPECT_NE(box.args[1].find(L"b.XML"), std::wstring::npos);
  // The buttons are Yes and No in that order, so the second as default makes No the preset answer.
  EXPECT_EQ(box.args[3], std::to_wstring(ui::kMbYesNo | ui::kMbIconWarning | ui::kMbDefButton2));
  script.answer(std::wstring(b.begin(), b.end()));
  script.answer(ui::kIdYes);
  // The same object can save again after a refusal.
  EXPECT_EQ(xml.SaveXML(report.list, report.names), 1);
  EXPECT_NE(Read(dir / "b.XML"), "old");
}

TEST_F(XmlReport, CancelLeavesNullAndLoadAlwaysAnswersOne) {
  Report report({{L"1", L"2", L"3", L"4"}});
  CXMLParse xml(3, L"source text");
  script.answer(ui::Cancel{});
  EXPECT_EQ(xml.SaveXML(report.list, report.names), 0);
  // The path without a choice is the four-letter text "NULL", neither an empty string nor a null
  // pointer.
  EXPECT_EQ(xml.GetPath(), L"NULL");
  // LoadXML's result does not tell a choice from a cancel; only GetPath does.
  EXPECT_EQ(xml.LoadXML(), 1);  // cancelled too (nothing queued)
  EXPECT_EQ(xml.GetPath(), L"NULL");
  script.answer(L"/some/report.XML");
  // The test creates no file at this path, and the answer is still 1.
  EXPECT_EQ(xml.LoadXML(), 1);
  EXPECT_EQ(xml.GetPath(), L"/some/report.XML");
  // Index 0 is the cancelled save, so index 1 is the first load.
  EXPECT_EQ(script.calls("choose_file").at(1).args[3], L"打开上报文件");
  EXPECT_EQ(script.calls("choose_file").at(1).args[0], L"open");
  CXMLParse copy = xml;
  EXPECT_EQ(copy.GetKind(), 3);
  EXPECT_EQ(copy.GetSource(), L"source text");
  EXPECT_EQ(copy.GetPath(), L"/some/report.XML");
}

TEST_F(XmlReport, FailuresAnswerZeroAndLeaveTheEarlierReport) {
  hostkit::test::TempDir dir;
  Report report({{L"1", L"2", L"3", L"4"}});
  std::ofstream(dir / "keep.xml", std::ios::binary) << "earlier report";
  CXMLParse xml;
  // An element name that is not an XML name.
  report.names.SetAt(3, L"bad name");
  // Index 3 names the element for the third exported cell, so the bad name is met inside a row,
  // after the root and two cells. The file already there must still hold its old bytes.
  EXPECT_EQ(xml.SaveXMLAs((dir.wstr() + L"/keep.xml").c_str(), report.list, report.names), 0);
  EXPECT_EQ(Read(dir / "keep.xml"), "earlier report");
  // Puts a valid name back, so that the next two saves can fail only because of their paths.
  report.names.SetAt(3, L"Event");
  // A folder that does not exist, and a folder in the file's place.
  EXPECT_EQ(xml.SaveXMLAs((dir.wstr() + L"/missing/r.xml").c_str(), report.list, report.names), 0);
  std::filesystem::create_directory(dir / "folder.xml");
  EXPECT_EQ(xml.SaveXMLAs((dir.wstr() + L"/folder.xml").c_str(), report.list, report.names), 0);
  // No temporary file is left behind.
  int entries = 0;
  for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(dir.path())) ++entries;
  // The two are keep.xml and folder.xml. The iterator skips "." and "..", so a temporary file left
  // by any of the three failed saves would raise the count.
  EXPECT_EQ(entries, 2);
  // Too few names: the framework's exception when the first missing one is needed.
  CStringArray three;
  // Index 0 belongs to the unexported column, so three names cover only two of the four cells and
  // index 3 is the first one missing.
  for (const wchar_t *n : {L"x", L"A", L"B"}) three.Add(n);
  EXPECT_TRUE(throws_invalid_arg([&] { xml.SaveXMLAs((dir.wstr() + L"/few.xml").c_str(), report.list, three); }));
  // The exception comes before anything is put under the final name.
  EXPECT_FALSE(std::filesystem::exists(dir / "few.xml"));
}

TEST_F(XmlReport, CopiesShareTheRecordsetAndOnlyReleaseTheirReference) {
  // COM must be initialised before the recordset is created. The inner block makes every smart
  // pointer release its reference before CoUninitialize runs.
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    _RecordsetPtr recordset;
    ASSERT_EQ(recordset.CreateInstance(L"ADODB.Recordset"), S_OK);
    // Release answers the count that remains, so a matching AddRef and Release read the current
    // count without changing it.
    auto references = [&] {
      recordset->AddRef();
      return recordset->Release();
    };
    // Later counts are compared with this one, so the test does not rest on how many references a
    // fresh recordset has.
    const ULONG alone = references();
    CXMLParse xml(1, L"s");
    xml.SetRecordset(recordset);
    EXPECT_EQ(references(), alone + 1);
    {
      CXMLParse copy = xml;
      CXMLParse assigned;
      assigned = copy;
      // One reference each for xml, copy and assigned.
      EXPECT_EQ(references(), alone + 3);
      EXPECT_EQ(copy.GetRecordset().GetInterfacePtr(), recordset.GetInterfacePtr());
      assigned = CXMLParse();  // assignment releases the reference it held
      // The temporary held no recordset, so assigning it only drops the reference that assigned
      // had; xml and copy keep theirs.
      EXPECT_EQ(references(), alone + 2);
    }
    EXPECT_EQ(references(), alone + 1);
  }
  CoUninitialize();
}

TEST_F(XmlReport, ALinkKeepsPointingAtTheReportAndAPipeIsWrittenInto) {
  hostkit::test::TempDir dir;
  Report report({{L"1", L"2", L"3", L"4"}});
  CXMLParse xml;
  std::ofstream(dir / "real.xml") << "old";
  std::filesystem::create_symlink(dir / "real.xml", dir / "link.xml");
  // The save must go through the link to its target. Putting a new file in the link's place would
  // leave real.xml with "old".
  ASSERT_EQ(xml.SaveXMLAs((dir / "link.xml").wstring().c_str(), report.list, report.names), 1);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.xml"));
  // The first 13 characters are the root's name and its line end, enough to show that real.xml now
  // holds a report.
  EXPECT_EQ(Parsed(Read(dir / "real.xml")).substr(0, 13), "LogInfoTable\n");

  const auto fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string got;
  // Opening a pipe for reading blocks until a writer opens it, and the other way round, so reader
  // and writer need separate threads. got may be looked at only after the join.
  std::thread reader([&] { got = Read(fifo); });
  ASSERT_EQ(xml.SaveXMLAs(fifo.wstring().c_str(), report.list, report.names), 1);
  reader.join();
  // The pipe receives the same bytes as a regular file.
  EXPECT_EQ(got, Read(dir / "real.xml"));
  // A save that renames a new file over the target would have left a regular file here.
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST_F(XmlReport, ReplacingKeepsTheFilesPermissions) {
  hostkit::test::TempDir dir;
  Report report({{L"1", L"2", L"3", L"4"}});
  const auto path = dir / "mode.xml";
  std::ofstream(path) << "x";
  ::chmod(path.c_str(), 0640);
  CXMLParse xml;
  ASSERT_EQ(xml.SaveXMLAs(path.wstring().c_str(), report.list, report.names), 1);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // chmod set exactly 0640 whatever the umask, and the mask drops the file type bits from st_mode.
  // The report that takes the old file's place must carry the same mode.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(XmlText, EscapingNamesAndCharactersXmlCannotHold) {
  using hostkit::ui::escape_xml_text;
  using hostkit::ui::is_xml_name;
  // Quotes need no escaping in element text, so they pass unchanged.
  EXPECT_EQ(escape_xml_text(L"<&>\"'"), L"&lt;&amp;&gt;\"'");
  // The literal is split because b is a hex digit and would otherwise be read as part of the \x01
  // escape. Of the control characters, tab, CR and LF are allowed in XML and stay; the other two
  // become U+FFFD.
  EXPECT_EQ(escape_xml_text(std::wstring(L"a\x01" L"b\x0B\tc\r\n", 8)), L"a\xFFFD" L"b\xFFFD\tc\r\n");
  // U+FFFE and U+FFFF are not XML characters. U+1F600 is one and fits in a single wchar_t here, so
  // it is kept.
  EXPECT_EQ(escape_xml_text(L"\xFFFE\xFFFF\x1F600"), L"\xFFFD\xFFFD\x1F600");
  // A lone surrogate is no character either, and is replaced in the same way.
  EXPECT_EQ(escape_xml_text(std::wstring(1, static_cast<wchar_t>(0xD800))), L"\xFFFD");
  struct Case {
    const wchar_t *name;
    bool ok;
  } names[] = {{L"LogInfo", true}, {L"_x-1.y", true}, {L"用户", true}, {L"ns:el", true}, {L"", false},
               {L"1abc", false},   {L"-a", false},     {L"a b", false}, {L"a<b", false},  {L"a&", false},
               // one colon between two names, as namespace-aware readers require
               {L"a:_b", true},    {L"H:H:33", false}, {L"a:b:c", false}, {L":a", false}, {L"a:", false},
               {L"a:3b", false}};
  for (const auto &c : names) EXPECT_EQ(is_xml_name(c.name), c.ok) << c.name;

  // A cell with characters XML cannot hold still gives a readable report.
  hostkit::ui::XmlDocument doc;
  // A declaration without a root makes SetDoc answer false, yet the text is kept and a root can be
  // added after it, so the result is not checked.
  doc.SetDoc(L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n");
  ASSERT_TRUE(doc.AddElem(L"R"));
  ASSERT_TRUE(doc.AddChildElem(L"C", std::wstring(L"bell\x07", 5)));
  EXPECT_FALSE(doc.AddElem(L"Second"));  // one root
  EXPECT_EQ(Parsed(hostkit::compat::to_utf8(doc.GetDoc())), "R\n C=bell\xEF\xBF\xBD\n");
}

// The document writer reads its own documents back: a report's text given to SetDoc becomes the
// same elements, so writing it again gives the same bytes, and elements can be added to it.
TEST(XmlDocumentRead, AReportReadsBackToTheSameDocument) {
  const std::wstring report =
      L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<LogInfoTable>\r\n<LogInfo>\r\n<Time>09:14</Time>\r\n"
      L"<Detail>console &lt;tty1&gt; &amp; 管理员</Detail>\r\n<Empty/>\r\n</LogInfo>\r\n</LogInfoTable>\r\n";
  hostkit::ui::XmlDocument doc;
  ASSERT_TRUE(doc.SetDoc(report)) << doc.status();
  EXPECT_EQ(doc.status(), "");
  // The text must match to the last character, so the references are escaped again and the empty
  // element closes itself again.
  EXPECT_EQ(doc.GetDoc(), report);
  // The root is current: entering it and adding a row puts the row after the last one.
  ASSERT_TRUE(doc.IntoElem());
  ASSERT_TRUE(doc.AddElem(L"LogInfo"));
  // AddElem made the new row current, so the child goes into that row and not into the one read
  // from the text.
  ASSERT_TRUE(doc.AddChildElem(L"Time", L"10:02"));
  EXPECT_EQ(Parsed(hostkit::compat::to_utf8(doc.GetDoc())),
            "LogInfoTable\n LogInfo\n  Time=09:14\n  Detail=console <tty1> & 管理员\n  Empty\n LogInfo\n  Time=10:02\n");

  // References, comments around the root and white space in tags are read as XML has them (a
  // comment after the root is not kept).
  ASSERT_TRUE(doc.SetDoc(L"<!-- made by hand -->\n<a >&#x4E2D;&#25991;&quot;&apos;<b\t/>\n</a >\n<!-- end -->\n"))
      << doc.status();
  // The two numeric references become 中文 and the quotes stay plain. White space inside the tags is
  // dropped, and line ends after the elements are written afresh as CR LF.
  EXPECT_EQ(doc.GetDoc(), L"<!-- made by hand -->\n<a>中文\"'\r\n<b/>\r\n</a>\r\n");
  // Line ends in text read as LF, as every XML reader reads them; a referenced CR stays a CR.
  ASSERT_TRUE(doc.SetDoc(L"<a>x\r\ny\rz&#13;</a>")) << doc.status();
  // CR LF and a lone CR each become one LF, while &#13; gives a real CR. The CR LF at the end is
  // the writer's own.
  EXPECT_EQ(doc.GetDoc(), L"<a>x\ny\nz\r</a>\r\n");
}

TEST(XmlDocumentRead, WhatItCannotReadIsSaidAndLeavesNoElements) {
  struct Case {
    const wchar_t *text;
    const char *status;
    const wchar_t *kept;  // the document afterwards
  } cases[] = {
      {L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n", "No root element",
       L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"},
      {L" \r\n", "Empty document", L" \r\n"},
      {L"<a/><b/>", "Root element has sibling", L""},
      {L"<a></a></b>", "No start tag for end tag 'b' at offset 7", L""},
      {L"<a><b></a>", "End tag 'a' at offset 6 does not match start tag 'b' at offset 3", L""},
      {L"<a><b>text", "Element 'b' at offset 3 not ended", L""},
      {L"<a x=\"1\"/>", "Incorrect start tag at offset 0", L""},
      {L"<a>&nbsp;</a>", "Incorrect entity at offset 3", L""},
      {L"<a>&#0;</a>", "Incorrect entity at offset 3", L""},
      {L"<a>]]></a>", "Incorrect text at offset 5", L""},
      {L"<a>x<b/>y</a>", "Incorrect text at offset 8", L""},  // text after a child: mixed content
      {L"<a/>text", "Incorrect text at offset 4", L""},
      {L"<!-- open", "Comment at offset 0 unterminated", L""},
      {L"<!-- a -- b --><a/>", "Incorrect comment at offset 0", L""},
      {L"<?other?><a/>", "Incorrect markup at offset 0", L""},
  };
  // Offsets count characters from 0: in <a></a></b> the stray end tag starts after 3 + 4
  // characters, at 7. Text that merely lacks a root is kept as it stands, while the other failures
  // leave the document empty.
  for (const auto &c : cases) {
    hostkit::ui::XmlDocument doc;
    EXPECT_FALSE(doc.SetDoc(c.text)) << hostkit::compat::to_utf8(c.text);
    EXPECT_EQ(doc.status(), c.status) << hostkit::compat::to_utf8(c.text);
    EXPECT_EQ(doc.GetDoc(), c.kept) << hostkit::compat::to_utf8(c.text);
  }
  // After a text it could not read, the document takes a root as a new one does.
  hostkit::ui::XmlDocument doc;
  // The elements read before the error must be gone, or Fresh would be refused as a second root.
  EXPECT_FALSE(doc.SetDoc(L"<a><b></a>"));
  EXPECT_TRUE(doc.AddElem(L"Fresh"));
  EXPECT_EQ(doc.GetDoc(), L"<Fresh/>\r\n");
}

TEST(XmlDocumentRead, NestingDeeperThanTwoHundredFiftySixLevelsIsRefused) {
  auto nested = [](int levels) {
    std::wstring text;
    for (int i = 0; i < levels; ++i) text += L"<e>";
    for (int i = 0; i < levels; ++i) text += L"</e>";
    return text;
  };
  hostkit::ui::XmlDocument doc;
  EXPECT_TRUE(doc.SetDoc(nested(256))) << doc.status();
  // One object is used for both texts, so a successful read does not prevent a later one from
  // being refused.
  EXPECT_FALSE(doc.SetDoc(nested(257)));
  // Each start tag takes 3 characters, so the 257th, the first one too deep, begins at 256 * 3 =
  // 768.
  EXPECT_EQ(doc.status(), "Incorrect nesting at offset 768");
}
