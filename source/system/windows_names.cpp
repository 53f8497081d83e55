// Linux paths as Windows programs name them, and the names Windows cannot take: the same on
// every system (an archive's entry names are checked with them everywhere).
#include <string_view>

#include "platform/text.h"
#include "system/wine_prefix.h"

namespace tocata::system {

// Builds "Z:" plus the path with each "/" turned to "\", then trims trailing "\" but never below
// three characters: "/home/a/" gives "Z:\home\a", "/" gives "Z:\".
std::u16string windowsPathOf(const std::u16string& linuxPath) {
  std::u16string path = u"Z:";
  for (char16_t c : linuxPath) path += c == u'/' ? u'\\' : c;
  while (path.size() > 3 && path.back() == u'\\') path.pop_back();
  // An empty path leaves "Z:" alone, which becomes the root "Z:\".
  if (path == u"Z:") path += u'\\';
  return path;
}

std::string windowsNameProblem(const std::u16string& linuxPath) {
  std::size_t start = 0;
  while (start < linuxPath.size()) {
    std::size_t end = linuxPath.find(u'/', start);
    if (end == std::u16string::npos) end = linuxPath.size();
    const std::u16string name = linuxPath.substr(start, end - start);
    // When the last name ends the text, start passes the size and the loop stops.
    start = end + 1;
    // Leading, doubled or trailing "/" give empty names, which are skipped.
    if (name.empty()) continue;
    const std::string shown = "\"" + platform::utf16ToUtf8(name) + "\"";
    for (char16_t c : name) {
      if (c < 0x20 || std::u16string_view(u"\\<>:\"|?*").find(c) != std::u16string_view::npos) {
        return "the name " + shown + " holds a character Windows does not allow in a name";
      }
    }
    if (name.back() == u'.' || name.back() == u' ') {
      // "." and ".." are path steps, not names, so they pass.
      if (name == u"." || name == u"..") continue;
      return "the name " + shown + " ends in a dot or a space, which Windows drops";
    }
    // Only the part before the first dot is checked, so "con.txt" and "Nul.tar.gz" count as CON
    // and NUL.
    std::u16string stem = name.substr(0, name.find(u'.'));
    for (char16_t& c : stem) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    }
    const bool numbered = stem.size() == 4 && (stem.starts_with(u"COM") || stem.starts_with(u"LPT")) &&
                          stem[3] >= u'1' && stem[3] <= u'9';
    if (numbered || stem == u"CON" || stem == u"PRN" || stem == u"AUX" || stem == u"NUL") {
      return "the name " + shown + " is a device's name on Windows";
    }
  }
  return {};
}

}  // namespace tocata::system
