// ported: a small console tool as it was written for Windows, compiled unchanged against hostkit.
//
// It starts a counting thread, hands jobs to a work queue, waits for a clock, keeps a sealed
// licence record beside the executable, logs to "logs\app.log" there and reports to the system log.
// It prints each step and exits 0 only when every step gave the expected result.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <hostkit/files.h>
#include <hostkit/log.h>
#include <hostkit/record_file.h>
#include <hostkit/sync.h>
#include <hostkit/system.h>
#include <hostkit/text.h>
#include <hostkit/threads.h>

// Each step is a function that passes its outcome to Report, which counts failures for the exit
// code. The steps depend on order: Threads and WorkQueue leave their totals in globals, Logs
// writes those totals and reads them back from the file, and main then lists and deletes the logs
// folder. The counters are raised with InterlockedIncrement because other threads change them, and
// Clock shares its event with OnClock through a global.
#define JOB_COUNT 8
#define COUNT_TO 1000

static int g_nFailures = 0;
static volatile LONG g_lJobsDone = 0;
static volatile LONG g_lCounted = 0;
static HANDLE g_hClockEvent = NULL;

static void __cdecl Report(BOOL bOk, const TCHAR *pszStep) {
  _tprintf(_T("%-36s %s\n"), pszStep, bOk ? _T("ok") : _T("FAILED"));
  if (!bOk) g_nFailures++;
}

// Subtraction gives the order directly, as 3 - 9 = -6 puts 3 first. It needs values whose
// difference fits in an int, as the small numbers in Text do.
static int __cdecl CompareInts(const void *a, const void *b) { return *(const int *)a - *(const int *)b; }

static DWORD WINAPI CountingThreadProc(LPVOID lpParam) {
  // Points at a local of Threads, which waits for this thread before it returns.
  int nTimes = *(int *)lpParam;
  for (int i = 0; i < nTimes; i++) InterlockedIncrement(&g_lCounted);
  return 0;
}

static void __stdcall OnClock(long lParam) {
  // Only the id that Clock gave to StartClock sets the event.
  if (lParam == 77) SetEvent(g_hClockEvent);
}

class CJob : public ThreadPool::WorkItemBase {
 public:
  explicit CJob(int nId) : m_nId(nId) {}
  virtual ~CJob() {}
  virtual void DoWork(void *pThreadParam) {
    if (pThreadParam != NULL && m_nId >= 0) InterlockedIncrement(&g_lJobsDone);
  }
  // Makes the item free itself, so jobs must be created with new.
  virtual void Abort() { delete this; }

 private:
  int m_nId;
};

static void Threads() {
  int nTimes = COUNT_TO;
  LPTHREAD_START_ROUTINE pfnStart = CountingThreadProc;
  DWORD dwThreadId = 0;
  HANDLE hThread = CreateThread(NULL, 0, pfnStart, &nTimes, 0, &dwThreadId);
  // The counter is compared only after the wait succeeds, when the thread has finished adding to
  // it.
  Report(hThread != NULL && WaitForSingleObject(hThread, 10000) == WAIT_OBJECT_0 && g_lCounted == COUNT_TO,
         _T("thread through LPTHREAD_START_ROUTINE"));
  if (hThread != NULL) CloseHandle(hThread);
}

static void WorkQueue() {
  ThreadPool::CWorkQueue queue;
  void *params[2] = {(void *)_T("first"), (void *)_T("second")};
  BOOL bCreated = queue.Create(2, JOB_COUNT, params);
  queue.SetExitFlag(0);
  for (int i = 0; i < JOB_COUNT; i++) {
    ThreadPool::WorkItemBase *pItem = new CJob(i);
    if (!queue.InsertWorkItem(pItem)) delete pItem;  // refused: the item is still ours
  }
  // Waits at most about 10 seconds (1000 sleeps of 10 ms) and ends early once all jobs are
  // counted.
  for (int i = 0; i < 1000 && g_lJobsDone < JOB_COUNT; i++) Sleep(10);
  queue.Destroy();
  Report(bCreated && g_lJobsDone == JOB_COUNT, _T("work queue jobs"));
}

static void Clock() {
  // Manual-reset and initially unset, so a notification that arrives before the wait is still
  // seen. It must exist before the clock starts, because OnClock uses the handle.
  g_hClockEvent = CreateEvent(NULL, TRUE, FALSE, NULL);
  CClock clock;
  // Passing OnClock as void * drops its type, so the compiler will not notice if its signature
  // changes.
  clock.StartClock(77, (void *)OnClock, 200);
  Report(WaitForSingleObject(g_hClockEvent, 10000) == WAIT_OBJECT_0, _T("clock notification"));
  CloseHandle(g_hClockEvent);
}

