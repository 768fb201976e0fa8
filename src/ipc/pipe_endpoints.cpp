// NamedPipeServer, NamedPipeClient and NamedPipeManager: thin endpoints over the pipe stand-in.
#include <cstring>
#include <cwchar>
#include <string>

#include <hostkit/ipc.h>
#include <hostkit/sync.h>

#include "platform/pipe/client.h"
#include "platform/pipe/server.h"
#include "platform/sync/object.h"

namespace {

using hostkit::platform::pipe::ClientConnection;
using hostkit::platform::pipe::ServerInstance;
namespace sync = hostkit::platform::sync;

constexpr std::size_t kPathChars = 260;
// "\\.\pipe\" and the short name are built in 256 characters: at most 246 for the name.
constexpr std::size_t kLocalNameChars = 256;

// "\\.\pipe\NAME", or empty (ERROR_INVALID_NAME) when NAME is missing or too long.
std::wstring local_pipe_name(LPCWSTR name) {
  const std::wstring prefix = L"\\\\.\\pipe\\";
  if (name == nullptr || prefix.size() + std::wcslen(name) >= kLocalNameChars) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  return prefix + name;
}

template <class T>
HANDLE publish(sync::Ref<T> object) {
  if (!object) return INVALID_HANDLE_VALUE;
  HANDLE h = sync::publish(object.detach());
  return h != nullptr ? h : INVALID_HANDLE_VALUE;
}

// Closes an endpoint handle: the object is detached at once (the name given up, the connection
// closed) even if another thread still holds a reference.
template <class T>
int close_endpoint(HANDLE handle) {
  sync::Ref<T> object = sync::lookup_as<T>(handle);
  if (!object) return 0;
  if constexpr (requires { object->close(); }) object->close();
  return sync::close(handle) ? 1 : 0;
}

}  // namespace

// --- NamedPipeServer ---

NamedPipeServer::NamedPipeServer() : m_hPipe(INVALID_HANDLE_VALUE) {}
NamedPipeServer::~NamedPipeServer() = default;

int NamedPipeServer::Create(LPCWSTR name) {
  const std::wstring full = local_pipe_name(name);
  if (full.empty()) return 0;
  hostkit::platform::pipe::ServerOptions options;
  options.mode = 0600;
  m_hPipe = publish(hostkit::platform::pipe::create_instance(full.c_str(), options));
  return m_hPipe != INVALID_HANDLE_VALUE ? 1 : 0;
}

int NamedPipeServer::Connect(int) {
  sync::Ref<ServerInstance> instance = sync::lookup_as<ServerInstance>(m_hPipe);
  if (!instance) return 0;
  const auto result = instance->connect();
  return result == ServerInstance::ConnectResult::connected || result == ServerInstance::ConnectResult::connected_early;
}

int NamedPipeServer::Read(unsigned char *buffer, int size) {
  sync::Ref<ServerInstance> instance = sync::lookup_as<ServerInstance>(m_hPipe);
  if (!instance || buffer == nullptr || size <= 0) return -1;
  const long n = instance->read(buffer, static_cast<std::size_t>(size));
  if (n == 0) SetLastError(ERROR_BROKEN_PIPE);
  return n > 0 ? static_cast<int>(n) : -1;
}

int NamedPipeServer::Write(unsigned char *data, int size) {
  sync::Ref<ServerInstance> instance = sync::lookup_as<ServerInstance>(m_hPipe);
  if (!instance || size < 0 || (data == nullptr && size > 0)) return -1;
  const long n = instance->write(data, static_cast<std::size_t>(size));
  return n == size ? size : -1;
}

int NamedPipeServer::Disconnect() {
  sync::Ref<ServerInstance> instance = sync::lookup_as<ServerInstance>(m_hPipe);
  return instance && instance->disconnect() ? 1 : 0;
}

int NamedPipeServer::Destroy() { return close_endpoint<ServerInstance>(m_hPipe); }

// --- NamedPipeClient ---

NamedPipeClient::NamedPipeClient() : m_hPipe(INVALID_HANDLE_VALUE), m_szPipeName{} {}
NamedPipeClient::~NamedPipeClient() = default;

int NamedPipeClient::Create(LPCWSTR name) {
  const std::wstring full = local_pipe_name(name);
  if (full.empty()) return -1;
  HANDLE h = publish(hostkit::platform::pipe::open_pipe(full.c_str(), /*wait_for_answer=*/true));
  if (h == INVALID_HANDLE_VALUE) return -1;
  m_hPipe = h;
  // The original looks at the last error after an open that succeeded; an open leaves it at 0.
  if (GetLastError() == ERROR_PIPE_BUSY) {
    std::wmemset(m_szPipeName, L'\0', kPathChars);
    std::wmemcpy(m_szPipeName, full.c_str(), full.size());
    return 0;
  }
  return -2;
}

int NamedPipeClient::Wait(LPCWSTR name, int milliseconds) {
  const std::wstring full = local_pipe_name(name);
  if (full.empty()) return 0;
  return hostkit::platform::pipe::wait_for_instance(full.c_str(), static_cast<DWORD>(milliseconds)) ? 1 : 0;
}

int NamedPipeClient::Read(unsigned char *buffer, int size) {
  sync::Ref<ClientConnection> connection = sync::lookup_as<ClientConnection>(m_hPipe);
  if (!connection || size < 0 || (buffer == nullptr && size > 0)) return -1;
  const long n = connection->read(buffer, static_cast<std::size_t>(size));
  return n >= 0 ? static_cast<int>(n) : -1;
}

int NamedPipeClient::Write(unsigned char *data, int size) {
  sync::Ref<ClientConnection> connection = sync::lookup_as<ClientConnection>(m_hPipe);
  if (!connection || size < 0 || (data == nullptr && size > 0)) return -1;
  const long n = connection->write(data, static_cast<std::size_t>(size));
  return n >= 0 ? static_cast<int>(n) : -1;
}

int NamedPipeClient::Destroy() { return close_endpoint<ClientConnection>(m_hPipe); }

// --- NamedPipeManager ---

void NamedPipeManager::GetNamedPipeName(LPCWSTR machine, LPCWSTR name, LPWSTR out) {
  if (out == nullptr) return;
  std::wstring full = L"\\\\";
  full += machine != nullptr ? machine : L"(null)";
  full += L"\\pipe\\";
  full += name != nullptr ? name : L"(null)";
  std::wmemset(out, L'\0', kPathChars);
  // A name that does not fit is refused whole: a cut name could be another valid name.
  if (full.size() < kPathChars) std::wmemcpy(out, full.c_str(), full.size());
}
