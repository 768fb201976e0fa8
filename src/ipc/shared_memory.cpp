// SharedMemory: copies into and out of named blocks; CShareMemory: an object bound to a 144-byte
// block.
#include <cstring>

#include <hostkit/ipc.h>

#include "ipc/share_block.h"
#include "platform/shm/block.h"
#include "platform/sync/object.h"

namespace {

namespace shm = hostkit::platform::shm;
namespace sync = hostkit::platform::sync;
using namespace hostkit::ipc;

}  // namespace

// --- SharedMemory ---

int SharedMemory::WriteSharedMemory(void *const data, unsigned long size, LPCWSTR name) {
  // A null pointer is accepted only with size 0, in which case the block is still created or
  // opened.
  if (data == nullptr && size > 0) return 0;
  // This function does not give the hold back on return, so the block can outlive the call;
  // CloseSharedMemory with the same name releases it.
  HANDLE held = shm::hold_block(name, /*create=*/true, size);
  if (held == nullptr) return 0;
  sync::Ref<shm::Block> block = sync::lookup_as<shm::Block>(held);
  return block && block->write(data, size) ? 1 : 0;
}

int SharedMemory::ReadSharedMemory(void *data, unsigned long size, LPCWSTR name) {
  if (data == nullptr && size > 0) return 0;
  // Only looks the name up and, unlike the writer, does not ask for creation; a name without a
  // block gives 0.
  sync::Ref<shm::Block> block = shm::find_block(name);
  return block && block->read(data, size) ? 1 : 0;
}

int SharedMemory::WriteSharedMemory(SharedData const *data, LPCWSTR name) {
  return WriteSharedMemory(const_cast<SharedData *>(data), sizeof(SharedData), name);
}

int SharedMemory::ReadSharedMemory(SharedData *data, LPCWSTR name) {
  return ReadSharedMemory(data, sizeof(SharedData), name);
}

void SharedMemory::CloseSharedMemory(LPCWSTR name) { shm::release_block(name); }

// --- CShareMemory ---

CShareMemory::CShareMemory(int create) : m_hMapFile(nullptr), m_Image{}, m_nCreate(create) {}

// Both objects then refer to the same block through the same handle value, but each has its own
// image, so a later write through one reaches the other's image only at its next read.
CShareMemory::CShareMemory(const CShareMemory &other)
    : m_strName(other.m_strName), m_hMapFile(other.m_hMapFile), m_nCreate(other.m_nCreate) {
  std::memcpy(m_Image, other.m_Image, sizeof m_Image);
}

CShareMemory &CShareMemory::operator=(const CShareMemory &other) {
  m_strName = other.m_strName;
  m_hMapFile = other.m_hMapFile;
  std::memcpy(m_Image, other.m_Image, sizeof m_Image);
  m_nCreate = other.m_nCreate;
  return *this;
}

// The block stays held by the process: the object is not its owner.
CShareMemory::~CShareMemory() = default;

// Binds the object to a block. A name is opened, or created too when m_nCreate is nonzero; an
// empty name gives an unnamed block when creating and fails otherwise. The name is not stored in
// m_strName, which the overload without parameters uses.
int CShareMemory::CreateMemFile(CString name) {
  HANDLE block;
  if (name.IsEmpty())
    block = m_nCreate != 0 ? shm::anonymous_block(kShareBlockSize) : nullptr;
  else
    block = shm::hold_block(name.GetString(), m_nCreate != 0, kShareBlockSize);
  if (block == nullptr) {
    // No block call ran in this case, so the error code has to be set here.
    if (name.IsEmpty() && m_nCreate == 0) SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  // Reached only on success, so a failed call keeps the earlier binding.
  m_hMapFile = block;
  return 1;
}

int CShareMemory::CreateMemFile() { return CreateMemFile(m_strName); }

// Moves the whole 144-byte image in one direction; the getters and writers all go through it and
// then pick or set one field.
bool CShareMemory::Transfer(bool to_block) {
  sync::Ref<shm::Block> block = sync::lookup_as<shm::Block>(m_hMapFile);
  if (!block) return false;
  if (to_block) return block->write(m_Image, sizeof m_Image);
  unsigned char fresh[kShareBlockSize];
  if (!block->read(fresh, sizeof fresh)) return false;  // the image stays as it was
  std::memcpy(m_Image, fresh, sizeof m_Image);
  return true;
}

int CShareMemory::ReadFile() { return Transfer(false) ? 1 : 0; }

// 0 means either a stored zero or a failed read; ReadFile tells the two apart.
int CShareMemory::GetInt() { return Transfer(false) ? static_cast<int>(get_u32(m_Image, kShareIntOffset)) : 0; }

long CShareMemory::GetLong() {
  // A 32-bit field, sign-extended to the 64-bit long of Linux.
  return Transfer(false) ? static_cast<long>(static_cast<std::int32_t>(get_u32(m_Image, kShareLongOffset))) : 0;
}

unsigned long CShareMemory::GetDword() { return Transfer(false) ? get_u32(m_Image, kShareDwordOffset) : 0; }

HWND__ *CShareMemory::GetHWnd() {
  if (!Transfer(false)) return nullptr;
  // Window handles are 32-bit values, sign-extended to pointer width as 64-bit Windows does.
  const auto value = static_cast<std::int32_t>(get_u32(m_Image, kShareWindowOffset));
  return reinterpret_cast<HWND__ *>(static_cast<std::intptr_t>(value));
}

CString CShareMemory::GetStr() { return Transfer(false) ? CString(get_share_text(m_Image).c_str()) : CString(); }

// The handle is checked before the image is touched, so an unbound object keeps its image. The
// whole image is then written, not just this field: the other fields go out as last read or set
// here.
int CShareMemory::WriteInt(int value) {
  if (!sync::lookup_as<shm::Block>(m_hMapFile)) return 0;
  put_u32(m_Image, kShareIntOffset, static_cast<std::uint32_t>(value));
  return Transfer(true) ? 1 : 0;
}

int CShareMemory::Writelong(long value) {
  if (!sync::lookup_as<shm::Block>(m_hMapFile)) return 0;
  // Keeps the low 32 bits: 0x100000005 is stored as 5, and -1 as 0xFFFFFFFF, which GetLong turns
  // back into -1.
  put_u32(m_Image, kShareLongOffset, static_cast<std::uint32_t>(value));
  return Transfer(true) ? 1 : 0;
}

int CShareMemory::WriteDWORD(unsigned long value) {
  if (!sync::lookup_as<shm::Block>(m_hMapFile)) return 0;
  put_u32(m_Image, kShareDwordOffset, static_cast<std::uint32_t>(value));
  return Transfer(true) ? 1 : 0;
}

int CShareMemory::WriteHWnd(HWND__ *window) {
  if (!sync::lookup_as<shm::Block>(m_hMapFile)) return 0;
  // The upper half of the pointer is dropped; GetHWnd restores it by sign extension, so
  // 0xFFFFFFFF80000000 survives the round trip.
  put_u32(m_Image, kShareWindowOffset, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window)));
  return Transfer(true) ? 1 : 0;
}

int CShareMemory::WriteStr(CString text) {
  if (!sync::lookup_as<shm::Block>(m_hMapFile)) return 0;
  put_share_text(m_Image, std::wstring_view(text.GetString(), static_cast<std::size_t>(text.GetLength())));
  return Transfer(true) ? 1 : 0;
}
