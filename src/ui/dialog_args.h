#pragma once
// How CPubFuncWinDlg's arguments become UI service requests (apart for tests).
#include <optional>
#include <string>
#include <vector>

#include <hostkit/ui.h>

#include "platform/ui/service.h"

namespace hostkit::ui {

// The MB_* type of a MsgBox kind; nullopt for a kind that shows no box.
std::optional<UINT> message_box_type(int kind);
// MFC's filter text ("Text (*.txt)|*.txt;*.log|All|*.*||") as filters.
std::vector<platform::ui::FileFilter> parse_filter(const std::wstring &filter);
platform::ui::FileRequest file_request(int open, const CString &default_extension, const CString &filter,
                                       const CString &folder, const CString &title, const CString &file_name,
                                       int multiple);

}  // namespace hostkit::ui
