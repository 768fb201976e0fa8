// The resource table that stands in for the module's resources, and the icon and bitmap handles
// made from it.
#include <map>
#include <mutex>

#include <hostkit/ui.h>

#include "platform/ui/service.h"
#include "ui/resources.h"

namespace hostkit::ui {
namespace {

// Maps numeric ids to menus, dialog templates and the image names of bitmaps and icons, and turns
// image names into opaque handles. The setters fill the id maps, find_menu and find_dialog copy
// entries out, and LoadBitmapW and LoadIconW look up a name and register a handle for it.
// ImageOfBitmap and ImageOfIcon lead from a handle back to the name. One lock guards all the maps
// and the handle counter, and a resource must be registered before it can be loaded by id.
struct Table {
  std::mutex lock;
  std::map<UINT, std::vector<MenuEntry>> menus;
  std::map<UINT, CString> bitmaps;
  std::map<UINT, CString> icons;
  std::map<UINT, DialogTemplate> dialogs;
  // Handles are numbers from a counter, never addresses, so a destroyed handle stays unknown.
  std::map<ULONG_PTR, CString> icon_handles;
  std::map<ULONG_PTR, CString> bitmap_handles;
  // The reverse of bitmap_handles, by which LoadBitmapW finds the handle an image already has.
  std::map<CString, ULONG_PTR> bitmap_of_image;
  // Icons and bitmaps draw from the same counter, so no number stands for both. Starting above
  // zero keeps a handle distinct from null.
  ULONG_PTR next_handle = 0x10000;
};

// The table is allocated once and never deleted, so it can still be used while static objects are
// destroyed at exit.
Table &table() {
  static Table *instance = new Table();
  return *instance;
}

// The system bitmaps, as the icon theme names them.
const wchar_t *system_bitmap(UINT id) {
  switch (id) {
    case OBM_CLOSE: return L"window-close";
    case OBM_UPARROW: return L"go-up";
    case OBM_DNARROW: return L"go-down";
    case OBM_RGARROW: return L"go-next";
    case OBM_LFARROW: return L"go-previous";
    case OBM_REDUCE: return L"window-minimize";
    case OBM_ZOOM: return L"window-maximize";
    case OBM_RESTORE: return L"window-restore";
    case OBM_COMBO: return L"pan-down";
    case OBM_MNARROW: return L"pan-end";
    case OBM_CHECK: return L"object-select";
    default: return nullptr;
  }
}

// The system icons (IDI_*).
const wchar_t *system_icon(UINT id) {
  switch (id) {
    case 32512: return L"application-x-executable";  // IDI_APPLICATION
    case 32513: return L"dialog-error";              // IDI_ERROR
    case 32514: return L"dialog-question";           // IDI_QUESTION
    case 32515: return L"dialog-warning";            // IDI_WARNING
    case 32516: return L"dialog-information";        // IDI_INFORMATION
    default: return nullptr;
  }
}

// The caller must already hold t.lock: the mutex is not recursive, so locking here again would
// hang. Each call makes a new handle even for an image seen before; the first two icons of a fresh
// table get 0x10000 and 0x10001.
HICON new_icon(Table &t, const CString &image) {
  const ULONG_PTR h = t.next_handle++;
  t.icon_handles[h] = image;
  return reinterpret_cast<HICON>(h);
}

// Only the address matters. Being non-null, it makes the loaders search the registered resources
// instead of the system names.
HINSTANCE__ g_module{};

}  // namespace

void SetMenuResource(UINT id, std::vector<MenuEntry> top_level) {
  Table &t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  t.menus[id] = std::move(top_level);
}

void SetBitmapResource(UINT id, const CString &image) {
  Table &t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  t.bitmaps[id] = image;
}

void SetIconResource(UINT id, const CString &image) {
  Table &t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  t.icons[id] = image;
}

void SetDialogResource(UINT id, const CString &caption, int width, int height) {
  Table &t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  t.dialogs[id] = DialogTemplate{caption, width, height};
}

// Only the id maps are emptied. Handles already given out hold their own copy of the image name
// and still resolve, and the counter runs on, so their numbers are not reused.
void ClearResources() {
  Table &t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  t.menus.clear();
  t.bitmaps.clear();
  t.icons.clear();
  t.dialogs.clear();
}

// A null, unknown or destroyed handle gives an empty string, which CStatic takes as having no
// image.
CString ImageOfIcon(HICON icon) {
  Table &t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.icon_handles.find(reinterpret_cast<ULONG_PTR>(icon));
  return it == t.icon_handles.end() ? CString() : it->second;
}

CString ImageOfBitmap(HBITMAP bitmap) {
  Table &t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.bitmap_handles.find(reinterpret_cast<ULONG_PTR>(bitmap));
  return it == t.bitmap_handles.end() ? CString() : it->second;
}

HICON CreateIconFromImage(const CString &image) {
  if (image.IsEmpty()) return nullptr;
  Table &t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  return new_icon(t, image);
}

const char *UiBackendName() { return platform::ui::service().name(); }
const char *UiHeadlessReason() { return platform::ui::headless_reason().c_str(); }

// The entry is returned as a copy, so the caller can read it after the lock is released while
// another thread replaces or clears the table.
std::optional<std::vector<MenuEntry>> find_menu(UINT id) {
  Table &t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.menus.find(id);
  if (it == t.menus.end()) return std::nullopt;
  return it->second;
}

std::optional<DialogTemplate> find_dialog(UINT id) {
  Table &t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  auto it = t.dialogs.find(id);
  if (it == t.dialogs.end()) return std::nullopt;
  return it->second;
}

}  // namespace hostkit::ui

