// NamedPipe_Srv: the listening thread that serves one packet exchange at a time.
#include <chrono>
#include <cstring>
#include <cwchar>
#include <string>

#include <hostkit/ipc.h>
#include <hostkit/settings.h>
#include <hostkit/sync.h>

#include "ipc/packet_wire.h"
#include "platform/pipe/server.h"
#include "platform/sync/object.h"

namespace {

using hostkit::platform::pipe::ServerInstance;
namespace sync = hostkit::platform::sync;
using namespace hostkit::ipc;

constexpr std::size_t kPathChars = 260;
constexpr int kDefaultExchangeTimeoutMs = 5000;
// After a wait for a client failed (out of descriptors, say), the loop pauses this long.
constexpr int kRetryPauseMs = 50;

// The time one exchange may take from the client's connection to the end of the reply.
int exchange_timeout_ms() {
  const std::string text = hostkit::settings::value_or("pipe_exchange_timeout", "");
  char *end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  return (!text.empty() && *end == '\0' && v > 0 && v <= 3600000) ? static_cast<int>(v) : kDefaultExchangeTimeoutMs;
}

sync::Ref<ServerInstance> instance_of(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return {};
  return sync::lookup_as<ServerInstance>(h);
}

void close_instance(HANDLE h) {
  if (sync::Ref<ServerInstance> instance = instance_of(h)) {
    instance->close();
    sync::close(h);
  }
}

}  // namespace

NamedPipe_Srv::NamedPipe_Srv()
    : m_hPipe(INVALID_HANDLE_VALUE), m_hThread(nullptr), m_nRunning(0), m_nStop(1), m_pContext(nullptr),
      m_szPipeName{}, m_pHandler(nullptr) {}

NamedPipe_Srv::NamedPipe_Srv(const NamedPipe_Srv &other) : NamedPipe_Srv() { *this = other; }

NamedPipe_Srv &NamedPipe_Srv::operator=(const NamedPipe_Srv &other) {
  if (this == &other) return *this;
  // The service belongs to one object: the copy has the settings, never the thread or the pipe.
  Destroy();
  m_pContext = other.m_pContext;
  std::wmemcpy(m_szPipeName, other.m_szPipeName, kPathChars);
  m_pHandler = other.m_pHandler;
  m_hPipe.store(INVALID_HANDLE_VALUE);
  return *this;
}

NamedPipe_Srv::~NamedPipe_Srv() { Destroy(); }

int NamedPipe_Srv::Create(LPCWSTR full_name, void *handler, unsigned long default_timeout_ms, void *context) {
  if (m_hThread != nullptr) {
    if (WaitForSingleObject(m_hThread, 1) == WAIT_TIMEOUT) return 1;
    CloseHandle(m_hThread);
    m_hThread = nullptr;
  }
  if (full_name == nullptr || std::wcslen(full_name) >= kPathChars) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::wmemset(m_szPipeName, L'\0', kPathChars);
  std::wcscpy(m_szPipeName, full_name);
  m_pHandler = handler;
  m_pContext = context;

  // A pipe from an earlier start that was not destroyed goes first.
  close_instance(m_hPipe.exchange(INVALID_HANDLE_VALUE));
  hostkit::platform::pipe::ServerOptions options;
  options.mode = 0666;  // every account may use the service
  options.default_timeout_ms = static_cast<DWORD>(default_timeout_ms);
  options.answer_on_first_use = true;  // DoWork reads the request first
  sync::Ref<ServerInstance> instance = hostkit::platform::pipe::create_instance(m_szPipeName, options);
  if (!instance) return 0;
  instance->set_exchange_timeout(exchange_timeout_ms());
  HANDLE pipe = sync::publish(instance.detach());
  if (pipe == nullptr) return 0;
  m_hPipe.store(pipe);

  m_nStop.store(0);
  m_hThread = CreateThread(nullptr, 0, &NamedPipe_Srv::ThreadWorkFunc, this, 0, nullptr);
  return m_hThread != nullptr ? 1 : 0;
}

int NamedPipe_Srv::Create(LPCWSTR machine, LPCWSTR name, void *handler, unsigned long default_timeout_ms,
                          void *context) {
  wchar_t full[kPathChars];
  NamedPipeManager::GetNamedPipeName(machine, name, full);
  return Create(full, handler, default_timeout_ms, context);
}

unsigned long NamedPipe_Srv::ThreadWorkFunc(void *server) {
  if (server == nullptr) return 1;
  static_cast<NamedPipe_Srv *>(server)->DoLoopWork();
  return 1;
}

int NamedPipe_Srv::DoLoopWork() {
  m_nRunning.store(1);
  while (m_nStop.load() == 0) {
    if (DoWork() == 0) {
      m_nStop.store(1);
      break;
    }
  }
  close_instance(m_hPipe.exchange(nullptr));
  m_nRunning.store(0);
  return 1;
}

int NamedPipe_Srv::DoWork() {
  sync::Ref<ServerInstance> instance = instance_of(m_hPipe.load());
  if (!instance) return 0;
  const auto connected = instance->connect();
  if (connected == ServerInstance::ConnectResult::interrupted) return 0;
  if (connected == ServerInstance::ConnectResult::failed) {
    // Only a stop ends the service: any other failed wait (a client that went away, a lack of
    // descriptors) is followed by the next one.
    if (m_nStop.load() != 0) return 0;
    return instance->pause(kRetryPauseMs) ? 1 : 0;
  }
  if (m_nStop.load() != 0) {
    instance->disconnect();
    return 0;
  }

  const sync::Deadline deadline = sync::Clock::now() + std::chrono::milliseconds(instance->exchange_timeout());
  // The request is read in place: the received packet is the handler's copy.
  ReceivedPacket received;
  const long n = instance->read(received.bytes(), sizeof received, deadline);
  if (n < 0 || !received.accept(static_cast<std::size_t>(n))) {
    instance->disconnect();  // the wrong size, the wrong magic, a client that went away or never wrote
    return 1;
  }
  NamedPipePacket reply;
  const auto handler = reinterpret_cast<NamedPipeHandler>(m_pHandler);
  const int answer = handler != nullptr ? handler(&received.packet, &reply) : 0;
  if (answer != 0) {
    unsigned char scratch[kPacketSize];
    instance->finish(wire_bytes(reply, scratch), kPacketSize, deadline);
  } else {
    instance->disconnect();
  }
  return 1;
}

int NamedPipe_Srv::IsThreadRuning() { return m_nRunning.load(); }

int NamedPipe_Srv::DisConnectPipe() {
  sync::Ref<ServerInstance> instance = instance_of(m_hPipe.load());
  return instance && instance->disconnect() ? 1 : 0;
}

void NamedPipe_Srv::StopListen() {
  m_nStop.store(1);
  // The wake-up cannot be missed: it stays set until the instance is gone, so a thread that is
  // just about to wait for the next client sees it too.
  if (sync::Ref<ServerInstance> instance = instance_of(m_hPipe.load())) instance->interrupt();
  if (m_hThread != nullptr) {
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
  }
}

void NamedPipe_Srv::Destroy() {
  StopListen();
  HANDLE pipe = m_hPipe.exchange(nullptr);
  if (pipe != INVALID_HANDLE_VALUE) close_instance(pipe);
}
