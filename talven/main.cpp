/*
 * Chooses the mixing kernels, then hands the command line to talven::run, whose result becomes the
 * exit status.
 */
#include "cpu/variants.hpp"
#include "kernels/mix.hpp"
#include "system/host_system.hpp"
#include "talven.hpp"

int main(int argc, char** argv) {
  platform::prepare_process();
  return platform::run_on_own_stack([argc, argv] {
    const platform::CommandLine command_line(argc, argv);
    platform::HostSystem sys;
    // Comes before run, whose mix_row calls go through the chosen table.
    talven::kernels().choose(sys.environment(cpu::kKernelsVariable));
    return talven::run(command_line.words(), sys);
  });
}
