/*
 * Draws random names under a base folder, by default the system's temporary one, until one can be
 * created as a new folder.
 */
#include "shared.hpp"

#include <cstdint>
#include <random>
#include <stdexcept>

namespace testing_support {

std::filesystem::path new_folder(std::string_view prefix) {
  return new_folder(prefix, std::filesystem::temp_directory_path());
}

std::filesystem::path new_folder(std::string_view prefix, const std::filesystem::path& base) {
  // A name no other folder has: making the folder is the test.
  std::random_device seed;
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
  std::mt19937_64 rng((uint64_t{seed()} << 32u) ^ seed());
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < 6; ++i) name += kLetters[static_cast<std::size_t>(rng() % kLetters.size())];
    // False means the folder already exists, so another name is drawn; other errors, such as a
    // missing base, throw filesystem_error at once.
    if (std::filesystem::create_directory(base / name)) return base / name;
  }
  throw std::runtime_error("no folder can be made in " + base.string());
}

} // namespace testing_support
