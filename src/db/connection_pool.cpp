// Memory::DBConnPool: sessions lent one per statement.
#include <atomic>
#include <deque>
#include <exception>
#include <mutex>
#include <new>

#include <hostkit/db.h>

#include "db/session_open.h"

// Keeps a list of open sessions and lends one to each statement: Open and Exec take the front one
// through AllockElementDBHandle, run on it and put it at the back with give_back. The lock guards
// the list and the settings but is not held while a statement runs. A session on loan is not in
// the list, so destroy_all does not reach it. Create must have succeeded before statements are
// accepted, and the setters and Rebuild replace the idle sessions.
struct Memory::DBConnPool::State {
  // Re-entrant: the setters destroy and build while holding it.
  std::recursive_mutex lock;
  std::deque<CDB *> free;  // idle sessions, the one idle longest first
  // Borrowed, not copied: the caller's object must stay alive as long as a later build may read
  // it.
  DBSetting *setting = nullptr;
  unsigned int count = 0;
  // Holds the result of the last build, or 0 after Destroy. Atomic because the statement methods
  // read it without the lock.
  std::atomic<int> working{0};

  void destroy_all() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    while (!free.empty()) {
      CDB *session = free.front();
      free.pop_front();
      session->ExitDatabase();
      delete session;
    }
  }

  // Makes `count` sessions; any failure destroys every session of the list.
  int build() {
    std::lock_guard<std::recursive_mutex> hold(lock);
    unsigned int made = 0;
    for (unsigned int i = 0; i < count; ++i) {
      CDB *session = new (std::nothrow) CDB();
      // Skipping on leaves made short of count, which the check after the loop turns into a failed
      // build.
      if (!session) continue;
      session->Reset();
      if (setting) session->SetDBSet(setting);
      if (!session->InitDataBase()) {
        session->ExitDatabase();
        delete session;
        break;
      }
      free.push_back(session);
      ++made;
    }
    // With count 5 and a third login that fails, made is 2: both sessions are destroyed and the
    // result is 0. With count 0 nothing is made and the result is 1.
    if (made < count) destroy_all();
    return made == count ? 1 : 0;
  }

  void give_back(CDB *session) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    free.push_back(session);
  }
};

namespace Memory {

DBConnPool::DBConnPool() : state_(new State()) {}

DBConnPool::~DBConnPool() {
  state_->destroy_all();
  delete state_;
}

int DBConnPool::Create(DBSetting *setting, unsigned int count) {
  std::lock_guard<std::recursive_mutex> hold(state_->lock);
  // A pool already working ignores the new setting and count; only Destroy or a failed build lets
  // Create take them.
  if (state_->working.load() == 1) return 1;
  state_->setting = setting;
  state_->count = count;
  const int built = state_->build();
  state_->working.store(built);
  return built;
}

int DBConnPool::IsWorking() { return state_->working.load(); }

void DBConnPool::Destroy() {
  std::lock_guard<std::recursive_mutex> hold(state_->lock);
  state_->destroy_all();
  state_->working.store(0);
}

int DBConnPool::Rebuild() {
  std::lock_guard<std::recursive_mutex> hold(state_->lock);
  state_->destroy_all();
  const int built = state_->build();
  state_->working.store(built);
  return built;
}

CDB *DBConnPool::AllockElementDBHandle() {
  CDB *session = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(state_->lock);
    // There is no waiting for a session to come back: with all of them on loan the statement fails
    // at once.
    if (state_->free.empty()) return nullptr;
    session = state_->free.front();
    state_->free.pop_front();
  }
  // The lock is already released here, so a slow login holds up only this caller.
  if (hostkit::db::session_open(*session)) return session;
  session->ExitDatabase();
  if (session->InitDataBase()) return session;
  // A session whose login failed still goes back, so the pool keeps its size and a later loan
  // tries the login again.
  state_->give_back(session);
  return nullptr;
}

void DBConnPool::SetDBSettting(DBSetting *setting) {
  std::lock_guard<std::recursive_mutex> hold(state_->lock);
  // An object edited in place is compared with itself and counts as unchanged; Rebuild applies
  // such an edit.
  if (state_->setting && state_->setting->IsSame(setting)) return;
  state_->setting = setting;
  state_->destroy_all();
  state_->working.store(state_->build());
}

void DBConnPool::SetMaxConnCount(unsigned int count) {
  std::lock_guard<std::recursive_mutex> hold(state_->lock);
  state_->count = count;
  state_->destroy_all();
  state_->working.store(state_->build());
}

int DBConnPool::Open(_RecordsetPtr &recordset, const wchar_t *query) {
  if (state_->working.load() == 0) return 0;
  CDB *session = AllockElementDBHandle();
  if (!session) return 0;
  const int result = session->Open(recordset, query);
  state_->give_back(session);
  return result;
}

_RecordsetPtr DBConnPool::Open(const wchar_t *const query) {
  if (state_->working.load() == 0) return nullptr;
  CDB *session = AllockElementDBHandle();
  if (!session) return nullptr;
  _RecordsetPtr recordset = session->Open(query);
  bool keep = false;
  try {
    keep = recordset && recordset->GetState() == adStateOpen;
  } catch (const _com_error &) {
  } catch (const std::exception &) {
  }
  if (!keep) {
    recordset = nullptr;
    // Disconnecting makes the next loan of this session find it closed and log in afresh.
    session->ExitDatabase();
  }
  state_->give_back(session);
  return recordset;
}

int DBConnPool::Exec(const wchar_t *const command) {
  if (state_->working.load() == 0) return 0;
  CDB *session = AllockElementDBHandle();
  if (!session) return 0;
  const int result = session->Exec(command, adCmdText);
  state_->give_back(session);
  return result;
}

}  // namespace Memory
