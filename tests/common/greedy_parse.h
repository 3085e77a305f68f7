// The greedy longest-match parse the tests' LZSS encoders share: at each position the longest
// earlier match within the window, found through a hash chain, or a literal.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quern::test {

struct MatchLimits {
  std::size_t window;  // farthest distance back
  unsigned minMatch;
  unsigned maxMatch;
};

// Parses `text` from `start` on; the bytes before `start` are history only. Calls literal(byte)
// or match(length, distance) for each symbol in turn. `chain` bounds the candidates looked at
// for each position.
template <class Literal, class Match>
void GreedyParse(const std::vector<std::uint8_t>& text, std::size_t start, MatchLimits limits,
                 unsigned chain, Literal literal, Match match) {
  constexpr unsigned kHashBits = 15;
  std::vector<std::int64_t> head(1u << kHashBits, -1);
  std::vector<std::int64_t> previous(limits.window, -1);
  auto hash = [&text](std::size_t at) {
    return ((text[at] << 10) ^ (text[at + 1] << 5) ^ text[at + 2]) & ((1u << kHashBits) - 1);
  };
  auto insert = [&](std::size_t at) {
    if (at + limits.minMatch > text.size()) return;
    const unsigned h = hash(at);
    previous[at % limits.window] = head[h];
    head[h] = static_cast<std::int64_t>(at);
  };
  for (std::size_t at = 0; at < start; ++at)
    insert(at);

  for (std::size_t at = start; at < text.size();) {
    unsigned bestLength = 0;
    std::size_t bestFrom = 0;
    const std::size_t limit = std::min<std::size_t>(limits.maxMatch, text.size() - at);
    if (limit >= limits.minMatch) {
      std::int64_t candidate = head[hash(at)];
      for (unsigned tries = 0; candidate >= 0 && tries < chain; ++tries) {
        const auto from = static_cast<std::size_t>(candidate);
        if (at - from > limits.window) break;
        unsigned n = 0;
        while (n < limit && text[from + n] == text[at + n])
          ++n;
        if (n > bestLength) {
          bestLength = n;
          bestFrom = from;
          if (n == limit) break;
        }
        const std::int64_t next = previous[from % limits.window];
        if (next >= candidate) break;  // the ring has moved on past this chain
        candidate = next;
      }
    }
    if (bestLength >= limits.minMatch) {
      match(bestLength, static_cast<unsigned>(at - bestFrom));
      for (unsigned i = 0; i < bestLength; ++i)
        insert(at + i);
      at += bestLength;
    } else {
      literal(text[at]);
      insert(at);
      ++at;
    }
  }
}

}  // namespace quern::test