static void Text() {
  TCHAR szLine[MAX_PATH];
  ZeroMemory(szLine, sizeof(szLine));
  _tcscpy(szLine, _T("alpha;beta;;gamma"));
  CStringArray arPieces;
  int nPieces = CPubFuncString::SplitStrToArray(szLine, arPieces, _T(";"));
  TCHAR szJoined[64];
  _stprintf(szJoined, _T("%s+%s+%s"), (LPCTSTR)arPieces[0], (LPCTSTR)arPieces[1], (LPCTSTR)arPieces[2]);
  // The empty piece between the two semicolons is dropped, giving 3 pieces. The joined length is 5
  // + 1 + 4 + 1 + 5 = 16.
  Report(nPieces == 3 && _tcscmp(szJoined, _T("alpha+beta+gamma")) == 0 && _tcslen(szJoined) == 16,
         _T("split and TCHAR formatting"));

  CString strValue = CPubFuncString::Lrchar(_T("key=value"), _T("="), 0, 0);
  Report(strValue == _T("value"), _T("Lrchar"));

  int arNumbers[5] = {5, 3, 9, 1, 7};
  int arSorted[5];
  // sizeof gives the whole array's bytes, since arNumbers is an array here and not a pointer. The
  // sort then works on the copy, and the last check confirms that arNumbers still starts with 5.
  CopyMemory(arSorted, arNumbers, sizeof(arNumbers));
  qsort(arSorted, 5, sizeof(int), CompareInts);
  Report(arSorted[0] == 1 && arSorted[4] == 9 && arNumbers[0] == 5, _T("CopyMemory and a __cdecl comparator"));
}

static void Record(const TCHAR *pszFolder) {
  TCHAR szRecord[MAX_PATH];
  _stprintf(szRecord, _T("%s\\licence.rec"), pszFolder);
  unsigned char key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
  char szSeat[] = "seats=25;owner=Example Ltd";
  // The length is 26 without the terminator, well inside the 64 bytes of back. The same length is
  // passed to the write, the read and the comparison.
  int nLength = (int)strlen(szSeat);
  BOOL bWritten = FileOp::CByteFileOp::WriteByteFile(szRecord, (unsigned char *)szSeat, nLength, 1, key, 8, 1);
  unsigned char back[64];
  ZeroMemory(back, sizeof(back));
  BOOL bRead = FileOp::CByteFileOp::ReadByteFile(szRecord, back, nLength, 1, key, 8, 1);
  Report(bWritten && bRead && memcmp(back, szSeat, nLength) == 0, _T("sealed record at a \\ path"));
  CString strDigest = CPubFuncFile::GetFileMD5Code(szRecord);
  // An MD5 digest is 16 bytes, written as 32 hexadecimal digits.
  Report(strDigest.GetLength() == 32, _T("digest of the record"));
}

static void Logs(const TCHAR *pszFolder) {
  CAmLog log;
  BOOL bOpened = log.SetFileName(_T("logs\\app.log"));  // in the executable's folder
  log.SetLogLevel(LogLevelInfo);
  // Taken before the log call, which releases it.
  log.Lock();
  log.LogInfo(_T("%d jobs done, counted to %d"), (int)g_lJobsDone, (int)g_lCounted);
  // Closing writes out the buffered line, so the fopen below can find it in the file.
  log.SetFileName(_T("none-such-folder\\x.log"));  // fails, and closes app.log

  // fopen is the C library's own: it knows only "/".
  TCHAR szLog[MAX_PATH];
  _stprintf(szLog, _T("%s/logs/app.log"), pszFolder);
  FILE *pFile = fopen(CStringA(szLog), "rb");
  char szText[256] = {0};
  if (pFile != NULL) {
    // Reads one byte less than the buffer holds, leaving room for the terminator that strstr
    // needs.
    size_t nRead = fread(szText, 1, sizeof(szText) - 1, pFile);
    szText[nRead] = '\0';
    fclose(pFile);
  }
  // The literal repeats JOB_COUNT and COUNT_TO, so changing either macro means changing this text
  // too.
  Report(bOpened && strstr(szText, "8 jobs done, counted to 1000") != NULL, _T("log at logs\\app.log"));

  CPubFuncWin::AddToSystemLog(_T("ported"), _T("ported example finished"), EVENTLOG_INFORMATION_TYPE);
}

int main() {
  // The log and the record live beside the executable, in a folder made the Windows way.
  CString strFolder = CPubFuncFile::GetAppPath();
  // GetAppPath's failure value is the text NULL; testing it first keeps CreateDir from making a
  // folder under that name.
  Report(strFolder != _T("NULL") && CPubFuncFile::CreateDir(strFolder + _T("\\logs")), _T("logs folder beside the program"));

  Threads();
  WorkQueue();
  Clock();
  Text();
  Record(strFolder);
  Logs(strFolder);

  CArray<MyFileInfo, MyFileInfo const &> arFiles;
  CPubFuncFile::EnumFiles(strFolder + _T("\\logs"), arFiles, 0);
  // The size is tested first so that arFiles[0] exists. Exactly one file is expected, so anything
  // else written to logs fails this step.
  Report(arFiles.GetSize() == 1 && _tcscmp(arFiles[0].szName, _T("app.log")) == 0, _T("EnumFiles of the logs folder"));
  Report(FileOp::FileOpJet::DeleteDir(strFolder + _T("\\logs"), 1), _T("DeleteDir of the logs folder"));
  return g_nFailures == 0 ? 0 : 1;
}
