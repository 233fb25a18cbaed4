#include "host_system.hpp"
#include "mirtok.hpp"

int main(int argc, char** argv) {
  platform::prepare_process();
  platform::HostSystem sys;
  return mirtok::run({argv, static_cast<std::size_t>(argc)}, sys);
}
