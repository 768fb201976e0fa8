// VerisonInfo: a version text and a build date in fixed fields, listed in a list box.
#include <cwchar>

#include <hostkit/ui.h>

#include "ui/fixed_text.h"

using hostkit::ui::copy_cut;

VerisonInfo::VerisonInfo() : m_szVersion{}, m_szBuildDate{} {}

void VerisonInfo::SetVerisonInfo(LPCWSTR version, LPCWSTR build_date) {
  copy_cut(m_szVersion, version);
  copy_cut(m_szBuildDate, build_date);
}

CString VerisonInfo::GetVerison(void) { return m_szVersion; }
CString VerisonInfo::GetBuidDate(void) { return m_szBuildDate; }

void VerisonInfo::BindListBox(CListBox *list) {
  if (list == nullptr) return;
  list->ResetContent();
  list->AddString(CString(L"Verison  : ") + m_szVersion);
  list->AddString(CString(L"BuildDate: ") + m_szBuildDate);
}
