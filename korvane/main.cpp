#include "korvane.hpp"
#include "system/host_system.hpp"

int main(int argc, char** argv) {
  platform::prepare_process();
  const platform::CommandLine command_line(argc, argv);
  platform::HostSystem sys;
  return korvane::run(command_line.words(), sys);
}
