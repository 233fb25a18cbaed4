#include "platform_posix.hpp"
#include "talven.hpp"

int main(int argc, char** argv) {
  platform::prepare_process();
  platform::PosixSystem sys;
  return talven::run({argv, static_cast<std::size_t>(argc)}, sys);
}
