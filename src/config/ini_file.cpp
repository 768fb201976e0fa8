// CIniFile on the profile service.
#include <hostkit/ini.h>

#include "platform/profile/profile.h"

namespace profile = hostkit::platform::profile;

// The default stands in only for a missing value. A key present with empty text yields that empty
// text, whereas FileOpJet::ReadInitFile returns its default there.
CString CIniFile::ReadString(CString section, CString key, CString default_value) {
  std::optional<std::wstring> value = profile::read_value(profile::ini_path(file_name_), section.GetString(), key.GetString());
  return value ? CString(value->c_str()) : default_value;
}

int CIniFile::WriteString(CString section, CString key, CString value) {
  return profile::write_value(profile::ini_path(file_name_), section.GetString(), std::wstring_view(key.GetString()),
                              std::wstring_view(value.GetString()))
             ? 1
             : 0;
}

// Reads with an empty default, so a missing key and an empty value both give default_value. Other
// text goes through _wtoi: "12ab" gives 12, and "abc" gives 0 rather than the default.
int CIniFile::ReadInteger(CString section, CString key, int default_value) {
  const CString text = ReadString(section, key, L"");
  return text.IsEmpty() ? default_value : _wtoi(text);
}

int CIniFile::WriteInteger(CString section, CString key, int value) {
  CString text;
  text.Format(L"%d", value);
  return WriteString(section, key, text);
}

void CIniFile::ReadSection(CString section, CStringArray &keys) {
  keys.RemoveAll();
  for (const auto &name : profile::read_key_names(profile::ini_path(file_name_), section.GetString()))
    keys.Add(CString(name.c_str()));
}

void CIniFile::ReadSections(CStringArray &sections) {
  sections.RemoveAll();
  for (const auto &name : profile::read_section_names(profile::ini_path(file_name_))) sections.Add(CString(name.c_str()));
}

// Judged by key names alone, so a section header with no keys under it counts as absent.
bool CIniFile::SectionExists(CString section) {
  CStringArray keys;
  ReadSection(section, keys);
  return keys.GetSize() > 0;
}

// Leaving out both key and value addresses the section as a whole. WriteString passes both even
// when they are empty.
int CIniFile::EraseSection(CString section) {
  return profile::write_value(profile::ini_path(file_name_), section.GetString(), std::nullopt, std::nullopt) ? 1 : 0;
}
