/*
 * Mutates a BMP file for a fuzzer along the lines of its format, so that changes reach the palette
 * and the run-length codes and not just the first header check. mutate_bmp() splits the input into
 * header, palette and pixel data, changes them by one randomly chosen method, and joins them
 * again. Joining works out the offsets and sizes afresh, unless the mutation was to make one of
 * them wrong. Input that cannot be split is replaced by a generated file or goes to the raw byte
 * mutator. The random choices made here are drawn from one generator, started from the caller's
 * seed.
 */
#include "bmp_mutator.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace fuzzing {
namespace {

using Bytes = std::vector<uint8_t>;

// splitmix64: small, and the same sequence on every compiler and processor.
class Rng {
public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  // The state just steps by a constant and wraps; the mixing works on a copy and is not fed back.
  // Any seed will do, 0 included.
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // A number from 0 to n - 1; n at least 1.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
  // True about once in n draws. It uses up a number whatever the answer, so adding a call shifts
  // all the choices after it.
  bool one_in(uint32_t n) { return below(n) == 0; }
  uint8_t byte() { return static_cast<uint8_t>(next()); }
  // The array must not be empty: below(0) would divide by zero.
  template <class T, std::size_t N> T pick(const std::array<T, N>& from) { return from[below(N)]; }

private:
  uint64_t state_;
};

// Needs to match the sizes that kind_of() accepts in the reader. A size missing here is neither
// generated nor taken apart.
constexpr std::array<uint32_t, 8> kInfoSizes{12, 16, 40, 52, 56, 64, 108, 124};
constexpr std::size_t kFileHeader = 14;

// Little-endian. Bytes past the end count as 0 one by one, so a field that is half there still
// gives its low bytes.
uint32_t get(std::span<const uint8_t> b, std::size_t at, std::size_t width) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < width && at + i < b.size(); ++i) v |= uint32_t{b[at + i]} << (8 * i);
  return v;
}
// Never grows b: bytes past its end are dropped, so writing a field that a short header lacks does
// nothing. A value too wide for the field loses its high bits, 70000 in 2 bytes becoming 4464.
void put(Bytes& b, std::size_t at, std::size_t width, uint32_t v) {
  for (std::size_t i = 0; i < width && at + i < b.size(); ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

bool known_size(uint32_t info_size) {
  return std::find(kInfoSizes.begin(), kInfoSizes.end(), info_size) != kInfoSizes.end();
}

// The fields of the information header that the reader looks at.
struct Shape {
  uint32_t info_size = 40;
  int32_t width = 1;
  int32_t height = 1; // negative: top-down
  uint32_t depth = 8;
  uint32_t compression = 0;
  // 0 stands for the full palette of the depth, as palette_entries() works it out.
  uint32_t colours_used = 0;
};

// Where a field lies in the information header of a kind: its offset in the
// file and its width in bytes.
struct Place {
  std::size_t at = 0;
  std::size_t width = 0;
};
// The 12-byte kind has 2-byte sides where the others have 4-byte ones, so its planes and depth lie
// 4 bytes earlier: the depth at 24 and not 28.
Place width_place(uint32_t info_size) { return info_size == 12 ? Place{18, 2} : Place{18, 4}; }
Place height_place(uint32_t info_size) { return info_size == 12 ? Place{20, 2} : Place{22, 4}; }
Place planes_place(uint32_t info_size) { return info_size == 12 ? Place{22, 2} : Place{26, 2}; }
Place depth_place(uint32_t info_size) { return info_size == 12 ? Place{24, 2} : Place{28, 2}; }
// Among the sizes in kInfoSizes this leaves out 12 and 16, whose headers end before offset 30,
// where the compression field lies.
bool has_compression(uint32_t info_size) { return info_size >= 40; }

// Takes a bare header as well as a whole file, and checks nothing: after a mutation the sides and
// the depth can be any number.
Shape read_shape(std::span<const uint8_t> head) {
  Shape s;
  s.info_size = get(head, 14, 4);
  const Place w = width_place(s.info_size);
  const Place h = height_place(s.info_size);
  // A 4-byte field keeps its bit pattern, so 0xFFFFFFFF becomes -1, while a 2-byte one stays
  // between 0 and 65535.
  s.width = static_cast<int32_t>(get(head, w.at, w.width));
  s.height = static_cast<int32_t>(get(head, h.at, h.width)); // OS/2 1.x: unsigned 16 bits
  s.depth = get(head, depth_place(s.info_size).at, 2);
  if (has_compression(s.info_size)) {
    s.compression = get(head, 30, 4);
    s.colours_used = get(head, 46, 4);
  }
  return s;
}

// The file header and an information header of the shape's kind; the
// offsets and sizes are set when the parts are laid out.
Bytes make_head(const Shape& s, Rng& rng) {
  // The size must be one of kInfoSizes, since it sets the length of the buffer. Fields not written
  // below stay 0.
  Bytes head(kFileHeader + s.info_size);
  head[0] = 'B';
  head[1] = 'M';
  put(head, 14, 4, s.info_size);
  const Place w = width_place(s.info_size);
  put(head, w.at, w.width, static_cast<uint32_t>(s.width));
  const Place h = height_place(s.info_size);
  put(head, h.at, h.width, static_cast<uint32_t>(s.height));
  put(head, planes_place(s.info_size).at, 2, 1);
  put(head, depth_place(s.info_size).at, 2, s.depth);
  if (has_compression(s.info_size)) {
    put(head, 30, 4, s.compression);
    put(head, 38, 4, rng.one_in(2) ? 2835 : rng.byte());
    put(head, 42, 4, rng.one_in(2) ? 2835 : rng.byte());
    put(head, 46, 4, s.colours_used);
  }
  return head;
}

unsigned entry_size(uint32_t info_size) { return info_size == 12 ? 3 : 4; }
// Always from 1 to 256, whatever a mutated header says: a count above 256 is ignored and a depth
// above 8 is not used as a shift. This bounds the memory asked for by some_palette().
unsigned palette_entries(const Shape& s) {
  if (s.colours_used != 0 && s.colours_used <= 256) return s.colours_used;
  return s.depth <= 8 ? 1u << s.depth : 256u;
}

// An input taken apart. Offsets and sizes in the header are rewritten by
// lay_out() unless lies is set.
struct Parts {
  Bytes head; // file header and information header
  Bytes palette;
  Bytes data;
  // Set by tell_lies(), whose wrong value lay_out() would otherwise put right.
  bool lies = false;
};

// On success the three parts together hold every byte of the file, in order. On failure p is left
// as it was.
bool take_apart(std::span<const uint8_t> file, Parts& p) {
  if (file.size() < 18 || file[0] != 'B' || file[1] != 'M') return false;
  const uint32_t info_size = get(file, 14, 4);
  if (!known_size(info_size) || kFileHeader + info_size > file.size()) return false;
  const std::size_t head_end = kFileHeader + info_size;
  std::size_t data_at = get(file, 10, 4);
  // A stored offset is followed if it falls between the end of the header and the end of the file.
  // If not, the split goes where the palette should end: at 54 + 1024 = 1078 for a 40-byte header
  // with 8 bits and no colour count, or at the end of a shorter file.
  if (data_at < head_end || data_at > file.size()) {
    const std::size_t want = std::size_t{palette_entries(read_shape(file))} * entry_size(info_size);
    data_at = std::min(file.size(), head_end + want);
  }
  p.head.assign(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(head_end));
  p.palette.assign(file.begin() + static_cast<std::ptrdiff_t>(head_end),
                   file.begin() + static_cast<std::ptrdiff_t>(data_at));
  p.data.assign(file.begin() + static_cast<std::ptrdiff_t>(data_at), file.end());
  return true;
}

// Also updates the header inside p, which tell_lies() relies on.
Bytes lay_out(Parts& p) {
  if (!p.lies) {
    const auto data_at = static_cast<uint32_t>(p.head.size() + p.palette.size());
    put(p.head, 10, 4, data_at);
    put(p.head, 2, 4, static_cast<uint32_t>(data_at + p.data.size()));
    // The size of the pixel data has a field only in the kinds that have a compression field.
    if (has_compression(get(p.head, 14, 4))) put(p.head, 34, 4, static_cast<uint32_t>(p.data.size()));
  }
  Bytes out = p.head;
  out.insert(out.end(), p.palette.begin(), p.palette.end());
  out.insert(out.end(), p.data.begin(), p.data.end());
  return out;
}

// --- RLE streams as codes ---------------------------------------------------

struct Code {
  // rest keeps a tail too short to be a code, so that writing the codes back does not lose it.
  enum class Kind { run, absolute, end_of_line, end_of_image, delta, rest };
  Kind kind = Kind::run;
  // For an absolute run this may disagree with the number of bytes held: change_code() can alter
  // one without the other.
  uint8_t count = 1; // run: pixels; absolute: pixels given
  uint8_t value = 0; // run: the index (RLE4: two indices); delta: x
  uint8_t dy = 0;
  bool pad = true; // absolute: the pad byte to an even length
  Bytes bytes;     // absolute: the stored indices; rest: bytes that form no code
};

Code code(Code::Kind kind, uint8_t count = 1, uint8_t value = 0, uint8_t dy = 0) {
  Code c;
  c.kind = kind;
  c.count = count;
  c.value = value;
  c.dy = dy;
  return c;
}

// Without the pad byte. RLE4 packs two pixels in a byte, so 5 pixels take 3 bytes, where RLE8
// takes 5.
std::size_t absolute_bytes(uint8_t count, bool four_bits) {
  return four_bits ? (std::size_t{count} + 1) / 2 : count;
}

// Splits a stream so that write_codes() gives the same bytes back, except that a pad byte always
// comes back as 0. An end of image does not stop it: what follows is split into codes too.
std::vector<Code> read_codes(std::span<const uint8_t> s, bool four_bits) {
  std::vector<Code> codes;
  std::size_t i = 0;
  // Takes everything from i on and moves i to the end, so it can only be the last code.
  const auto rest = [&] {
    Code c = code(Code::Kind::rest);
    c.bytes.assign(s.begin() + static_cast<std::ptrdiff_t>(i), s.end());
    codes.push_back(std::move(c));
    i = s.size();
  };
  while (i < s.size()) {
    if (i + 2 > s.size()) {
      rest();
      break;
    }
    const uint8_t first = s[i];
    const uint8_t second = s[i + 1];
    // A first byte other than 0 is a run's count. After a 0 the second byte decides: 0, 1 and 2
    // are the end of a row, the end of the image and a delta, and 3 or more is the pixel count of
    // an absolute run.
    if (first != 0) {
      codes.push_back(code(Code::Kind::run, first, second));
      i += 2;
    } else if (second == 0 || second == 1) {
      codes.push_back(code(second == 0 ? Code::Kind::end_of_line : Code::Kind::end_of_image));
      i += 2;
    } else if (second == 2) {
      if (i + 4 > s.size()) {
        rest();
        break;
      }
      codes.push_back(code(Code::Kind::delta, 1, s[i + 2], s[i + 3]));
      i += 4;
    } else {
      const std::size_t n = absolute_bytes(second, four_bits);
      const std::size_t padded = n + n % 2;
      // Tested without the pad byte, so a run at the end of the stream that lacks just its pad
      // still counts as whole, with pad set to false.
      if (i + 2 + n > s.size()) {
        rest();
        break;
      }
      Code c = code(Code::Kind::absolute, second);
      c.bytes.assign(s.begin() + static_cast<std::ptrdiff_t>(i + 2),
                     s.begin() + static_cast<std::ptrdiff_t>(i + 2 + n));
      c.pad = i + 2 + padded <= s.size();
      // An RLE8 run of 3 has 2 + 3 bytes and a pad, so i moves on by 6, or to the end if the pad
      // is missing.
      i = std::min(s.size(), i + 2 + padded);
      codes.push_back(std::move(c));
    }
  }
  return codes;
}

// Writes each count as it is held, even where it does not match the bytes. A decoder then takes
// pixels for codes or codes for pixels from that point on.
Bytes write_codes(const std::vector<Code>& codes) {
  Bytes s;
  for (const Code& c : codes) {
    switch (c.kind) {
    case Code::Kind::run: s.insert(s.end(), {c.count, c.value}); break;
    case Code::Kind::end_of_line: s.insert(s.end(), {0, 0}); break;
    case Code::Kind::end_of_image: s.insert(s.end(), {0, 1}); break;
    case Code::Kind::delta: s.insert(s.end(), {0, 2, c.value, c.dy}); break;
    case Code::Kind::absolute:
      s.insert(s.end(), {0, c.count});
      s.insert(s.end(), c.bytes.begin(), c.bytes.end());
      // Goes by the bytes really held, not by the count, so pad has no effect on an even number of
      // them.
      if (c.pad && c.bytes.size() % 2 != 0) s.push_back(0);
      break;
    case Code::Kind::rest: s.insert(s.end(), c.bytes.begin(), c.bytes.end()); break;
    }
  }
  return s;
}

// Lets the raw mutator change bytes, with room to grow by extra.
void raw_on(Bytes& b, std::size_t extra, RawMutate raw) {
  // Gives the raw mutator at least one byte to work on.
  if (b.empty()) b.push_back(0);
  const std::size_t n = b.size();
  b.resize(n + extra);
  // raw gets the present size and the limit, and returns the new size. That has to stay within the
  // limit: a larger one would lengthen b with 0s.
  b.resize(raw(b.data(), n, b.size()));
}

// count has to be at least 3, because after the 0 a smaller number would be read as a row's end,
// the image's end or a delta.
Code absolute_code(uint8_t count, Rng& rng, bool four_bits) {
  Code c = code(Code::Kind::absolute, count);
  c.bytes.resize(absolute_bytes(count, four_bits));
  for (uint8_t& b : c.bytes) b = rng.byte();
  return c;
}

// A count of pixels: mostly small, sometimes on an edge of the row.
uint8_t some_count(Rng& rng, int32_t width) {
  // The width can be 0, negative or huge after a mutation, so it is brought into 1 to 255 first.
  // For a width of 10 the results are 10, 9, 11, 255, or something from 1 to 10. None is ever 0,
  // which would turn a run into an escape.
  const auto row = static_cast<uint32_t>(std::clamp(width, 1, 255));
  switch (rng.below(6)) {
  case 0: return static_cast<uint8_t>(row);
  case 1: return static_cast<uint8_t>(std::max(row - 1, 1u));
  case 2: return static_cast<uint8_t>(std::min(row + 1, 255u));
  case 3: return 255;
  default: return static_cast<uint8_t>(1 + rng.below(std::min(row, 16u)));
  }
}

// Out of eight draws on average three give a run, two an absolute run, and one each a row's end,
// the image's end and a delta.
Code some_code(Rng& rng, int32_t width, bool four_bits) {
  switch (rng.below(8)) {
  case 0: return code(Code::Kind::end_of_line);
  case 1: return code(Code::Kind::end_of_image);
  case 2: {
    // Includes 0, for a delta that stays in its row or column, and 255, the furthest one delta can
    // go.
    constexpr std::array<uint8_t, 6> kSteps{0, 1, 2, 3, 128, 255};
    const uint8_t dx = rng.one_in(2) ? some_count(rng, width) : rng.pick(kSteps);
    return code(Code::Kind::delta, 1, dx, rng.pick(kSteps));
  }
  case 3:
  case 4:
    return absolute_code(static_cast<uint8_t>(std::max<uint8_t>(some_count(rng, width), 3)), rng, four_bits);
  default: return code(Code::Kind::run, some_count(rng, width), rng.byte());
  }
}

// A stream that mostly fills each row with runs and absolute runs, and ends
// it, now and then with a delta or a row's end missing.
std::vector<Code> make_codes(Rng& rng, int32_t width, int32_t rows, bool four_bits) {
  std::vector<Code> codes;
  // At most 300 pixels and 64 rows are made whatever the header claims, which keeps the stream
  // small for a mutated size. A negative number of rows makes none.
  const int32_t w = std::clamp(width, 1, 300);
  for (int32_t y = 0; y < std::min(rows, 64); ++y) {
    int32_t left = w;
    while (left > 0 && codes.size() < 2000) {
      // A count is one byte, so a row of 300 pixels needs at least two codes.
      const auto most = static_cast<uint32_t>(std::min(left, 255));
      const auto n = static_cast<uint8_t>(1 + rng.below(most));
      if (n >= 3 && rng.one_in(3))
        codes.push_back(absolute_code(n, rng, four_bits));
      else
        codes.push_back(code(Code::Kind::run, n, rng.byte()));
      left -= n;
      // Not taken off left, so the row may come out too long or be ended early.
      if (rng.one_in(40)) codes.push_back(some_code(rng, width, four_bits));
    }
    if (!rng.one_in(20)) codes.push_back(code(Code::Kind::end_of_line));
  }
  if (!rng.one_in(8)) codes.push_back(code(Code::Kind::end_of_image));
  return codes;
}

void change_code(Code& c, Rng& rng, int32_t width, bool four_bits, RawMutate raw) {
  switch (c.kind) {
  case Code::Kind::absolute:
    if (rng.one_in(3)) {
      // The bytes stay as they are, so the count now claims more or fewer of them than follow.
      c.count = std::max<uint8_t>(3, some_count(rng, width)); // no longer the indices stored
    } else if (rng.one_in(2)) {
      c.pad = !c.pad;
    } else {
      raw_on(c.bytes, std::min<std::size_t>(c.bytes.size() + 8, 128), raw);
      // Here the count follows the new bytes: 5 bytes are 10 pixels in RLE4 and 5 in RLE8. The
      // lower bound keeps the code an absolute run, the upper one fits it in a byte.
      c.count = static_cast<uint8_t>(
          std::clamp<std::size_t>(four_bits ? c.bytes.size() * 2 : c.bytes.size(), 3, 255));
    }
    break;
  case Code::Kind::run:
    if (rng.one_in(2))
      c.count = some_count(rng, width);
    else
      c.value = rng.byte();
    break;
  case Code::Kind::delta:
    if (rng.one_in(2))
      c.value = some_count(rng, width);
    else
      c.dy = rng.one_in(2) ? rng.byte() : uint8_t{1};
    break;
  // Ends of rows and of the image, and a leftover tail, have nothing to adjust, so a new code
  // takes their place.
  default: c = some_code(rng, width, four_bits);
  }
}

void mutate_codes(std::vector<Code>& codes, Rng& rng, int32_t width, bool four_bits, RawMutate raw) {
  // An index of an existing code; codes must not be empty.
  const auto any = [&] {
    return static_cast<std::ptrdiff_t>(rng.below(static_cast<uint32_t>(codes.size())));
  };
  // A place to insert at, the end included, so this one works on an empty list too.
  const auto at = [&] {
    return static_cast<std::ptrdiff_t>(rng.below(static_cast<uint32_t>(codes.size() + 1)));
  };
  for (uint32_t times = 1 + rng.below(3); times > 0; --times) {
    // Asked anew each time round, since an erase or a cut may have emptied the list; then
    // inserting is the only choice that needs no existing code.
    switch (codes.empty() ? 0 : rng.below(9)) {
    case 0: codes.insert(codes.begin() + at(), some_code(rng, width, four_bits)); break;
    case 1: codes.erase(codes.begin() + any()); break;
    case 2: { // a run of codes again, somewhere
      const std::ptrdiff_t from = any();
      const auto n = std::min(static_cast<std::ptrdiff_t>(1 + rng.below(8)),
                              static_cast<std::ptrdiff_t>(codes.size()) - from);
      // Copied out first, because a vector must not be given a range of itself to insert.
      const std::vector<Code> copy(codes.begin() + from, codes.begin() + from + n);
      // Stops repeated doubling from growing the stream without bound over many mutations.
      if (codes.size() < 4000) codes.insert(codes.begin() + at(), copy.begin(), copy.end());
      break;
    }
    case 3: std::swap(codes[static_cast<std::size_t>(any())], codes[static_cast<std::size_t>(any())]); break;
    // The new length is at most one less than the old, so at least one code goes, and perhaps all.
    case 4: codes.resize(static_cast<std::size_t>(any())); break; // the stream cut short
    case 5: codes[static_cast<std::size_t>(any())] = some_code(rng, width, four_bits); break;
    default: change_code(codes[static_cast<std::size_t>(any())], rng, width, four_bits, raw);
    }
  }
}

// --- headers and palettes ---------------------------------------------------

Shape some_shape(Rng& rng) {
  Shape s;
  s.info_size = rng.pick(kInfoSizes);
  constexpr std::array<uint32_t, 3> kDepths{1, 4, 8};
  s.depth = rng.pick(kDepths);
  // Pairs each compression with the one depth the reader takes it for: 1 with 8 bits, 2 with 4
  // bits. At 1 bit the pixels stay uncompressed.
  if (has_compression(s.info_size) && s.depth != 1 && rng.one_in(2)) s.compression = s.depth == 8 ? 1 : 2;
  s.width = static_cast<int32_t>(1 + rng.below(rng.one_in(4) ? 300 : 24));
  s.height = static_cast<int32_t>(1 + rng.below(rng.one_in(4) ? 64 : 12));
  // Top-down only where the reader accepts it: not with compression, and not in the 12-byte kind,
  // whose height has no sign.
  if (s.compression == 0 && s.info_size != 12 && rng.one_in(3)) s.height = -s.height;
  // From 1 to the most the depth allows, so a fresh file passes the reader's check of the count.
  if (has_compression(s.info_size) && rng.one_in(3)) s.colours_used = 1 + rng.below(1u << s.depth);
  return s;
}

Bytes some_palette(const Shape& s, Rng& rng) {
  Bytes p(std::size_t{palette_entries(s)} * entry_size(s.info_size));
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = rng.one_in(2) ? static_cast<uint8_t>(i * 7) : rng.byte();
  return p;
}

Bytes some_rows(const Shape& s, Rng& rng) {
  // The absolute value is taken in 64 bits, where the lowest 32-bit height has one. With the
  // limits on width and depth below, the rows come to at most 1 MiB: 64 of 16384 bytes.
  const auto rows = static_cast<std::size_t>(std::min(std::abs(int64_t{s.height}), int64_t{64}));
  const auto width = static_cast<std::size_t>(std::clamp(s.width, 1, 4096));
  const auto stored = (width * std::min(s.depth, 32u) + 7) / 8;
  // Rows are padded to a multiple of 4 bytes, the same stride that parse_header() works out.
  Bytes d((stored + 3) / 4 * 4 * rows);
  for (uint8_t& b : d) b = rng.byte();
  // One time in eight the data is cut at a random point, perhaps down to nothing.
  if (rng.one_in(8) && !d.empty()) d.resize(rng.below(static_cast<uint32_t>(d.size())));
  return d;
}

Parts some_file(Rng& rng) {
  // One shape shapes all three parts, so they agree with each other, and lay_out() fills in the
  // offsets afterwards.
  const Shape s = some_shape(rng);
  Parts p;
  p.head = make_head(s, rng);
  p.palette = some_palette(s, rng);
  if (s.compression == 0)
    p.data = some_rows(s, rng);
  else
    p.data = write_codes(make_codes(rng, s.width, s.height, s.compression == 2));
  return p;
}

// A value for a field: on the edges of what the reader takes, near the
// value held, or any.
uint32_t some_value(Rng& rng, uint32_t held) {
  // Holds both sides of limits in the reader: 255 to 257 around the largest palette, 0xFFFF to
  // 0x10001 around the longest side.
  constexpr std::array<uint32_t, 20> kEdges{
      0,   1,   2,      3,      4,      7,       8,       15,          16,          255,
      256, 257, 0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x10001, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
  switch (rng.below(4)) {
  case 0: return rng.pick(kEdges);
  // From 2 below to 2 above the held value, wrapping: a held 0 can become 0xFFFFFFFE.
  case 1: return held + rng.below(5) - 2;
  // Turns a bottom-up height into a top-down one: 100 becomes 0xFFFFFF9C, which is -100.
  case 2: return static_cast<uint32_t>(-static_cast<int64_t>(held));
  default: return static_cast<uint32_t>(rng.next());
  }
}

void mutate_field(Parts& p, Rng& rng) {
  const uint32_t info_size = get(p.head, 14, 4);
  const std::array<Place, 8> places{width_place(info_size),
                                    height_place(info_size),
                                    planes_place(info_size),
                                    depth_place(info_size),
                                    Place{30, 4},
                                    Place{46, 4},
                                    Place{50, 4},
                                    Place{38, 4}};
  // The first four places exist in every kind; the others lie past the end of a 12- or 16-byte
  // header.
  const std::size_t fields = has_compression(info_size) ? places.size() : 4;
  const Place f = places[rng.below(static_cast<uint32_t>(fields))];
  if (f.at == depth_place(info_size).at && rng.one_in(2)) {
    constexpr std::array<uint32_t, 9> kDepths{1, 4, 8, 0, 2, 16, 24, 32, 64};
    put(p.head, f.at, f.width, rng.pick(kDepths));
  } else if (f.at == 30 && rng.one_in(2)) {
    constexpr std::array<uint32_t, 11> kCodes{0, 1, 2, 3, 4, 5, 6, 11, 12, 13, 14};
    put(p.head, f.at, f.width, rng.pick(kCodes));
  } else {
    put(p.head, f.at, f.width, some_value(rng, get(p.head, f.at, f.width)));
  }
}

// Offsets and sizes that do not match the parts.
void tell_lies(Parts& p, Rng& rng) {
  // Run for its effect on the header: the true values go in first, so that a value near the held
  // one is near the truth. The bytes it returns are not needed.
  lay_out(p);
  p.lies = true;
  constexpr std::array<std::size_t, 4> kFields{10, 2, 34, 14};
  // In the 12- and 16-byte kinds offset 34 is past the end of the header, and put() then changes
  // nothing.
  const std::size_t at = rng.pick(kFields);
  put(p.head, at, 4, some_value(rng, get(p.head, at, 4)));
}

void mutate_palette(Parts& p, Rng& rng, RawMutate raw) {
  const std::size_t entry = entry_size(get(p.head, 14, 4));
  switch (rng.below(3)) {
  case 0: { // another count of entries, said or not in the header
    // None, or 1 to 16, or 1 to 257, which goes one past the largest palette.
    const std::size_t entries = rng.one_in(4) ? 0 : 1 + rng.below(rng.one_in(2) ? 16 : 257);
    // Now and then 1 to 3 stray bytes follow, so the palette does not end on a whole entry.
    p.palette.resize(entries * entry + (rng.one_in(4) ? rng.below(4) : 0));
    if (rng.one_in(2) && has_compression(get(p.head, 14, 4)))
      put(p.head, 46, 4, static_cast<uint32_t>(entries));
    break;
  }
  case 1: raw_on(p.palette, 16, raw); break;
  default: put(p.head, 46, 4, some_value(rng, get(p.head, 46, 4)));
  }
}

// Rewrites the header as another kind, keeping what the new kind can hold.
void change_kind(Parts& p, Rng& rng) {
  Shape s = read_shape(p.head);
  // Taken before the size is overwritten: the palette still has entries of the old kind.
  const uint32_t old_entry = entry_size(s.info_size);
  s.info_size = rng.pick(kInfoSizes);
  if (!has_compression(s.info_size)) s.compression = s.colours_used = 0;
  if (s.info_size == 12) {
    s.width = static_cast<uint16_t>(s.width);
    s.height = static_cast<int16_t>(s.height);
  }
  // Builds a new header, so whatever Shape does not carry is lost: the resolution is drawn again
  // and other fields are 0.
  p.head = make_head(s, rng);
  // One time in four the entries keep their old size, and the new kind reads the colours out of
  // step.
  if (entry_size(s.info_size) != old_entry && !rng.one_in(4)) {
    // Palette entries of the new kind's size.
    Bytes palette;
    // Whole entries only; stray bytes at the end are dropped. Going from 4 bytes to 3 loses the
    // fourth byte, and going from 3 to 4 adds a 0.
    for (std::size_t i = 0; i + old_entry <= p.palette.size(); i += old_entry) {
      palette.insert(palette.end(), p.palette.begin() + static_cast<std::ptrdiff_t>(i),
                     p.palette.begin() + static_cast<std::ptrdiff_t>(i + 3));
      if (entry_size(s.info_size) == 4) palette.push_back(0);
    }
    p.palette = std::move(palette);
  }
}

void mutate_data(Parts& p, Rng& rng, RawMutate raw) {
  const Shape s = read_shape(p.head);
  const bool rle = s.compression == 1 || s.compression == 2;
  // Seven times in eight a run-length stream is changed code by code, which reaches deeper into
  // the decoder than loose bytes would. The eighth time it gets the raw mutator.
  if (rle && !rng.one_in(8)) {
    std::vector<Code> codes = rng.one_in(10) ? make_codes(rng, s.width, s.height, s.compression == 2)
                                             : read_codes(p.data, s.compression == 2);
    mutate_codes(codes, rng, s.width, s.compression == 2, raw);
    p.data = write_codes(codes);
  } else if (!rle && rng.one_in(4)) {
    p.data = some_rows(s, rng);
  } else {
    raw_on(p.data, 64, raw);
  }
}

} // namespace

// data must have room for max_size bytes, since the result is written over the input. Returns the
// new size, at most max_size.
std::size_t mutate_bmp(uint8_t* data, std::size_t size, std::size_t max_size, unsigned seed, RawMutate raw) {
  Rng rng(seed);
  Parts p;
  if (!take_apart(std::span<const uint8_t>(data, size), p) || rng.one_in(32)) {
    // Nothing has been written to data yet, so the raw mutator sees the input as it came. An empty
    // input always gets a generated file.
    if (rng.one_in(2) && size > 0) return raw(data, size, max_size);
    p = some_file(rng);
  } else {
    // Out of twelve: three change header fields, one makes an offset or size wrong, four change
    // the pixel data, one the palette, one the header kind, and two go to the raw mutator.
    switch (rng.below(12)) {
    case 0:
    case 1:
    case 2: {
      for (uint32_t n = 1 + rng.below(2); n > 0; --n) mutate_field(p, rng);
      break;
    }
    case 3: tell_lies(p, rng); break;
    case 4:
    case 5:
    case 6:
    case 7: mutate_data(p, rng, raw); break;
    case 8: mutate_palette(p, rng, raw); break;
    case 9: change_kind(p, rng); break;
    default: return raw(data, size, max_size); // the bytes as bytes, the header's too
    }
  }
  const Bytes out = lay_out(p);
  // A result over the limit loses its end, while its header still gives the sizes of the whole.
  const std::size_t n = std::min(out.size(), max_size);
  std::memcpy(data, out.data(), n);
  return n;
}

} // namespace fuzzing
