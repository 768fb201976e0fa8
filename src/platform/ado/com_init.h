#pragma once
// The per-thread COM initialisation count behind CoInitialize/CoInitializeEx/CoUninitialize
// (<hostkit/ado.h>). Every stand-in that initialises COM (the database session, the library's
// start-up helpers) goes through those three calls, so they share one count per thread.
#include <cstdint>

namespace hostkit::platform::ado {

// Identifies the calling thread for the life of the process; never reused by a later thread (a
// thread id may be), so an object can tell whether it is on the thread where it initialised COM.
std::uint64_t thread_token() noexcept;

// The calling thread's count of initialisations not yet undone (0: not initialised).
int com_init_count() noexcept;

}  // namespace hostkit::platform::ado
