#include "core/setup_file_name.h"

#include "core/text_util.h"

namespace tocata::core {

SetupFileIdentity readSetupFileName(std::u16string_view path, bool mapIdFlavour) {
  SetupFileIdentity out;
  const size_t slash = path.find_last_of(u"\\/");
  const std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  const std::u16string lower = lowerCase(name);

  if (mapIdFlavour) {
    const size_t at = lower.rfind(u'@');
    if (at == std::u16string::npos) return out;
    // The identifier runs up to the 4-character extension; an "@" inside the extension gives
    // an empty identifier rather than a negative length.
    const size_t begin = at + 1;
    const size_t end = lower.size() >= 4 ? lower.size() - 4 : 0;
    std::u16string id = end > begin ? lower.substr(begin, end - begin) : std::u16string();
    if (size_t space = id.find(u' '); space != std::u16string::npos) id.resize(space);
    if (size_t paren = id.find(u'('); paren != std::u16string::npos) id.resize(paren);
    out.mapId = std::move(id);
  } else if (endsWith(lower, u"_setup.exe")) {
    out.downloadName = std::u16string(name.substr(0, name.size() - 10));
  }
  return out;
}

}  // namespace tocata::core
