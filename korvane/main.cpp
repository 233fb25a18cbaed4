#include "host_system.hpp"
#include "korvane.hpp"

int main(int argc, char** argv) {
  platform::prepare_process();
  const platform::CommandLine command_line(argc, argv);
  platform::HostSystem sys;
  return korvane::run(command_line.words(), sys);
}
