#include "platform/compat/case_fold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace hostkit::compat {
namespace {

struct FoldRange {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint8_t stride;  // 1: every code point of the range; 2: every other one
};

constexpr FoldRange kRanges[] = {
#include "platform/compat/case_fold_table.inc"
};

constexpr bool ranges_sorted() {
  for (std::size_t i = 1; i < std::size(kRanges); ++i)
    if (kRanges[i].first <= kRanges[i - 1].last) return false;
  return true;
}
static_assert(ranges_sorted(), "the fold table must be sorted and without overlaps");

}  // namespace

char32_t fold_case(char32_t c) noexcept {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
  const auto *it = std::upper_bound(std::begin(kRanges), std::end(kRanges), c,
                                    [](char32_t v, const FoldRange &r) { return v < r.first; });
  if (it == std::begin(kRanges)) return c;
  const FoldRange &r = *std::prev(it);
  if (c > r.last || (c - r.first) % r.stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int32_t>(c) + r.delta);
}

std::wstring fold_case(std::wstring_view text) {
  std::wstring out(text);
  for (wchar_t &ch : out) ch = static_cast<wchar_t>(fold_case(static_cast<char32_t>(ch)));
  return out;
}

}  // namespace hostkit::compat
