/*
 * Prepares the process, then on a stack of its own chooses the kernels from the environment before
 * the tool runs with them.
 */
#include "cpu/variants.hpp"
#include "kernels/edge_smooth.hpp"
#include "korvane.hpp"
#include "system/host_system.hpp"

int main(int argc, char** argv) {
  platform::prepare_process();
  return platform::run_on_own_stack([argc, argv] {
    const platform::CommandLine command_line(argc, argv);
    platform::HostSystem sys;
    korvane::kernels().choose(sys.environment(cpu::kKernelsVariable));
    return korvane::run(command_line.words(), sys);
  });
}
