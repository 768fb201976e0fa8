#pragma once
// Whether a session's connection is open, for the pool and the factory that hand sessions out.
#include <exception>

#include <hostkit/db.h>

namespace hostkit::db {

// A failing state query counts as closed, so the session is reconnected or given back instead
// of lost.
inline bool session_open(CDB &session) {
  try {
    return session.IsConOpen() != 0;
  } catch (const _com_error &) {
  } catch (const std::exception &) {
  }
  return false;
}

}  // namespace hostkit::db
