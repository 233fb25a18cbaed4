// Stands in for getaddrinfo in statically linked test programs, which never
// stream their results to a socket (see tests/CMakeLists.txt): every lookup
// fails, as it would on a machine without a network.
#include <netdb.h>

extern "C" int __wrap_getaddrinfo(const char*, const char*, const addrinfo*, addrinfo** res) {
  *res = nullptr;
  return EAI_FAIL;
}
