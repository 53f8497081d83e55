/*
 * Splits a download into segments. segmentCount picks how many, and layoutSegments cuts the size
 * into that many equal ranges, with the remainder on the last one.
 */
#include "download/segment_layout.h"

#include <algorithm>

namespace tocata::download {

namespace {
constexpr std::uint64_t kOneGiB = 1ull << 30;
}

std::size_t segmentCount(std::uint64_t size, bool rangeSupport, unsigned processors) {
  if (!rangeSupport || size == 0) return 1;
  std::size_t count = processors == 0 ? 2 : processors;
  // For example, 8 processors give min(8, 3) = 3 for a 500 MiB file and min(8, 9) = 8 from 1 GiB.
  count = std::min<std::size_t>(count, size < kOneGiB ? 3 : 9);
  // More segments than bytes would leave empty ranges.
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, size));
}

std::vector<Segment> layoutSegments(const std::u16string& targetPath, std::uint64_t size,
                                    bool rangeSupport, unsigned processors) {
  const std::size_t count = segmentCount(size, rangeSupport, processors);
  const std::uint64_t length = size / count;
  std::vector<Segment> segments(count);
  for (std::size_t i = 0; i < count; ++i) {
    Segment& segment = segments[i];
    segment.ranged = rangeSupport && size > 0;
    segment.start = i * length;
    // For example, size 10 with 3 segments gives length 3 and starts 0, 3 and 6; the last segment
    // takes 10 - 6 = 4 bytes.
    segment.length = i + 1 == count ? size - length * (count - 1) : length;
    segment.identifier = segmentIdentifier(targetPath, i);
  }
  return segments;
}

}  // namespace tocata::download
