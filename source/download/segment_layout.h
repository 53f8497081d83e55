#pragma once
// How a file is split into segments.
#include <cstdint>
#include <string>
#include <vector>

#include "download/segment.h"

namespace tocata::download {

// Parallel connections for a file: one without range support or without a known size; else
// the processor count (2 when it is 0), at most 3 below 1 GiB and at most 9 from 1 GiB.
std::size_t segmentCount(std::uint64_t size, bool rangeSupport, unsigned processors);

// The segments of a fresh download: equal lengths (size / count), the last one taking the
// remainder. A file of unknown size (0) or a server without ranges gets one unranged segment.
std::vector<Segment> layoutSegments(const std::u16string& targetPath, std::uint64_t size,
                                    bool rangeSupport, unsigned processors);

}  // namespace tocata::download
