#include "formats/delta_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "showplay/anim/delta.h"

namespace formats {
namespace {

using Bytes = std::vector<std::uint8_t>;

enum class Kind { ShortSkip, LongSkip, ShortCopy, LongCopy, ShortRun, LongRun, End, Count };

const char* kindName(Kind kind) {
  static const char* const names[] = {"short skip", "long skip", "short copy", "long copy",
                                      "short run",  "long run",  "end"};
  return names[static_cast<int>(kind)];
}

// Walks a well-formed stream and counts its operations by kind; `trailing` is what follows the
// end operation (nothing, for the encoder's streams).
struct OpCounts {
  std::array<int, static_cast<int>(Kind::Count)> count{};
  std::size_t trailing = 0;
  int of(Kind kind) const { return count[static_cast<int>(kind)]; }
};

OpCounts countOps(const Bytes& s) {
  OpCounts counts;
  std::size_t p = 0;
  const auto add = [&](Kind kind) { ++counts.count[static_cast<int>(kind)]; };
  while (p < s.size()) {
    const std::uint8_t op = s[p++];
    if (op > 0x80) {
      add(Kind::ShortSkip);
    } else if (op > 0) {
      if (op < 0x80) {
        add(Kind::ShortCopy);
        p += op;
        continue;
      }
      const unsigned w = s.at(p) | (s.at(p + 1) << 8);
      p += 2;
      if (w == 0) {
        add(Kind::End);
        counts.trailing = s.size() - p;
        return counts;
      }
      if (w < 0x8000) {
        add(Kind::LongSkip);
      } else if (w < 0xC000) {
        add(Kind::LongCopy);
        p += w - 0x8000;
      } else {
        add(Kind::LongRun);
        p += 1;
      }
    } else {
      add(Kind::ShortRun);
      p += 2;
    }
  }
  ADD_FAILURE() << "stream without end operation";
  return counts;
}

using FramePtr = std::unique_ptr<Frame>;

FramePtr randomFrame(std::mt19937& rng) {
  auto frame = std::make_unique<Frame>();
  for (auto& px : *frame) px = static_cast<std::uint8_t>(rng());
  return frame;
}

FramePtr copyOf(const Frame& frame) { return std::make_unique<Frame>(frame); }

// Decodes the stream over `from` and checks that the result is `to`.
void expectRoundTrip(const Frame& from, const Frame& to, const Bytes& stream) {
  auto frame = copyOf(from);
  const showplay::DeltaResult result = showplay::decodeDelta(stream, *frame);
  ASSERT_EQ(result.status, showplay::DeltaStatus::Ended);
  ASSERT_LE(result.endOffset, animFrameBytes);
  for (std::size_t i = 0; i < animFrameBytes; ++i) {
    if ((*frame)[i] != to[i]) {
      FAIL() << "first difference at x " << i % 320 << " y " << i / 320 << ": got " << int((*frame)[i])
             << ", expected " << int(to[i]);
    }
  }
  EXPECT_EQ(countOps(stream).trailing, 0u);
}

struct Pair {
  FramePtr from;
  FramePtr to;
};

// Frame pairs of known shape, each with the stream size the encoder must reach (0: not pinned)
// and the operation kinds it must use.
struct Shape {
  std::string name;
  std::function<Pair(std::mt19937&)> make;
  std::size_t expectedSize;
  std::vector<Kind> kinds;
};

Pair edit(std::mt19937& rng, const std::function<void(Frame&, std::mt19937&)>& change) {
  Pair pair{randomFrame(rng), nullptr};
  pair.to = copyOf(*pair.from);
  change(*pair.to, rng);
  return pair;
}

// Sets pixels [first, first + n) to values that differ from their old ones and from their
// neighbours, so that neither a skip nor a run fits inside; the range is cut at the frame end.
void scramble(Frame& f, std::size_t first, std::size_t n) {
  for (std::size_t i = first; i < std::min(first + n, animFrameBytes); ++i) {
    std::uint8_t v = static_cast<std::uint8_t>(f[i] + 1 + i % 3);
    while (i > 0 && v == f[i - 1]) v = static_cast<std::uint8_t>(v + 1);
    if (v == f[i]) v = static_cast<std::uint8_t>(v + 1);
    f[i] = v;
  }
}

void fill(Frame& f, std::size_t first, std::size_t n, std::uint8_t v) {
  for (std::size_t i = first; i < std::min(first + n, animFrameBytes); ++i) f[i] = v;
}

std::vector<Shape> shapes() {
  using K = Kind;
  return {
      {"identical frames", [](auto& rng) { return edit(rng, [](Frame&, auto&) {}); }, 3, {K::End}},
      {"first pixel", [](auto& rng) { return edit(rng, [](Frame& f, auto&) { scramble(f, 0, 1); }); },
       5, {K::ShortCopy}},
      // 63999 = 32767 + 31232: two long skips, a copy of one, the end.
      {"last pixel", [](auto& rng) { return edit(rng, [](Frame& f, auto&) { scramble(f, 63999, 1); }); },
       11, {K::LongSkip, K::ShortCopy}},
      {"short skip between changes",
       [](auto& rng) { return edit(rng, [](Frame& f, auto&) { scramble(f, 0, 1); scramble(f, 50, 1); }); },
       2 + 1 + 2 + 3, {K::ShortSkip, K::ShortCopy}},
      {"long skip between changes",
       [](auto& rng) { return edit(rng, [](Frame& f, auto&) { scramble(f, 0, 1); scramble(f, 10000, 1); }); },
       2 + 3 + 2 + 3, {K::LongSkip}},
      {"short copy", [](auto& rng) { return edit(rng, [](Frame& f, auto&) { scramble(f, 0, 20); }); },
       21 + 3, {K::ShortCopy}},
      {"long copy", [](auto& rng) { return edit(rng, [](Frame& f, auto&) { scramble(f, 0, 2000); }); },
       2003 + 3, {K::LongCopy}},
      {"short run", [](auto& rng) { return edit(rng, [](Frame& f, auto&) { scramble(f, 0, 100); fill(f, 0, 100, 9); }); },
       3 + 3, {K::ShortRun}},
      {"long run", [](auto& rng) { return edit(rng, [](Frame& f, auto&) { scramble(f, 0, 5000); fill(f, 0, 5000, 9); }); },
       4 + 3, {K::LongRun}},
      // 16383 at most per long run: four runs cover the frame.
      {"whole frame one value",
       [](auto& rng) { return edit(rng, [](Frame& f, auto&) { scramble(f, 0, 64000); fill(f, 0, 64000, 9); }); },
       4 * 4 + 3, {K::LongRun}},
      // 16383 at most per long copy: four copies cover the frame.
      {"whole frame changed",
       [](auto& rng) { return edit(rng, [](Frame& f, auto&) { scramble(f, 0, 64000); }); },
       64000 + 4 * 3 + 3, {K::LongCopy}},
      {"sparse changes",
       [](auto& rng) {
         return edit(rng, [](Frame& f, auto& r) {
           for (std::size_t i = r() % 300; i < 64000; i += 300 + r() % 400) scramble(f, i, 1 + r() % 6);
         });
       },
       0, {K::ShortSkip, K::ShortCopy, K::LongSkip}},
      {"mixed runs, copies and gaps",
       [](auto& rng) {
         return edit(rng, [](Frame& f, auto& r) {
           for (std::size_t i = 0; i < 63000;) {
             const std::size_t n = 1 + r() % 3000;
             if (r() % 3 == 0) {
               scramble(f, i, n);
             } else if (r() % 2 == 0) {
               scramble(f, i, n);
               fill(f, i, n, static_cast<std::uint8_t>(r()));
             }
             i += n + r() % 200;
           }
         });
       },
       0, {}},
  };
}

TEST(EncodeDelta, ShapesRoundTripAtTheirSize) {
  std::mt19937 rng(1234);
  for (const Shape& shape : shapes()) {
    SCOPED_TRACE(shape.name);
    const Pair pair = shape.make(rng);
    const Bytes stream = encodeDelta(*pair.from, *pair.to);
    expectRoundTrip(*pair.from, *pair.to, stream);
    if (shape.expectedSize != 0) {
      EXPECT_EQ(stream.size(), shape.expectedSize);
    }
    const OpCounts counts = countOps(stream);
    for (Kind kind : shape.kinds) EXPECT_GT(counts.of(kind), 0) << kindName(kind);
  }
}

TEST(EncodeDelta, RandomPairsRoundTrip) {
  std::mt19937 rng(99);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // Random frames, then random edits of random kinds and lengths, some of them long.
    Pair pair{randomFrame(rng), nullptr};
    if (round % 4 == 0) {
      pair.to = randomFrame(rng);
    } else {
      pair.to = copyOf(*pair.from);
      for (int e = 0, edits = 1 + rng() % 60; e < edits; ++e) {
        const std::size_t first = rng() % 64000;
        const std::size_t n = std::min<std::size_t>(64000 - first, 1 + rng() % (rng() % 2 ? 40 : 20000));
        const std::uint8_t v = static_cast<std::uint8_t>(rng());
        for (std::size_t i = first; i < first + n; ++i) {
          (*pair.to)[i] = (e % 3 == 0) ? v : static_cast<std::uint8_t>(rng() % (e % 3 == 1 ? 4 : 256));
        }
      }
    }
    expectRoundTrip(*pair.from, *pair.to, encodeDelta(*pair.from, *pair.to));
  }
}

// A stream that copies every changed pixel, split where the gaps make it worthwhile, is a bound
// that an optimal encoder must meet or beat on any input.
TEST(EncodeDelta, NeverLongerThanCopyingEveryChange) {
  std::mt19937 rng(7);
  for (int round = 0; round < 4; ++round) {
    Pair pair = edit(rng, [](Frame& f, auto& r) {
      for (std::size_t i = r() % 50; i < 64000; i += 1 + r() % 90) scramble(f, i, 1 + r() % 30);
    });
    std::size_t bound = 3;  // end
    for (std::size_t i = 0; i < 64000;) {
      std::size_t j = i;
      while (j < 64000 && (*pair.from)[j] != (*pair.to)[j]) ++j;
      bound += (j - i) + ((j - i) + 126) / 127;  // short copies
      i = j;
      while (j < 64000 && (*pair.from)[j] == (*pair.to)[j]) ++j;
      if (j < 64000) bound += (j - i + 126) / 127;  // short skips
      i = j;
    }
    const Bytes stream = encodeDelta(*pair.from, *pair.to);
    expectRoundTrip(*pair.from, *pair.to, stream);
    EXPECT_LE(stream.size(), bound);
  }
}

}  // namespace
}  // namespace formats
