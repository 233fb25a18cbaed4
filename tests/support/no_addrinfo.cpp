// Stands in for getaddrinfo in statically linked test programs, which never
// stream their results to a socket (see tests/CMakeLists.txt): every lookup
// fails, as it would on a machine without a network.
#include <netdb.h>

// The name is the one the linker's --wrap=getaddrinfo sends the calls to.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" int __wrap_getaddrinfo(const char* /*node*/, const char* /*service*/, const addrinfo* /*hints*/,
                                  addrinfo** res) {
  *res = nullptr;
  return EAI_FAIL;
}
