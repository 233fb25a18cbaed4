/*
 * Prepares the process, then runs the tool on a separate stack and returns its exit status.
 */
#include "cpu/variants.hpp"
#include "kernels/maps.hpp"
#include "mirtok.hpp"
#include "system/host_system.hpp"

int main(int argc, char** argv) {
  platform::prepare_process();
  return platform::run_on_own_stack([argc, argv] {
    const platform::CommandLine command_line(argc, argv);
    platform::HostSystem sys;
    // Chosen before run starts, since run may turn files on several threads.
    mirtok::kernels().choose(sys.environment(cpu::kKernelsVariable));
    return mirtok::run(command_line.words(), sys);
  });
}
