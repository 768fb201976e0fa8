// VerisonInfo: a version text and a build date in fixed fields, listed in a list box.
#include <cwchar>

#include <hostkit/ui.h>

namespace {

template <std::size_t N>
void copy_field(WCHAR (&field)[N], LPCWSTR text) {
  std::size_t n = 0;
  if (text != nullptr) {
    while (n + 1 < N && text[n] != L'\0') {
      field[n] = text[n];
      ++n;
    }
  }
  field[n] = L'\0';
}

}  // namespace

VerisonInfo::VerisonInfo() : m_szVersion{}, m_szBuildDate{} {}

void VerisonInfo::SetVerisonInfo(LPCWSTR version, LPCWSTR build_date) {
  copy_field(m_szVersion, version);
  copy_field(m_szBuildDate, build_date);
}

CString VerisonInfo::GetVerison(void) { return m_szVersion; }
CString VerisonInfo::GetBuidDate(void) { return m_szBuildDate; }

void VerisonInfo::BindListBox(CListBox *list) {
  if (list == nullptr) return;
  list->ResetContent();
  list->AddString(CString(L"Verison  : ") + m_szVersion);
  list->AddString(CString(L"BuildDate: ") + m_szBuildDate);
}
