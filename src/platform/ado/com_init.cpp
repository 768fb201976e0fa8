/*
 * Counts COM initialisations per thread and hands out thread tokens. The first successful call
 * fixes the thread's model; later ones must ask for the same and get S_FALSE, which still needs
 * its own CoUninitialize. A refused call adds nothing to the count.
 */
#include "platform/ado/com_init.h"

#include <atomic>

#include <hostkit/ado.h>

namespace hostkit::platform::ado {
namespace {

struct ThreadCom {
  int count = 0;
  bool multithreaded = false;  // the model of the first initialisation while count > 0
};
thread_local ThreadCom t_com;

std::atomic<std::uint64_t> g_next_token{1};
thread_local std::uint64_t t_token = 0;

}  // namespace

std::uint64_t thread_token() noexcept {
  // Zero means no token yet; relaxed order suffices because only uniqueness matters.
  if (t_token == 0) t_token = g_next_token.fetch_add(1, std::memory_order_relaxed);
  return t_token;
}

int com_init_count() noexcept { return t_com.count; }

}  // namespace hostkit::platform::ado

using hostkit::platform::ado::t_com;

extern "C" HRESULT CoInitializeEx(LPVOID, DWORD flags) {
  const bool multithreaded = (flags & COINIT_APARTMENTTHREADED) == 0;
  if (t_com.count > 0) {
    if (t_com.multithreaded != multithreaded) return RPC_E_CHANGED_MODE;
    ++t_com.count;
    return S_FALSE;
  }
  t_com.count = 1;
  t_com.multithreaded = multithreaded;
  return S_OK;
}

extern "C" HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

extern "C" void CoUninitialize() {
  if (t_com.count > 0) --t_com.count;
}
