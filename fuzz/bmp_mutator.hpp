// A mutator that knows the layout of indexed BMPs, for the reader of other
// programs' files: byte flips alone seldom get past the header's checks, and
// almost never keep an RLE stream in step. It takes an input apart into its
// file and information header, palette and pixel data, changes fields to
// values that sit on the checks' edges, reshapes the palette, rewrites the
// header as another kind, or edits an RLE stream as codes (runs, absolute
// runs, ends of line and of image, deltas), then lays the parts out again with
// the offsets right, unless the change was to make them lie. An input that is
// no BMP gives way, half the time, to a new file made from the seed. The same
// input, seed and raw mutator give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzzing {

// Changes bytes with no knowledge of their meaning, as LLVMFuzzerMutate: size
// bytes of data, which has room for max_size; returns the new size.
using RawMutate = std::size_t (*)(uint8_t* data, std::size_t size, std::size_t max_size);

// Mutates the size bytes of data in place (room for max_size) and returns
// the new size, at most max_size.
std::size_t mutate_bmp(uint8_t* data, std::size_t size, std::size_t max_size, unsigned seed, RawMutate raw);

} // namespace fuzzing
