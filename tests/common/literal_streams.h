// Packed streams for tests that hold only literals, each byte sent as itself. No packer at hand
// writes these methods from C++, and the fault and bounds tables want packed entries of any
// content in every method; matches are tested with hand-written and real packers' streams.
// The static-Huffman ones come in blocks of at most 65535 symbols, every block stating its codes
// anew, each byte its own 8-bit code.
#pragma once

#include <cstdint>
#include <vector>

namespace quern::test {

// -lh3-: the literals' lengths sent one by one, the fixed position code.
std::vector<std::uint8_t> Lh3LiteralsOf(const std::vector<std::uint8_t>& data);

// -lh4- to -lh7- and -lhx-: the code-length and position codes each a single symbol (so they
// take no bits), every literal of length 8. `positionCountBits` is the width of the position
// code's count: 4 for -lh4- and -lh5-, 5 for -lh6-, -lh7- and -lhx-.
std::vector<std::uint8_t> LzhLiteralsOf(const std::vector<std::uint8_t>& data,
                                        unsigned positionCountBits);

// LArc's -lzs-: a 1 bit before each byte.
std::vector<std::uint8_t> LzsLiteralsOf(const std::vector<std::uint8_t>& data);

// LArc's -lz5-: a flag byte before each eight bytes, a 1 bit for each.
std::vector<std::uint8_t> Lz5LiteralsOf(const std::vector<std::uint8_t>& data);

}  // namespace quern::test
