#pragma once
// Inter-process communication: named-pipe endpoints (NamedPipeServer, NamedPipeClient,
// NamedPipeManager), the packet pipe service (NamedPipePacket, NamedPipe_Srv, NamedPipe_Clt) and
// named shared memory (SharedMemory, SharedData, CShareMemory).
//
// A pipe "\\.\pipe\NAME" (or "\\HOST\pipe\NAME" with HOST this machine) is a Unix-domain stream
// socket in <runtime>/pipe; names ignore case. Pipes are byte streams: a read shorter than what
// was written leaves the rest for the next read. A pipe instance serves one client at a time;
// while every instance of a name is busy, another client's open fails at once (ERROR_PIPE_BUSY).
// Pipes of other machines cannot be reached. Writes to a closed peer fail; they never raise SIGPIPE.
//
// Shared-memory blocks are POSIX shared-memory objects (mode 0600). Names are case-sensitive; a
// name without prefix or with "Local\" belongs to the calling account, a "Global\" name is
// machine-wide. A block exists while some process holds it.
#include <atomic>
#include <cstddef>

#include <hostkit/compat.h>

// --- pipe endpoints ---------------------------------------------------------------------------

// One pipe instance on this machine, serving one client at a time. The socket has mode 0600: only
// the creating account (and root) can open it, as with the default security of a Windows pipe.
// Several instances of one name may exist in one process (a server with a thread per instance);
// a name that another process serves cannot be created (ERROR_PIPE_BUSY).
class HOSTKIT_API NamedPipeServer {
 public:
  NamedPipeServer();
  ~NamedPipeServer();

  // Creates an instance of "\\.\pipe\NAME" (NAME at most 246 characters). 1, or 0.
  int Create(LPCWSTR name);
  // Waits until a client is connected; 1 also when the client came before the call (the last error
  // is then ERROR_PIPE_CONNECTED, 535). The argument is ignored.
  int Connect(int unused);
  // One read: the byte count (at least 1), or -1 (failure, nothing read, or the client closed).
  int Read(unsigned char *buffer, int size);
  // One write: `size` when all bytes were written, else -1.
  int Write(unsigned char *data, int size);
  // Ends the current client's connection so that the instance takes the next client; non-zero on
  // success, 0 (ERROR_PIPE_LISTENING) when no client is connected.
  int Disconnect();
  // Closes the instance; non-zero on success. The handle keeps its value, and a second Destroy
  // (also through a copy) fails instead of closing anything else.
  int Destroy();

 private:
  HANDLE m_hPipe;
};

class HOSTKIT_API NamedPipeClient {
 public:
  NamedPipeClient();
  ~NamedPipeClient();

  // Opens "\\.\pipe\NAME": -1 when it cannot be opened (no server, busy, no access); -2 when it
  // was opened (0, with the full name stored, only when the last error is then ERROR_PIPE_BUSY,
  // which an open that succeeded never leaves).
  int Create(LPCWSTR name);
  // Waits up to `milliseconds` until an instance of "\\.\pipe\NAME" is free: 1, or 0 (at once when
  // no server serves the name). 0 uses the server's default time-out, -1 waits without limit.
  int Wait(LPCWSTR name, int milliseconds);
  // One read: the byte count, 0 for a read of 0 bytes, -1 on failure or when the server closed.
  int Read(unsigned char *buffer, int size);
  // One write: the count written (whether or not all), or -1.
  int Write(unsigned char *data, int size);
  // Closes the pipe; non-zero on success.
  int Destroy();

 private:
  HANDLE m_hPipe;
  wchar_t m_szPipeName[260];
};

class HOSTKIT_API NamedPipeManager {
 public:
  // Writes "\\MACHINE\pipe\NAME" into `out` (which holds 260 characters), the rest of the 260
  // filled with NULs. A result of 260 characters or more does not fit: `out` is then all NULs.
  static void GetNamedPipeName(LPCWSTR machine, LPCWSTR name, LPWSTR out);
};

// --- packet pipe service ----------------------------------------------------------------------

// The 8188-byte packet of the packet service, the same in both directions; numbers little-endian.
// A new packet has the magic, zero filler, zero header words and zero data.
struct NamedPipePacket {
  char Magic[9];             // "$#@)!~(*" and a NUL
  unsigned char Filler[3];   // zero in packets the library builds; not examined
  DWORD Word1;               // header words: their meaning belongs to the host's protocol
  DWORD Word2;
  unsigned char Data[8168];  // host data

  NamedPipePacket() : Magic{'$', '#', '@', ')', '!', '~', '(', '*', '\0'}, Filler{}, Word1(0), Word2(0), Data{} {}
};
static_assert(sizeof(NamedPipePacket) == 8188);
static_assert(offsetof(NamedPipePacket, Filler) == 9);
static_assert(offsetof(NamedPipePacket, Word1) == 12);
static_assert(offsetof(NamedPipePacket, Word2) == 16);
static_assert(offsetof(NamedPipePacket, Data) == 20);
static_assert(sizeof(DWORD) == 4);

// The host's request handler: the received request (a copy it may change) and a fresh reply;
// non-zero sends the reply, 0 sends nothing.
using NamedPipeHandler = int (*)(NamedPipePacket *request, NamedPipePacket *reply);

