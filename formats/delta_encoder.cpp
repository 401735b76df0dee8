#include "formats/delta_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace formats {

namespace {

// Longest operand of each operation form, and what the operation costs in stream bytes apart
// from copied pixels.
constexpr std::size_t shortSkipMax = 0x7F;    // op 81h..FFh
constexpr std::size_t longSkipMax = 0x7FFF;   // 80h, word 0001h..7FFFh
constexpr std::size_t shortCopyMax = 0x7F;    // op 01h..7Fh, then the pixels
constexpr std::size_t longCopyMax = 0x3FFF;   // 80h, word 8000h + n, then the pixels
constexpr std::size_t shortRunMax = 0xFF;     // 00h, n, v
constexpr std::size_t longRunMax = 0x3FFF;    // 80h, word C000h + n, v
constexpr int shortSkipCost = 1;
constexpr int longSkipCost = 3;
constexpr int shortCopyCost = 1;
constexpr int longCopyCost = 3;
constexpr int shortRunCost = 3;
constexpr int longRunCost = 4;

enum class Op : std::uint8_t { None, ShortSkip, LongSkip, ShortCopy, LongCopy, ShortRun, LongRun };

// Minimum over a range of positions, with point updates; ties go to the larger position, so the
// encoder prefers the longer of two equally cheap operations.
class MinTree {
 public:
  struct Entry {
    int value = std::numeric_limits<int>::max();
    std::size_t position = 0;
  };

  explicit MinTree(std::size_t size) : size_(size), nodes_(2 * size) {}

  // Sets many leaves, then builds the inner nodes in one sweep.
  template <typename ValueOf>
  void setRange(std::size_t first, std::size_t last, ValueOf valueOf) {
    for (std::size_t p = first; p <= last; ++p) nodes_[p + size_] = {valueOf(p), p};
    for (std::size_t node = size_; node-- > 1;) nodes_[node] = better(nodes_[2 * node], nodes_[2 * node + 1]);
  }

  void set(std::size_t position, int value) {
    std::size_t node = position + size_;
    nodes_[node] = {value, position};
    for (node /= 2; node >= 1; node /= 2) nodes_[node] = better(nodes_[2 * node], nodes_[2 * node + 1]);
  }

  // Positions first .. last, both included.
  Entry min(std::size_t first, std::size_t last) const {
    Entry best;
    for (std::size_t lo = first + size_, hi = last + size_ + 1; lo < hi; lo /= 2, hi /= 2) {
      if (lo & 1) best = better(best, nodes_[lo++]);
      if (hi & 1) best = better(best, nodes_[--hi]);
    }
    return best;
  }

 private:
  static Entry better(const Entry& a, const Entry& b) {
    if (a.value != b.value) return a.value < b.value ? a : b;
    return a.position > b.position ? a : b;
  }

  std::size_t size_;
  std::vector<Entry> nodes_;
};

void putWord(std::vector<std::uint8_t>& out, std::size_t word) {
  out.push_back(static_cast<std::uint8_t>(word & 0xFF));
  out.push_back(static_cast<std::uint8_t>(word >> 8));
}

}  // namespace

std::vector<std::uint8_t> encodeDelta(std::span<const std::uint8_t, animFrameBytes> from,
                                      std::span<const std::uint8_t, animFrameBytes> to) {
  constexpr std::size_t n = animFrameBytes;

  std::size_t changedEnd = n;  // one past the last changed pixel
  while (changedEnd > 0 && from[changedEnd - 1] == to[changedEnd - 1]) --changedEnd;
  if (changedEnd == 0) return {0x80, 0x00, 0x00};  // nothing changed: the end operation alone

  // unchangedLength[i]: unchanged pixels from i on; runLength[i]: pixels from i on that take
  // the new value of pixel i.
  std::vector<std::uint32_t> unchangedLength(n + 1, 0);
  std::vector<std::uint32_t> runLength(n + 1, 0);
  for (std::size_t i = n; i-- > 0;) {
    unchangedLength[i] = from[i] == to[i] ? unchangedLength[i + 1] + 1 : 0;
    runLength[i] = (i + 1 < n && to[i + 1] == to[i]) ? runLength[i + 1] + 1 : 1;
  }

  // cost[i]: stream bytes needed to finish from offset i, the end operation not counted.
  // Copy costs grow with their length, so copies search cost[j] + j and take i off again.
  MinTree finish(n + 1);
  MinTree finishPlusOffset(n + 1);
  finish.setRange(changedEnd, n, [](std::size_t) { return 0; });
  finishPlusOffset.setRange(changedEnd, n, [](std::size_t j) { return static_cast<int>(j); });
  std::vector<Op> firstOp(n, Op::None);
  std::vector<std::uint32_t> opEnd(n, 0);

  for (std::size_t i = changedEnd; i-- > 0;) {
    int best = std::numeric_limits<int>::max();
    const auto consider = [&](Op op, int fixedCost, const MinTree::Entry& entry, int offsetTerm) {
      if (entry.value == std::numeric_limits<int>::max()) return;
      const int total = fixedCost + entry.value + offsetTerm;
      if (total < best || (total == best && entry.position > opEnd[i])) {
        best = total;
        firstOp[i] = op;
        opEnd[i] = static_cast<std::uint32_t>(entry.position);
      }
    };
    const int minusI = -static_cast<int>(i);
    consider(Op::LongCopy, longCopyCost, finishPlusOffset.min(i + 1, std::min(i + longCopyMax, n)), minusI);
    consider(Op::ShortCopy, shortCopyCost, finishPlusOffset.min(i + 1, std::min(i + shortCopyMax, n)), minusI);
    const std::size_t run = runLength[i];
    consider(Op::LongRun, longRunCost, finish.min(i + 1, i + std::min(run, longRunMax)), 0);
    consider(Op::ShortRun, shortRunCost, finish.min(i + 1, i + std::min(run, shortRunMax)), 0);
    if (const std::size_t same = unchangedLength[i]; same > 0) {
      consider(Op::LongSkip, longSkipCost, finish.min(i + 1, i + std::min(same, longSkipMax)), 0);
      consider(Op::ShortSkip, shortSkipCost, finish.min(i + 1, i + std::min(same, shortSkipMax)), 0);
    }
    finish.set(i, best);
    finishPlusOffset.set(i, best + static_cast<int>(i));
  }

  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < changedEnd; i = opEnd[i]) {
    const std::size_t length = opEnd[i] - i;
    switch (firstOp[i]) {
      case Op::ShortSkip:
        out.push_back(static_cast<std::uint8_t>(0x80 + length));
        break;
      case Op::LongSkip:
        out.push_back(0x80);
        putWord(out, length);
        break;
      case Op::ShortCopy:
        out.push_back(static_cast<std::uint8_t>(length));
        out.insert(out.end(), to.begin() + i, to.begin() + opEnd[i]);
        break;
      case Op::LongCopy:
        out.push_back(0x80);
        putWord(out, 0x8000 + length);
        out.insert(out.end(), to.begin() + i, to.begin() + opEnd[i]);
        break;
      case Op::ShortRun:
        out.push_back(0x00);
        out.push_back(static_cast<std::uint8_t>(length));
        out.push_back(to[i]);
        break;
      case Op::LongRun:
        out.push_back(0x80);
        putWord(out, 0xC000 + length);
        out.push_back(to[i]);
        break;
      case Op::None:
        std::abort();  // every offset before changedEnd can at least start a copy
    }
  }
  out.push_back(0x80);  // end operation
  putWord(out, 0);
  return out;
}

}  // namespace formats
