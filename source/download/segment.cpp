/*
 * Builds a segment identifier from the locale-charset target path, "_id_" and the index.
 */
#include "download/segment.h"

#include "platform/text.h"

namespace tocata::download {

std::string segmentIdentifier(const std::u16string& targetPath, std::size_t index) {
  return platform::utf16ToLocale(targetPath) + "_id_" + std::to_string(index);
}

}  // namespace tocata::download