using hostkit::ui::table;

HINSTANCE AfxGetResourceHandle() { return &hostkit::ui::g_module; }

HBITMAP LoadBitmapW(HINSTANCE module, LPCWSTR name) {
  // The id travels inside the pointer value. A real string is refused, since bitmaps are looked up
  // by number only.
  if (!IS_INTRESOURCE(name)) return nullptr;
  const UINT id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
  auto &t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  CString image;
  if (module == nullptr) {
    const wchar_t *system = hostkit::ui::system_bitmap(id);
    if (system == nullptr) return nullptr;
    image = system;
  } else {
    auto it = t.bitmaps.find(id);
    if (it == t.bitmaps.end()) return nullptr;
    image = it->second;
  }
  // One handle per image: bitmaps are never deleted here, so loading again must not pile up.
  auto known = t.bitmap_of_image.find(image);
  // The key is the image name, not the id, so two ids registered with the same name share one
  // handle.
  if (known != t.bitmap_of_image.end()) return reinterpret_cast<HBITMAP>(known->second);
  const ULONG_PTR h = t.next_handle++;
  t.bitmap_handles[h] = image;
  t.bitmap_of_image[image] = h;
  return reinterpret_cast<HBITMAP>(h);
}

// Unlike bitmaps, each successful load gives a handle of its own. Destroying one therefore leaves
// other icons with the same image usable.
HICON LoadIconW(HINSTANCE module, LPCWSTR name) {
  auto &t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  if (!IS_INTRESOURCE(name)) {
    // A named icon: of the system (a theme name) when no module is given.
    if (module != nullptr || name == nullptr || *name == L'\0') return nullptr;
    return hostkit::ui::new_icon(t, name);
  }
  const UINT id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
  if (module == nullptr) {
    const wchar_t *system = hostkit::ui::system_icon(id);
    return system == nullptr ? nullptr : hostkit::ui::new_icon(t, system);
  }
  auto it = t.icons.find(id);
  return it == t.icons.end() ? nullptr : hostkit::ui::new_icon(t, it->second);
}

BOOL DestroyIcon(HICON icon) {
  auto &t = table();
  std::lock_guard<std::mutex> hold(t.lock);
  // Erasing the entry is what ends the handle, so destroying the same icon twice gives TRUE and
  // then FALSE.
  return t.icon_handles.erase(reinterpret_cast<ULONG_PTR>(icon)) != 0 ? TRUE : FALSE;
}
