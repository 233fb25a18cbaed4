#include "korvane.hpp"
#include "platform_posix.hpp"

int main(int argc, char** argv) {
  platform::prepare_process();
  platform::PosixSystem sys;
  return korvane::run({argv, static_cast<std::size_t>(argc)}, sys);
}
