#include <cstdio>

#include <hostkit/hostkit.h>

int main() {
  SetLastError(ERROR_ACCESS_DENIED);
  std::printf("hostkit %s, last error %u\n", hostkit::version(), static_cast<unsigned>(GetLastError()));
  return GetLastError() == ERROR_ACCESS_DENIED ? 0 : 1;
}
