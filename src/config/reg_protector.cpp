// RegProtector: puts guarded text values back.
#include <hostkit/registry.h>

#include <cwchar>
#include <new>

namespace {

// Copies at most 259 characters and a NUL into a zero-filled field of 260.
void copy_text(wchar_t (&field)[260], const wchar_t *text) {
  // wcsncpy adds no terminator when text has 259 characters or more; the zero fill leaves one in
  // the last place. Null text gives an empty field.
  std::wmemset(field, L'\0', 260);
  if (text != nullptr) std::wcsncpy(field, text, 259);
}

}  // namespace

RegProtector::RegProtector() { InitializeCriticalSection(&lock_); }

RegProtector::~RegProtector() {
  FreeItems();
  DeleteCriticalSection(&lock_);
}

void RegProtector::AddItem(const wchar_t *key, const wchar_t *name, const wchar_t *value) {
  RegItem *item = new (std::nothrow) RegItem;
  if (item == nullptr) return;
  copy_text(item->key, key);
  copy_text(item->name, name);
  copy_text(item->value, value);
  AddItem(item);
}

// Takes ownership: FreeItems releases the item with delete, so it must come from new and must not
// be added twice.
void RegProtector::AddItem(RegItem *item) {
  if (item == nullptr) return;
  EnterCriticalSection(&lock_);
  items_.Add(item);
  LeaveCriticalSection(&lock_);
}

void RegProtector::FreeItems() {
  EnterCriticalSection(&lock_);
  for (INT_PTR i = 0; i < items_.GetSize(); ++i) delete items_[i];
  items_.RemoveAll();
  items_.FreeExtra();
  LeaveCriticalSection(&lock_);
}

// The lock is held for the whole pass, so FreeItems cannot delete an item while it is being
// compared or written.
void RegProtector::DoProtect() {
  EnterCriticalSection(&lock_);
  for (INT_PTR i = 0; i < items_.GetSize(); ++i) {
    const RegItem &item = *items_[i];
    // A fresh object per item, because Open moves it from the root to the item's key.
    CRegistry reg(HKEY_LOCAL_MACHINE);
    if (!reg.Open(item.key)) continue;  // keys are never made
    wchar_t stored[260] = {};
    // A failed read, such as a missing value, also leads to the write below.
    if (reg.Read(item.name, stored) && std::wcscmp(stored, item.value) == 0) continue;  // equal: not rewritten
    reg.Write(item.name, item.value);
  }
  LeaveCriticalSection(&lock_);
}
