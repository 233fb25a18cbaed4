#include "host_system.hpp"
#include "korvane.hpp"

int main(int argc, char** argv) {
  platform::prepare_process();
  platform::HostSystem sys;
  return korvane::run({argv, static_cast<std::size_t>(argc)}, sys);
}
