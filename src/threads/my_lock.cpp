// MyLock: a recursive lock on a critical section.
#include <hostkit/threads.h>

MyLock::MyLock() { InitializeCriticalSection(&section_); }
MyLock::MyLock(const MyLock &) { InitializeCriticalSection(&section_); }
MyLock &MyLock::operator=(const MyLock &) { return *this; }
MyLock::~MyLock() { DeleteCriticalSection(&section_); }

void MyLock::Lock() { EnterCriticalSection(&section_); }
void MyLock::UnLock() { LeaveCriticalSection(&section_); }