// A request/response service on one pipe, served by a listening thread, one client at a time.
// The pipe has mode 0666: every local account may send requests, and the handler cannot tell
// them apart. A request that is not exactly one 8188-byte packet with the magic is dropped
// without a reply. Each exchange has a time-out (the setting `pipe_exchange_timeout`, in
// milliseconds, default 5000), so a client that never writes or never reads cannot hold the only
// instance; a failed wait for a client does not end the service, only StopListen or Destroy do.
//
// A copy (construction or assignment) takes the name, handler and context but no running service:
// it starts stopped, so destroying the copy leaves the original serving.
class HOSTKIT_API NamedPipe_Srv {
 public:
  NamedPipe_Srv();
  NamedPipe_Srv(const NamedPipe_Srv &other);
  NamedPipe_Srv &operator=(const NamedPipe_Srv &other);
  ~NamedPipe_Srv();

  // Starts the service on the full pipe name (at most 259 characters) with `handler` (a
  // NamedPipeHandler), the pipe's default wait time-out in milliseconds (what a client's wait with
  // the default time-out uses; 0: 50 ms) and a context that is stored only. 1 when the service
  // runs (also when it ran already, keeping its name and handler), 0 when the pipe or the thread
  // could not be made.
  int Create(LPCWSTR full_name, void *handler, unsigned long default_timeout_ms, void *context);
  int Create(LPCWSTR machine, LPCWSTR name, void *handler, unsigned long default_timeout_ms, void *context);

  static unsigned long ThreadWorkFunc(void *server);
  int DoLoopWork();
  // Serves one client: 0 when the loop must end (a stop was asked), else 1.
  int DoWork();
  int IsThreadRuning();
  int DisConnectPipe();
  // Stops the listening thread and waits for it; promptly, whether it waits for a client or for a
  // request. Never called from the handler.
  void StopListen();
  void Destroy();

 private:
  std::atomic<HANDLE> m_hPipe;
  HANDLE m_hThread;
  std::atomic<int> m_nRunning;
  std::atomic<int> m_nStop;
  void *m_pContext;
  wchar_t m_szPipeName[260];
  void *m_pHandler;
};

class HOSTKIT_API NamedPipe_Clt {
 public:
  // One exchange: opens the pipe (failing at once when it is busy), sends the request as the
  // caller filled it, receives the reply and checks its magic. 1, or 0 on any failure (also for a
  // null reply).
  static int SendAndRecv(LPCWSTR full_name, NamedPipePacket *request, NamedPipePacket *reply);
  // Up to `attempts` exchanges (0 counts as 1), pausing 1 ms after every failed one.
  static int SendAndRecv(LPCWSTR full_name, NamedPipePacket *request, NamedPipePacket *reply, unsigned long attempts);
  static int SendAndRecv(LPCWSTR machine, LPCWSTR name, NamedPipePacket *request, NamedPipePacket *reply,
                         unsigned long attempts);
  // 10 attempts.
  static int SendAndRecv(LPCWSTR machine, LPCWSTR name, NamedPipePacket *request, NamedPipePacket *reply);
};

// --- shared memory ----------------------------------------------------------------------------

// A 536-byte record copied whole; its contents belong to the host.
struct SharedData {
  BYTE Data[536];
};
static_assert(sizeof(SharedData) == 536);

// Copies bytes into and out of named blocks. The first write of a name in a process creates the
// block (with that size) or attaches to the existing one, and the process keeps holding it, so the
// block and its contents stay for readers in other processes as long as the process lives or until
// CloseSharedMemory. A transfer larger than the block fails and copies nothing.
class HOSTKIT_API SharedMemory {
 public:
  static int WriteSharedMemory(void *const data, unsigned long size, LPCWSTR name);
  // 1 with the bytes copied; 0 when no living process holds a block of that name.
  static int ReadSharedMemory(void *data, unsigned long size, LPCWSTR name);
  static int WriteSharedMemory(SharedData const *data, LPCWSTR name);
  static int ReadSharedMemory(SharedData *data, LPCWSTR name);
  // Gives up this process's hold on the block (the writes' hold and every CShareMemory object of
  // this process bound to it, which are then unbound). The block stays while other processes hold
  // it; when none does, it is gone.
  static void CloseSharedMemory(LPCWSTR name);
};

// An object bound to one 144-byte block: a UTF-16 text of at most 63 characters at offset 0, a
// 32-bit int at 128, a 32-bit long at 132, a 32-bit DWORD at 136 and a window handle as a 32-bit
// number at 140 (little-endian). Reads copy the whole block into the object's image, writes the
// whole image into the block. The binding is this process's hold on the block: it lasts until the
// process ends (or SharedMemory::CloseSharedMemory), not only as long as the object.
class HOSTKIT_API CShareMemory {
 public:
  explicit CShareMemory(int create = 1);
  CShareMemory(const CShareMemory &other);
  CShareMemory &operator=(const CShareMemory &other);
  virtual ~CShareMemory();

  // With the create flag set, creates a 144-byte block of that name or attaches to the existing
  // one; with it clear, opens an existing block only. An empty name with the create flag makes a
  // block that no other process can reach. 1 when the object is bound, else 0.
  int CreateMemFile(CString name);
  // The same with the object's stored name (empty unless copied from another object).
  int CreateMemFile();

  int ReadFile();
  int GetInt();
  long GetLong();
  unsigned long GetDword();
  HWND__ *GetHWnd();
  CString GetStr();

  int WriteInt(int value);
  int Writelong(long value);             // stores the low 32 bits
  int WriteDWORD(unsigned long value);   // stores the low 32 bits
  int WriteHWnd(HWND__ *window);         // stores the handle as a 32-bit number
  int WriteStr(CString text);            // at most 63 UTF-16 units; longer texts are cut

 private:
  bool Transfer(bool to_block);

  CString m_strName;
  HANDLE m_hMapFile;
  BYTE m_Image[144];
  int m_nCreate;
};
