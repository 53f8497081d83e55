/*
 * Puts store values into a Wine prefix's registry. windowsFormOfData rewrites Linux paths in a
 * value's data as Windows paths. regFileBytes renders the values as UTF-16LE .reg text grouped by
 * key. writePrefixValues saves that text in the prefix's temporary folder and runs Wine's regedit
 * silently on it, stopping it when asked. After a clean exit it waits for the prefix to go idle,
 * then removes the file. installationPrefix picks the loader and checks that the installation's
 * prefix is ready.
 */
#include "system/prefix_registry.h"

#include <system_error>

#include "platform/child_process.h"
#include "platform/file_atomic.h"
#include "platform/text.h"
#include "platform/wine_loader.h"
#include "platform/file_path.h"

namespace tocata::system {

namespace fs = std::filesystem;

namespace {

// windowsPathOf works on UTF-16, so the UTF-8 path is converted there and back.
std::string windowsPath(std::string_view linuxPath) {
  return platform::utf16ToUtf8(windowsPathOf(platform::utf8ToUtf16(linuxPath)));
}

// Example: a\b"c becomes "a\\b\"c" with its surrounding quotes.
std::u16string regQuoted(std::u16string_view text) {
  std::u16string out = u"\"";
  for (char16_t c : text) {
    if (c == u'\\' || c == u'"') out += u'\\';
    out += c;
  }
  return out + u"\"";
}

// Any character below 0x20 (tab, CR, LF) sends the data to hex(1), since a raw line end would end
// the entry.
bool hasControl(std::u16string_view text) {
  for (char16_t c : text) {
    if (c < 0x20) return true;
  }
  return false;
}

// hex(1): the UTF-16LE bytes of the text and its final NUL.
std::u16string hexText(std::u16string_view text) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  std::u16string out = u"hex(1):";
  std::u16string withEnd(text);
  withEnd += u'\0';
  // Example: "A" gives hex(1):41,00,00,00, the low byte first, then two zero bytes for the final
  // NUL; the comma test skips the comma before the first pair.
  for (std::size_t i = 0; i < withEnd.size(); ++i) {
    for (unsigned byte : {withEnd[i] & 0xFFu, (withEnd[i] >> 8) & 0xFFu}) {
      if (out.size() > 7) out += u',';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xF];
    }
  }
  return out;
}

}  // namespace

std::string windowsFormOfData(std::string_view data) {
  constexpr std::string_view kArgument = " \"%1\"";
  if (data.starts_with("\"/")) {
    const std::size_t end = data.find('"', 1);
    // A quote that is never closed leaves the data unchanged.
    if (end == std::string_view::npos) return std::string(data);
    // Only the quoted path is converted; everything from the closing quote on, arguments included,
    // is kept as it is.
    return "\"" + windowsPath(data.substr(1, end - 1)) + std::string(data.substr(end));
  }
  if (!data.starts_with("/")) return std::string(data);
  if (data.ends_with(kArgument)) {
    return windowsPath(data.substr(0, data.size() - kArgument.size())) + std::string(kArgument);
  }
  return windowsPath(data);
}

std::string regFileBytes(const std::vector<PrefixValue>& values) {
  std::u16string text = u"\uFEFFWindows Registry Editor Version 5.00\r\n";
  std::vector<std::pair<Hive, std::string>> keys;
  for (const auto& value : values) {
    bool known = false;
    // Linear search keeps keys in the order first met, each hive and key pair once.
    for (const auto& [hive, key] : keys) known = known || (hive == value.hive && key == value.key);
    if (!known) keys.emplace_back(value.hive, value.key);
  }
  for (const auto& [hive, key] : keys) {
    text += u"\r\n[" + platform::utf8ToUtf16(hiveName(hive)) + u"\\" + platform::utf8ToUtf16(key) + u"]\r\n";
    for (const auto& value : values) {
      if (value.hive != hive || value.key != key) continue;
      const std::u16string data = platform::utf8ToUtf16(value.data);
      // An empty name is written as @, the .reg form of the key's default value.
      text += value.name.empty() ? std::u16string(u"@") : regQuoted(platform::utf8ToUtf16(value.name));
      if (value.remove) {
        text += u"=-\r\n";
      } else {
        text += u"=" + (hasControl(data) ? hexText(data) : regQuoted(data)) + u"\r\n";
      }
    }
  }
  std::string bytes;
  bytes.reserve(text.size() * 2);
  // Each UTF-16 unit is written low byte first (UTF-16LE), the byte order mark included.
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

std::optional<WinePrefix> installationPrefix(const fs::path& installDir) {
  fs::path loader = platform::findWineLoader();
  if (loader.empty()) loader = platform::findWine32Loader();
  // Built even without a loader; both are checked together so either lack gives nullopt.
  WinePrefix prefix(loader, installDir / kWinePrefixFolder);
  if (loader.empty() || !prefix.ready()) return std::nullopt;
  return prefix;
}

bool writePrefixValues(const WinePrefix& prefix, const std::vector<PrefixValue>& values, std::string& error,
                       const std::atomic<bool>* stop) {
  // No values: returns true without touching the prefix.
  if (values.empty()) return true;
  const fs::path folder = prefix.temporaryFolder();
  if (folder.empty()) {
    error = "the Wine folder " + platform::pathToNarrow(prefix.folder()) + " has no temporary folder";
    return false;
  }
  const fs::path file = folder / "tocata-installer.reg";
  // The file must be complete before regedit reads it; on failure writeFileAtomically has already
  // filled `error`.
  if (!platform::writeFileAtomically(file, regFileBytes(values), error)) return false;
  platform::ChildOptions options;
  options.output = platform::ChildOutput::discarded;
  options.environment = prefix.environment();
  options.ownSession = true;
  const std::vector<std::string> argv{platform::pathToNarrow(prefix.loader()), "regedit", "/S",
                                      platform::utf16ToUtf8(windowsPathOf(platform::utf8ToUtf16(platform::pathToNarrow(file))))};
  platform::ChildProcess process;
  bool done = false;
  if (process.start(prefix.loader(), argv, options, error)) {
    std::optional<int> exitCode;
    // Polls in steps of 100, so a stop request is noticed between waits; after terminate, exitCode
    // stays empty and the run counts as stopped.
    while (!(exitCode = process.waitFor(100))) {
      if (stop != nullptr && stop->load()) {
        process.terminate(1000);
        break;
      }
    }
    if (!exitCode) {
      error = "it was stopped while Wine's regedit wrote the values";
    } else if (*exitCode != 0) {
      error = "Wine's regedit ended with exit code " + std::to_string(*exitCode);
    } else {
      // Only a clean exit leads here; done becomes true once the prefix goes idle, and a timeout
      // or a stop leaves it false.
      done = prefix.waitUntilIdle(30000, stop);
      if (!done) error = "Wine's registry was not written to its files in time";
    }
  } else {
    error = "cannot start Wine's regedit: " + error;
  }
  std::error_code ec;
  // Removed on every path, success or not; a failure to remove is ignored.
  fs::remove(file, ec);  // left behind it only takes a few bytes in the prefix, which goes with the installation
  return done;
}

}  // namespace tocata::system
