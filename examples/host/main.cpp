// A host program written the way a program ported from Windows uses the library: CString
// formatting, a sealed record file, splitting, a log line, a work queue item and a Win32 thread.
// It prints what it did and exits 0 only when every step gave the expected result.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <hostkit/hostkit.h>

// main runs the steps in order, and Check prints each result and counts failures, so a failed step
// does not stop the later ones. The queue's workers and main share g_itemsDone under g_lock, which
// main creates before the queue and deletes after it.
static int g_failures = 0;
static void Check(BOOL ok, const char *what) {
  printf("%-34s %s\n", what, ok ? "ok" : "FAILED");
  if (!ok) g_failures++;
}

static LONG g_itemsDone = 0;
static CRITICAL_SECTION g_lock;

// Items must come from new, because Abort deletes the object.
class CSquareItem : public ThreadPool::WorkItemBase {
 public:
  explicit CSquareItem(int n) : m_n(n) {}
  virtual void DoWork(void *pParam) {
    EnterCriticalSection(&g_lock);
    // Counts only when a non-null parameter arrives, so the total of 4 also shows that workers
    // received an entry from params.
    if (pParam != NULL && m_n * m_n > 0) g_itemsDone++;
    LeaveCriticalSection(&g_lock);
  }
  virtual void Abort() { delete this; }

 private:
  int m_n;
};

static LONG ItemsDone() {
  EnterCriticalSection(&g_lock);
  LONG n = g_itemsDone;
  LeaveCriticalSection(&g_lock);
  return n;
}

// Gives two results to check: 42 through the caller's int and 7 as the exit code.
DWORD WINAPI PlainThread(LPVOID pParam) {
  *(int *)pParam = 42;
  return 7;
}

int main() {
  SetLastError(ERROR_ACCESS_DENIED);
  Check(GetLastError() == ERROR_ACCESS_DENIED, "last error");
  printf("hostkit %s\n", hostkit::version());
  InitializeCriticalSection(&g_lock);

  CString strMsg, strDisk = _T("/dev/sda");
  strMsg.Format(_T("%s has %I64d bytes, %.1f%% used"), strDisk, (LONGLONG)512110190592LL, 37.5);
  Check(strMsg == _T("/dev/sda has 512110190592 bytes, 37.5% used"), "CString::Format");

  char folder[] = "/tmp/hostkit-host-XXXXXX";
  Check(mkdtemp(folder) != NULL, "temporary folder");
  CString strRecord;
  // %S takes the narrow folder name into the wide string.
  strRecord.Format(_T("%S/licence.rec"), folder);
  unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  char record[] = "seat=42;owner=Example";
  int len = (int)strlen(record);
  Check(FileOp::CByteFileOp::WriteByteFile(strRecord, (unsigned char *)record, len, 1, key, 16, 1), "sealed record written");
  unsigned char back[64] = {0};
  Check(FileOp::CByteFileOp::ReadByteFile(strRecord, back, len, 1, key, 16, 1) && memcmp(back, record, len) == 0,
        "sealed record read back");
  // Flips one bit, turning the first key byte from 1 to 0; the read must now fail.
  key[0] ^= 1;
  Check(!FileOp::CByteFileOp::ReadByteFile(strRecord, back, len, 1, key, 16, 1), "other key refused");
  unlink(CStringA(strRecord));
  rmdir(folder);

  CStringArray pieces;
  // Empty pieces are dropped, leaving a, b and c.
  Check(CPubFuncString::SplitStrToArray(L"a;;b;c;", pieces, L";") == 3 && pieces[2] == _T("c"), "SplitStrToArray");

  CAmLog log;
  Check(log.SetFileName(L"host.log"), "CAmLog::SetFileName");
  log.SetLogLevel(LogLevelInfo);
  // The log call releases this lock, so there is no matching unlock.
  log.Lock();
  log.LogInfo(L"disk %s is %d%% full", strDisk, 97);

  ThreadPool::CWorkQueue queue;
  void *params[2] = {(void *)L"left", (void *)L"right"};
  Check(queue.Create(2, 16, params), "CWorkQueue::Create");
  queue.SetExitFlag(0);
  for (int i = 1; i <= 4; i++) {
    CSquareItem *item = new CSquareItem(i);
    // A refused item still belongs to the caller.
    if (!queue.InsertWorkItem(item)) delete item;
  }
  // Polls for at most about 5 seconds (500 waits of 10 ms).
  for (int i = 0; i < 500 && ItemsDone() < 4; i++) Sleep(10);
  queue.Destroy();
  Check(ItemsDone() == 4, "work items ran");

  int out = 0;
  HANDLE hThread = CreateThread(NULL, 0, PlainThread, &out, 0, NULL);
  DWORD code = 0;
  // The order matters: the exit code and out are read only after the wait has shown that the
  // thread ended.
  Check(hThread != NULL && WaitForSingleObject(hThread, 5000) == WAIT_OBJECT_0 &&
            GetExitCodeThread(hThread, &code) && code == 7 && out == 42,
        "DWORD WINAPI thread");
  CloseHandle(hThread);

  DeleteCriticalSection(&g_lock);
  return g_failures == 0 ? 0 : 1;
}
