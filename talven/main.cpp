#include "system/host_system.hpp"
#include "talven.hpp"

int main(int argc, char** argv) {
  platform::prepare_process();
  const platform::CommandLine command_line(argc, argv);
  platform::HostSystem sys;
  return talven::run(command_line.words(), sys);
}
