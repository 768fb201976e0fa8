// CXMLParse: the XML report of a list's rows, and picking a report file.
#include <string>

#include <hostkit/compat/utf.h>
#include <hostkit/ui.h>

#include "platform/files/folder.h"
#include "platform/files/path.h"
#include "platform/ui/service.h"
#include "ui/xml_document.h"

namespace pui = hostkit::platform::ui;

namespace {

constexpr wchar_t kDeclaration[] = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

CString current_folder() { return CString(hostkit::compat::from_utf8(hostkit::platform::files::current_folder()).c_str()); }

bool exists(const CString &path) {
  const auto native = hostkit::platform::files::to_linux(path.GetString());
  return native && hostkit::platform::files::status(*native, true).has_value();
}

}  // namespace

CXMLParse::CXMLParse(void) : m_nKind(0) {}
CXMLParse::CXMLParse(int kind, CString source) : m_strSource(source), m_nKind(kind) {}
CXMLParse::CXMLParse(const CXMLParse &other) = default;
CXMLParse &CXMLParse::operator=(const CXMLParse &other) = default;
CXMLParse::~CXMLParse() = default;

CString CXMLParse::GetFilePath(int open) {
  return CPubFuncWinDlg::DlgFile(open, L"NULL", L"XML文件(*.XML)|*.XML", current_folder(),
                                 open ? L"打开上报文件" : L"保存上报文件", L"Report.XML", 0);
}

int CXMLParse::LoadXML(void) {
  m_strPath = GetFilePath(1);
  return 1;
}

int CXMLParse::SaveXML(CListCtrl &list, CStringArray &names) {
  m_strPath = GetFilePath(0);
  if (m_strPath == L"NULL") return 0;
  CString suffix = m_strPath.Right(4);
  suffix.MakeUpper();
  if (suffix != L".XML") {
    m_strPath += L".XML";
    // The chooser asked about the name without the suffix: ask about the file really replaced.
    if (exists(m_strPath)) {
      CString question;
      question.Format(L"%s 已存在。\n要替换它吗？", m_strPath.GetString());
      const int answer = pui::service().message_box(nullptr, question.GetString(), L"保存上报文件",
                                                    pui::kMbYesNo | pui::kMbIconWarning | pui::kMbDefButton2);
      if (answer != pui::kIdYes) return 0;
    }
  }
  return SaveXMLAs(m_strPath, list, names);
}

int CXMLParse::SaveXMLAs(const CString &path, CListCtrl &list, CStringArray &names) {
  hostkit::ui::XmlDocument doc;
  doc.SetDoc(kDeclaration);
  doc.AddElem(L"LogInfoTable");
  doc.IntoElem();
  for (int row = 0; row < list.GetItemCount(); ++row) {  // the count is read afresh each row
    doc.AddElem(L"LogInfo");
    for (int column = 1; column <= 4; ++column) {
      const CString &name = names.GetAt(column);  // throws for a missing name
      if (!doc.AddChildElem(name.GetString(), list.GetItemText(row, column).GetString())) return 0;
    }
  }
  doc.OutOfElem();
  // A path as ported code writes it ("C:\\reports\\day.xml") is taken too.
  const auto native = hostkit::platform::files::to_linux(path.GetString());
  if (!native) return 0;
  std::string status;
  return doc.Save(*native, status) ? 1 : 0;
}
