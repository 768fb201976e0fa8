// CPubFuncWinDlg: message boxes, the file and folder choosers and the run dialog, on the UI
// service.
#include <cerrno>
#include <cstring>

#include <hostkit/compat/utf.h>
#include <hostkit/ui.h>

#include "platform/files/path.h"
#include "platform/process/command_line.h"
#include "platform/process/spawn.h"
#include "platform/ui/service.h"
#include "ui/dialog_args.h"

namespace pui = hostkit::platform::ui;
namespace proc = hostkit::platform::process;

namespace hostkit::ui {

std::optional<UINT> message_box_type(int kind) {
  switch (kind) {
    case 0: return pui::kMbOk | pui::kMbIconInformation;
    case 1: return pui::kMbYesNo | pui::kMbIconQuestion | pui::kMbDefButton2;
    case 2: return pui::kMbYesNoCancel | pui::kMbIconQuestion | pui::kMbDefButton3;
    case 3: return pui::kMbYesNo | pui::kMbIconQuestion;
    case 4: return pui::kMbOkCancel | pui::kMbIconInformation;
    default: return std::nullopt;
  }
}

std::vector<pui::FileFilter> parse_filter(const std::wstring &filter) {
  // MFC's form: "description|pattern;pattern|description|pattern||".
  std::vector<std::wstring> parts;
  std::wstring part;
  for (wchar_t c : filter) {
    if (c == L'|') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  std::vector<pui::FileFilter> filters;
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty() && parts[i + 1].empty()) break;  // the "||" that ends the list
    pui::FileFilter f{parts[i], {}};
    std::wstring pattern;
    auto flush = [&] {
      const auto first = pattern.find_first_not_of(L' ');
      const auto last = pattern.find_last_not_of(L' ');
      if (first != std::wstring::npos) f.patterns.push_back(pattern.substr(first, last - first + 1));
      pattern.clear();
    };
    for (wchar_t c : parts[i + 1]) {
      if (c == L';') {
        flush();
      } else {
        pattern += c;
      }
    }
    flush();
    if (!f.patterns.empty()) filters.push_back(std::move(f));
  }
  return filters;
}

pui::FileRequest file_request(int open, const CString &default_extension, const CString &filter,
                              const CString &folder, const CString &title, const CString &file_name, int multiple) {
  pui::FileRequest r;
  r.open = open != 0;
  r.confirm_overwrite = true;
  const bool no_extension = default_extension == L"NULL";
  // Several files only with the big result buffer, which needs no default extension.
  r.multiple = r.open && multiple != 0 && no_extension;
  if (!no_extension) {
    std::wstring ext = default_extension.GetString();
    if (!ext.empty() && ext[0] == L'.') ext.erase(0, 1);
    r.default_extension = ext;
  }
  r.filters = parse_filter(filter.GetString());
  r.folder = folder.GetString();
  if (title != L"NULL") r.title = title.GetString();
  if (file_name != L"NULL") r.file_name = file_name.GetString();
  return r;
}

}  // namespace hostkit::ui

int CPubFuncWinDlg::MsgBox(CString text, CString caption, int kind, HWND__ *owner) {
  const auto type = hostkit::ui::message_box_type(kind);
  if (!type) return kind;
  return pui::service().message_box(owner, text.GetString(), caption.GetString(), *type);
}

CString CPubFuncWinDlg::DlgFile(int open, CString default_extension, CString filter, CString folder, CString title,
                                CString file_name, int multiple) {
  const auto request = hostkit::ui::file_request(open, default_extension, filter, folder, title, file_name, multiple);
  const auto chosen = pui::service().choose_file(request);
  if (!chosen || chosen->empty()) return L"NULL";
  CString joined;
  for (std::size_t i = 0; i < chosen->size(); ++i) {
    if (i > 0) joined += L";";
    joined += (*chosen)[i].c_str();
    if (!request.multiple) break;
  }
  return joined;
}

int CPubFuncWinDlg::SelectFolderDlg(CString *result, CString initial, int style) {
  if (result == nullptr) return 0;
  std::wstring folder = initial.GetString();
  // The root keeps its one separator: without it there would be no folder to open at.
  if (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  const auto chosen = pui::service().choose_folder(pui::FolderRequest{L"请选择目录", folder, style == 1, nullptr});
  if (!chosen) return 0;
  std::wstring path = *chosen;
  if (!path.empty() && path.back() != L'/') path += L'/';
  *result = path.c_str();
  return 1;
}

void CPubFuncWinDlg::RunDialog(CString title, CString prompt, CString folder, HICON__ *const icon, HWND__ *const owner) {
  pui::RunRequest request;
  request.title = title.IsEmpty() ? L"运行" : title.GetString();
  request.prompt = prompt.IsEmpty() ? L"请输入程序名称" : prompt.GetString();
  request.folder = folder.GetString();
  request.icon = icon;
  request.owner = owner;
  const auto line = pui::service().run_dialog(request);
  if (!line) return;
  const auto words = proc::split_command_line(*line);
  if (words.empty() || words[0].empty()) return;
  proc::SpawnRequest spawn;
  // As RunExeFile: a program written the Windows way ("C:\\tools\\x") is the file it names here,
  // and only a bare name is looked for on PATH.
  spawn.program = hostkit::compat::to_native_path(words[0].c_str());
  for (std::size_t i = 1; i < words.size(); ++i) spawn.args.push_back(hostkit::compat::to_utf8(words[i]));
  spawn.search_path = spawn.program.find('/') == std::string::npos;
  spawn.in = proc::SpawnRequest::In::null;
  if (!request.folder.empty()) {
    // A folder that names nothing here ("Z:\\x" without a drive Z:) fails the start, as a missing one does.
    spawn.cwd = hostkit::platform::files::to_linux(request.folder).value_or(hostkit::compat::to_utf8(request.folder));
  }
  spawn.new_session = true;  // the started program lives on its own, as from the shell's run dialog
  int error = 0;
  auto child = proc::spawn(spawn, error);
  if (child) {
    child->detach();
    return;
  }
  // As the shell's dialog does, say why nothing started.
  CString text;
  text.Format(L"无法启动“%s”：%S", words[0].c_str(), std::strerror(error));
  pui::service().message_box(owner, text.GetString(), request.title, pui::kMbOk | pui::kMbIconError);
}
