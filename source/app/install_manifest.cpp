/*
 * Writes and reads the installation manifest, a tab-separated text. It records the folder's
 * identity (device and inode), the entries made in it, and changes made outside it (files, store
 * values, default applications) with their earlier contents. It can also hold an unfinished record
 * with the state from before a step. manifestText serialises an InstallManifest with escaped
 * fields and a closing end line; Parser checks every line strictly and rejects the whole text at
 * the first bad line. readInstallManifest reads the file without following links and accepts it
 * only when the folder's current device and inode match the recorded ones. freshManifest starts a
 * manifest from the folder's current stamp.
 */
#include "app/install_manifest.h"

#include <sstream>
#include <system_error>
#include <tuple>
#include <vector>

#include "app/content_digest.h"
#include "core/text_util.h"
#include "platform/file_path.h"
#include "platform/file_read.h"
#include "platform/file_stamp.h"
#include "platform/link_safe_files.h"
#include "system/mime_apps.h"

namespace tocata::app {
namespace {

namespace fs = std::filesystem;

// The first line of the current format; parse rejects any other first line and gives its own
// message for the older format.
constexpr const char* kMagic = "tocata-installer manifest 2";
// A manifest lists a few dozen entries and the few small files they replaced.
constexpr std::size_t kMaxManifestBytes = 64u << 20;

// Escapes backslash, tab, newline and carriage return, so a field can never split a line or add a
// field; splitFields undoes this. Example: the text a, tab, b is written as a, backslash, t, b.
std::string escapeField(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// Splits on raw tabs and unescapes backslash pairs; a backslash before any other character yields
// that character, and a lone trailing backslash is kept. An empty line gives one empty field, so
// f[0] always exists for Parser::read.
std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char next = line[++i];
      fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Joins the escaped fields with tabs and ends the line with a newline.
std::string line(std::initializer_list<std::string> fields) {
  std::string out;
  bool first = true;
  for (const auto& field : fields) {
    out += (first ? "" : "\t") + escapeField(field);
    first = false;
  }
  return out + "\n";
}

// Decodes lowercase hex only; an odd length or any other character, uppercase included, yields
// nullopt. Example: "4a" gives the one byte 0x4a, and "" gives an empty string.
std::optional<std::string> fromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

std::string toHex(std::string_view bytes) {
  return core::hexText(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The SHA-256 hex of what the installer put there, or "-" when none is recorded.
std::string oursField(const std::optional<std::string>& ours) { return ours ? *ours : std::string("-"); }
// Three forms: "?" when the earlier content was not kept, "-" when it was kept but there was none,
// and "=" followed by the hex of its bytes otherwise; Parser::earlier reads each back.
std::string earlierField(const OutsideRecord& record) {
  if (!record.earlierKept) return "?";
  return record.earlier ? "=" + toHex(*record.earlier) : std::string("-");
}

// Six fields: kind, name, a one-character type, device, inode, and the digest or "-";
// Parser::entry expects the last four after the name.
std::string entryLine(const char* kind, const std::string& name, const FolderEntry& entry) {
  return line({kind, name, std::string(1, static_cast<char>(entry.type)), std::to_string(entry.device),
               std::to_string(entry.inode), entry.digest.empty() ? std::string("-") : entry.digest});
}

// Returns a whole line, newline included; callers that append more fields pop that newline first.
std::string keyFields(const OutsideKey& key) {
  switch (key.kind) {
    case OutsideKey::Kind::file: return line({"file", platform::pathToNarrow(key.file)});
    case OutsideKey::Kind::storeValue: return line({"value", system::hiveName(key.hive), key.key, key.name});
    case OutsideKey::Kind::defaultApplication: return line({"default", key.mimeType});
  }
  return {};
}

// The reader of the text: every field is checked, and the first thing wrong names its line.
class Parser {
 public:
  // The text is copied into a string stream so getline can walk it line by line.
  explicit Parser(std::string_view text) : in_(std::string(text)) {}

  std::optional<InstallManifest> parse(std::string& problem) {
    std::string first;
    const bool gotFirst = static_cast<bool>(std::getline(in_, first));
    if (gotFirst && first == "tocata-installer manifest 1") {
      // Lists of that form name paths without any proof of what was made: trusting one would let
      // a planted or edited list remove the user's files.
      return fail(problem, "it was written by an earlier version of this installer, which kept no proof of what it "
                           "made; remove that installation by hand");
    }
    if (!gotFirst || first != kMagic) return fail(problem, "it does not start with \"" + std::string(kMagic) + "\"");
    bool ended = false;
    bool haveFolder = false;
    for (std::string raw; std::getline(in_, raw);) {
      ++number_;
      // Nothing may follow the end line, so text appended after it fails the whole manifest.
      if (ended) return fail(problem, "line " + std::to_string(number_) + " follows the end");
      // getline sets eof only when it reached the end before a newline, so a last line without a
      // line end counts as cut short.
      if (in_.eof()) return fail(problem, "its last line has no line end");
      if (raw == "end") {
        ended = true;
        continue;
      }
      const auto f = splitFields(raw);
      if (!read(f, haveFolder)) return fail(problem, "line " + std::to_string(number_) + " is not a manifest line");
    }
    if (!ended) return fail(problem, "it has no end line (it was cut short)");
    if (!haveFolder) return fail(problem, "it names no folder");
    return manifest_;
  }

 private:
  std::optional<InstallManifest> fail(std::string& problem, std::string why) {
    problem = std::move(why);
    return std::nullopt;
  }

  // Accepts only absolute, already normal paths with no NUL and no ".." part; a path with a "."
  // part changes under lexically_normal and is rejected.
  static bool absoluteNormal(const std::string& text) {
    if (text.empty() || text.find('\0') != std::string::npos) return false;
    const fs::path path = platform::narrowToPath(text);
    if (!path.is_absolute() || path.lexically_normal() != path) return false;
    for (const auto& part : path) {
      if (part == "..") return false;
    }
    return true;
  }
  // One name in the folder: no path separator of this system ("/", on Windows a backslash too).
  static bool entryName(const std::string& name) {
    // Built with an explicit length so the NUL is in the set; on POSIX the preferred separator
    // repeats "/".
    const std::string separators = std::string("/\0", 2) + static_cast<char>(fs::path::preferred_separator);
    return !name.empty() && name != "." && name != ".." && name.find_first_of(separators) == std::string::npos;
  }
  // Decimal digits only, at most 20 of them (the length of the largest uint64); no sign or spaces.
  static bool number(const std::string& text, std::uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    value = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
  }
  static bool entry(const std::vector<std::string>& f, std::size_t at, FolderEntry& out) {
    // Expects exactly four fields from position at: a type letter among f, d, l and o, then
    // device, inode and digest.
    if (f.size() != at + 4 || f[at].size() != 1 || std::string("fdlo").find(f[at][0]) == std::string::npos) return false;
    out.type = static_cast<FolderEntry::Type>(f[at][0]);
    if (!number(f[at + 1], out.device) || !number(f[at + 2], out.inode)) return false;
    // A digest is required for files and forbidden for every other type: "-" passes only for
    // non-files, and a present value only for a file with SHA-256 hex.
    if (f[at + 3] == "-") return out.type != FolderEntry::Type::file;
    out.digest = f[at + 3];
    return out.type == FolderEntry::Type::file && isSha256Hex(out.digest);
  }
  // "-" leaves out empty; any other value must be SHA-256 hex.
  static bool ours(const std::string& field, std::optional<std::string>& out) {
    if (field == "-") return true;
    out = field;
    return isSha256Hex(field);
  }
  // Accepts the three forms earlierField writes; "=" with no hex gives an empty string, kept as
  // earlier content with no bytes.
  static bool earlier(const std::string& field, OutsideRecord& record) {
    if (field == "-") return true;
    if (field == "?") {
      record.earlierKept = false;
      return true;
    }
    if (field.empty() || field[0] != '=') return false;
    record.earlier = fromHex(std::string_view(field).substr(1));
    return record.earlier.has_value();
  }
  // The key fields at the start of a record line; how many fields they took.
  static std::optional<std::pair<OutsideKey, std::size_t>> key(const std::vector<std::string>& f) {
    // Returns the key and how many fields it took (2 for file and default, 4 for value), so the
    // caller knows where the record fields start.
    if (f[0] == "file" && f.size() >= 2 && absoluteNormal(f[1])) return std::make_pair(OutsideKey::ofFile(platform::narrowToPath(f[1])), 2u);
    if (f[0] == "value" && f.size() >= 4) {
      const auto hive = system::hiveFromName(f[1]);
      // Key and name may not hold a NUL; ofValue lowercases and trims them, so two spellings
      // differing only in case make one key and the second line fails as a duplicate.
      if (!hive || f[2].find('\0') != std::string::npos || f[3].find('\0') != std::string::npos) return std::nullopt;
      return std::make_pair(OutsideKey::ofValue(*hive, f[2], f[3]), 4u);
    }
    if (f[0] == "default" && f.size() >= 2 && !f[1].empty() && system::fitsOnAListLine(f[1])) {
      return std::make_pair(OutsideKey::ofDefault(f[1]), 2u);
    }
    return std::nullopt;
  }

  bool read(const std::vector<std::string>& f, bool& haveFolder) {
    const std::string& kind = f[0];
    if (kind == "folder") {
      // Only one folder line is allowed, with path, device, inode and "made" or "found".
      if (haveFolder || f.size() != 5 || !absoluteNormal(f[1])) return false;
      if (!number(f[2], manifest_.folderDevice) || !number(f[3], manifest_.folderInode)) return false;
      if (f[4] != "made" && f[4] != "found") return false;
      manifest_.folder = platform::narrowToPath(f[1]);
      manifest_.folderMade = f[4] == "made";
      haveFolder = true;
      return true;
    }
    if (kind == "entry" || kind == "before") {
      FolderEntry e;
      if (f.size() < 2 || !entryName(f[1]) || !entry(f, 2, e)) return false;
      // Names must be unique: emplace's second is false for a repeat, which fails the line.
      if (kind == "entry") return manifest_.entries.emplace(f[1], e).second;
      // A before line belongs to the unfinished record, so the unfinished line must come first;
      // pointing and missing lines keep the same rule.
      if (!manifest_.unfinished) return false;
      return manifest_.unfinished->folderBefore.emplace(f[1], e).second;
    }
    if (kind == "file" || kind == "value" || kind == "default") {
      const auto k = key(f);
      // A record line is the key fields plus exactly four: ours, earlier, earlierBy and the value
      // before installations.
      if (!k || f.size() != k->second + 4) return false;
      OutsideRecord record;
      if (!ours(f[k->second], record.ours) || !earlier(f[k->second + 1], record)) return false;
      const std::string& by = f[k->second + 2];
      if (!by.empty() && !absoluteNormal(by)) return false;
      record.earlierBy = platform::narrowToPath(by);
      const std::string& first = f[k->second + 3];
      if (first != "-") {
        // A value from before installations needs the "=" form and a non-empty earlierBy.
        if (first.empty() || first[0] != '=' || by.empty()) return false;
        record.beforeInstallations = fromHex(std::string_view(first).substr(1));
        if (!record.beforeInstallations) return false;
      }
      // A default given back goes onto a line of the user's list: no control character.
      if (k->first.kind == OutsideKey::Kind::defaultApplication &&
          ((record.earlier && !system::fitsOnAListLine(*record.earlier)) ||
           (record.beforeInstallations && !system::fitsOnAListLine(*record.beforeInstallations)))) {
        return false;
      }
      return manifest_.outside.emplace(k->first, std::move(record)).second;
    }
    if (kind == "pointing") {
      if (!manifest_.unfinished || f.size() < 2) return false;
      // A pointing line reuses the key parser on the fields after its kind, then takes exactly one
      // SHA-256 digest.
      std::vector<std::string> rest(f.begin() + 1, f.end());
      const auto k = key(rest);
      if (!k || rest.size() != k->second + 1 || !isSha256Hex(rest.back())) return false;
      return manifest_.unfinished->pointingBefore.emplace(k->first, rest.back()).second;
    }
    if (kind == "missing" && f.size() == 2 && absoluteNormal(f[1]) && manifest_.unfinished) {
      return manifest_.unfinished->missingBefore.insert(platform::narrowToPath(f[1])).second;
    }
    if (kind == "dir" && f.size() == 2 && absoluteNormal(f[1])) return manifest_.outsideFolders.insert(platform::narrowToPath(f[1])).second;
    if (kind == "shared" && f.size() == 2 && absoluteNormal(f[1])) return manifest_.sharedFiles.insert(platform::narrowToPath(f[1])).second;
    if (kind == "key" && f.size() == 3) {
      const auto hive = system::hiveFromName(f[1]);
      // Store keys are lowercased, so keys that differ only in case count as duplicates.
      return hive && !f[2].empty() && manifest_.storeKeys.emplace(*hive, core::asciiLower(f[2])).second;
    }
    // Only one unfinished line is allowed; "external" sets externalStep, "steps" leaves it false.
    if (kind == "unfinished" && f.size() == 2 && !manifest_.unfinished) {
      if (f[1] != "steps" && f[1] != "external") return false;
      manifest_.unfinished.emplace();
      manifest_.unfinished->externalStep = f[1] == "external";
      return true;
    }
    // Any other kind, or a known kind with the wrong fields, fails the line.
    return false;
  }

  std::istringstream in_;
  std::size_t number_ = 1;
  InstallManifest manifest_;
};

// The identity of the folder itself (a link on the way is followed: the folder is what counts).
std::optional<platform::FileStamp> folderStamp(const fs::path& folder) {
  // Stamping folder/. gives the identity of the folder reached; is_directory then rejects anything
  // that is not a folder.
  auto stamp = platform::pathStamp(folder / ".");
  if (!stamp) return std::nullopt;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return stamp;
}

}  // namespace

// Builds the key through the same builders the parser uses, so normalisation matches on both
// sides.
OutsideKey OutsideKey::of(const system::OutsideChange& change) {
  switch (change.kind) {
    case Kind::file: return ofFile(change.file);
    case Kind::storeValue: return ofValue(change.hive, change.key, change.name);
    case Kind::defaultApplication: return ofDefault(change.mimeType);
  }
  return {};
}

OutsideKey OutsideKey::ofFile(fs::path path) {
  OutsideKey key;
  key.file = std::move(path);
  return key;
}

OutsideKey OutsideKey::ofValue(system::Hive hive, std::string_view key, std::string_view name) {
  OutsideKey out;
  out.kind = Kind::storeValue;
  out.hive = hive;
  // "SOFTWARE\X\" and "SOFTWARE\X" name one key, as in the store.
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  // Lowercasing makes the comparison ignore case for ASCII letters only.
  out.key = core::asciiLower(key);
  out.name = core::asciiLower(name);
  return out;
}

OutsideKey OutsideKey::ofDefault(std::string mimeType) {
  OutsideKey key;
  key.kind = Kind::defaultApplication;
  key.mimeType = std::move(mimeType);
  return key;
}

std::string OutsideKey::describe() const {
  switch (kind) {
    case Kind::file: return platform::pathToNarrow(file);
    case Kind::storeValue:
      return std::string(system::hiveName(hive)) + "\\" + key + (name.empty() ? " (its default value)" : " \"" + name + "\"");
    case Kind::defaultApplication: return "the default application for " + mimeType;
  }
  return {};
}

// Orders by every field; each builder starts from a default key, so the fields a kind does not use
// are equal and only its own fields decide.
bool OutsideKey::operator<(const OutsideKey& other) const {
  return std::tie(kind, file, hive, key, name, mimeType) <
         std::tie(other.kind, other.file, other.hive, other.key, other.name, other.mimeType);
}

// Equality is derived from the ordering, so it agrees with how the containers treat keys.
bool OutsideKey::operator==(const OutsideKey& other) const { return !(*this < other) && !(other < *this); }

// True when nothing is recorded beyond the folder itself.
bool InstallManifest::listsNothing() const {
  return entries.empty() && outside.empty() && outsideFolders.empty() && storeKeys.empty() && sharedFiles.empty() &&
         !unfinished.has_value();
}

// Writes in the order the parser needs: the folder line first, then the records, and the
// unfinished line before its before, pointing and missing lines.
std::string manifestText(const InstallManifest& m) {
  std::string text = std::string(kMagic) + "\n";
  text += line({"folder", platform::pathToNarrow(m.folder), std::to_string(m.folderDevice), std::to_string(m.folderInode),
                m.folderMade ? "made" : "found"});
  for (const auto& [name, entry] : m.entries) text += entryLine("entry", name, entry);
  for (const auto& [key, record] : m.outside) {
    std::string fields = keyFields(key);
    fields.pop_back();  // the line end
    // The record fields: escaped ours, earlier in its three forms, escaped earlierBy, and the
    // bytes from before installations as "=" hex or "-".
    text += fields + "\t" + escapeField(oursField(record.ours)) + "\t" + earlierField(record) + "\t" +
            escapeField(platform::pathToNarrow(record.earlierBy)) + "\t" +
            (record.beforeInstallations ? "=" + toHex(*record.beforeInstallations) : std::string("-")) + "\n";
  }
  for (const auto& folder : m.outsideFolders) text += line({"dir", platform::pathToNarrow(folder)});
  for (const auto& [hive, key] : m.storeKeys) text += line({"key", system::hiveName(hive), key});
  for (const auto& file : m.sharedFiles) text += line({"shared", platform::pathToNarrow(file)});
  if (m.unfinished) {
    text += line({"unfinished", m.unfinished->externalStep ? "external" : "steps"});
    for (const auto& [name, entry] : m.unfinished->folderBefore) text += entryLine("before", name, entry);
    for (const auto& [key, digest] : m.unfinished->pointingBefore) {
      std::string fields = keyFields(key);
      fields.pop_back();
      text += "pointing\t" + fields + "\t" + digest + "\n";
    }
    for (const auto& folder : m.unfinished->missingBefore) text += line({"missing", platform::pathToNarrow(folder)});
  }
  return text + "end\n";
}

// problem is overwritten with the reason, and with empty text on success.
std::optional<InstallManifest> parseManifest(std::string_view text, std::string* problem) {
  std::string why;
  auto manifest = Parser(text).parse(why);
  if (problem != nullptr) *problem = why;
  return manifest;
}

std::optional<InstallManifest> readInstallManifest(const fs::path& installDir, std::string* problem) {
  std::string why;
  auto fail = [&](std::string reason) -> std::optional<InstallManifest> {
    if (problem != nullptr) *problem = std::move(reason);
    return std::nullopt;
  };
  // Read without following links and capped at kMaxManifestBytes; an absent file gets its own
  // message.
  const auto read = platform::readRegularFile(installDir / kManifestName, kMaxManifestBytes, platform::FollowLinks::no);
  if (read.status == platform::ReadStatus::absent) return fail("there is no " + std::string(kManifestName));
  if (read.status != platform::ReadStatus::ok) return fail(read.reason);
  auto manifest = parseManifest(read.bytes, &why);
  if (!manifest) return fail(std::string(kManifestName) + " is damaged: " + why);
  const auto stamp = folderStamp(installDir);
  // A manifest copied from another folder, or a folder replaced since the manifest was written,
  // has a different device or inode and is refused.
  if (!stamp || stamp->device != manifest->folderDevice || stamp->inode != manifest->folderInode) {
    return fail(std::string(kManifestName) + " belongs to another folder (" + platform::pathToNarrow(manifest->folder) +
                "), not to this one");
  }
  return manifest;
}

bool writeInstallManifest(const fs::path& installDir, const InstallManifest& manifest, std::string& error) {
  return platform::writeFileBelow(installDir, kManifestName, manifestText(manifest), error);
}

// nullopt when the folder cannot be stamped or is not a folder.
std::optional<InstallManifest> freshManifest(const fs::path& installDir, bool folderMade) {
  const auto stamp = folderStamp(installDir);
  if (!stamp) return std::nullopt;
  InstallManifest manifest;
  manifest.folder = fs::absolute(installDir).lexically_normal();
  // Example: /opt/game/ normalises to itself with an empty file name and becomes /opt/game; a root
  // such as / has no relative path and is kept.
  if (!manifest.folder.has_filename() && manifest.folder.has_relative_path()) {
    manifest.folder = manifest.folder.parent_path();
  }
  manifest.folderDevice = stamp->device;
  manifest.folderInode = stamp->inode;
  manifest.folderMade = folderMade;
  return manifest;
}

}  // namespace tocata::app
