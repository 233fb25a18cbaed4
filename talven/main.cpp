#include "host_system.hpp"
#include "talven.hpp"

int main(int argc, char** argv) {
  platform::prepare_process();
  platform::HostSystem sys;
  return talven::run({argv, static_cast<std::size_t>(argc)}, sys);
}
