#include "app/unzip_package.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <type_traits>
#include <vector>

#include "core/text_util.h"
#include "platform/disk_space.h"
#include "platform/text.h"
#include "platform/thread_locale.h"
#include "system/wine_prefix.h"
#include "platform/file_path.h"

namespace tocata::app {
namespace {

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Where the file system's names are UTF-16 (Windows), paths go to the archive library as wide
// text, and an entry's name must also be one Windows takes as it is.
constexpr bool kWideNames = std::is_same_v<std::filesystem::path::value_type, wchar_t>;

// A package's names are UTF-8 text: a path made of one keeps those bytes on Linux and is
// converted on Windows.
std::filesystem::path pathOfName(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// The archive library's call for the path's own kind of text (templates, so that only the one
// that fits is compiled).
template <typename Char>
void setEntryPath(archive_entry* entry, const Char* path) {
  if constexpr (std::is_same_v<Char, wchar_t>) {
    archive_entry_copy_pathname_w(entry, path);
  } else {
    archive_entry_copy_pathname(entry, path);
  }
}

template <typename Char>
void setEntryHardlink(archive_entry* entry, const Char* path) {
  if constexpr (std::is_same_v<Char, wchar_t>) {
    archive_entry_copy_hardlink_w(entry, path);
  } else {
    archive_entry_copy_hardlink(entry, path);
  }
}

template <typename Char>
int openArchiveFile(archive* reader, const Char* path) {
  constexpr std::size_t kBlock = 1 << 20;
  if constexpr (std::is_same_v<Char, wchar_t>) {
    return archive_read_open_filename_w(reader, path, kBlock);
  } else {
    return archive_read_open_filename(reader, path, kBlock);
  }
}

bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    if (c < 0x80) {
      extra = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

// The "ANSI" code page for names that carry no UTF-8 mark.
std::string legacyCharset() {
  std::string locale = platform::localeCharsetName();
  if (locale.empty() || locale == "UTF-8" || locale == "utf8" || locale == "ANSI_X3.4-1968" || locale == "ASCII") {
    return "CP936";
  }
  return locale;
}

// The entry's name relative to the destination, folder separators as "/", or empty when the
// name is unsafe (absolute, a ".." component) or names nothing.
std::string safeRelativeName(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  if (!name.empty() && name.front() == '/') return {};
  std::string out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string_view part(name.data() + start, end - start);
    if (part == "..") return {};
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    start = end + 1;
  }
  return out;
}

// libarchive's text for its last problem; it may have none.
std::string errorText(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr && *text != '\0' ? std::string(text) : std::string("no reason given");
}

std::string decodedName(const char* name, const std::string& charset) {
  std::string text = name;
  if (!validUtf8(text)) text = platform::utf16ToUtf8(platform::charsetToUtf16(text, charset.c_str()));
  return text;
}

// Whether a symbolic link at `linkName` (relative to the package folder, "/" separated) whose
// target is `target` points at something inside the folder. The target is read from the link's
// own folder: absolute targets and targets that climb above the package folder are outside.
// ".." is trusted only before the first name: after a name (which may be a link itself, planted
// by the same archive) the kernel would climb from wherever that link leads.
bool linkStaysInside(std::string_view linkName, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  std::size_t depth = 0;  // folders between the package folder and the link
  for (char c : linkName) {
    if (c == '/') ++depth;
  }
  bool named = false;
  std::size_t start = 0;
  while (start <= target.size()) {
    std::size_t end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    const std::string_view part = target.substr(start, end - start);
    if (part == "..") {
      if (named || depth == 0) return false;
      --depth;
    } else if (!part.empty() && part != ".") {
      named = true;
    }
    start = end + 1;
  }
  return true;
}

struct ReaderResult {
  std::unique_ptr<archive, ReadDeleter> reader;
  std::string error;
};

ReaderResult openArchive(const std::filesystem::path& archivePath) {
  ReaderResult out;
  out.reader.reset(archive_read_new());
  if (!out.reader) {
    out.error = "out of memory";
    return out;
  }
  // Only the central directory is trusted: a zip without one (a cut download) is refused rather
  // than read front to back, where missing entries, modes and sizes would go unnoticed.
  archive_read_support_format_zip_seekable(out.reader.get());
  if (openArchiveFile(out.reader.get(), archivePath.c_str()) != ARCHIVE_OK) {
    out.error = "cannot open " + platform::pathToNarrow(archivePath) + ": " + errorText(out.reader.get());
    out.reader.reset();
  }
  return out;
}

std::uint64_t addSaturating(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The bytes the archive says its files unpack to (saturating, so no declared size can wrap the
// sum), read from the headers alone; an error when the headers cannot be read.
std::optional<std::uint64_t> declaredTotal(const std::filesystem::path& archivePath, const std::string& charset,
                                           std::string& error) {
  auto opened = openArchive(archivePath);
  if (!opened.reader) {
    error = opened.error;
    return std::nullopt;
  }
  std::uint64_t total = 0;
  std::set<std::string> names;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(opened.reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN || entry == nullptr) {
      error = "cannot read the archive: " + errorText(opened.reader.get());
      return std::nullopt;
    }
    // Two entries for one name would be written one over the other (or a folder merged with a
    // file): which one a game gets would depend on their order. Such a package is refused before
    // anything is written. Names are compared as they would be written ("a\b", "./a/b" and
    // "a/b" are one name).
    if (const char* stored = archive_entry_pathname(entry); stored != nullptr) {
      const std::string relative = safeRelativeName(decodedName(stored, charset));
      // Windows names differ in more than letter case: "Game.exe" and "game.exe" are one file there.
      if (!relative.empty() && !names.insert(kWideNames ? core::asciiLower(relative) : relative).second) {
        error = "the package holds more than one entry named " + relative;
        return std::nullopt;
      }
    }
    // A warning here is looked at again, entry by entry, when the entry is unpacked.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
      total = addSaturating(total, static_cast<std::uint64_t>(archive_entry_size(entry)));
    }
  }
  return total;
}

int percentAt(std::int64_t position, std::uint64_t size) {
  if (size == 0 || position <= 0) return 95;
  double fraction = static_cast<double>(position) / static_cast<double>(size);
  if (fraction > 1.0) fraction = 1.0;
  return static_cast<int>((fraction * 0.05 + 0.95) * 100.0);
}

}  // namespace

UnzipResult unzipPackage(const std::filesystem::path& archivePath, const std::filesystem::path& destDir,
                         std::string_view fromName, std::string_view toName, std::uint64_t archiveSize,
                         const std::function<void(int)>& onProgress, const std::atomic<bool>* stop) {
  UnzipResult result;
  const auto stopRequested = [stop] { return stop != nullptr && stop->load(); };
  std::error_code ec;
  std::filesystem::create_directories(destDir, ec);
  // Every written path starts from the folder's real location, so no link in the folder's own
  // path is mistaken for one planted by the archive.
  const auto base = std::filesystem::canonical(destDir, ec);
  if (ec) {
    result.error = "cannot use the folder " + platform::pathToNarrow(destDir) + ": " + ec.message();
    return result;
  }
  if (archiveSize == 0) archiveSize = std::filesystem::file_size(archivePath, ec);
  if (ec) archiveSize = 0;

  // With a UTF-8 thread locale libarchive hands names over as they are stored (names marked
  // UTF-8 stay UTF-8), and the names decided below are written as given.
  platform::ScopedUtf8ThreadLocale utf8Locale;

  // The declared sizes bound what is written (no entry gets more bytes than it declares), so
  // their sum is what the folder's disk must hold.
  const auto needed = declaredTotal(archivePath, legacyCharset(), result.error);
  if (!needed) return result;
  if (const auto free = platform::freeDiskSpace(base); free && *free < *needed) {
    result.error = "not enough free space in " + platform::pathToNarrow(base) + ": the package unpacks to " +
                   std::to_string(*needed) + " bytes, " + std::to_string(*free) + " bytes are free";
    return result;
  }
  // When the free space cannot be told, a full disk still shows as a failed write below.

  auto opened = openArchive(archivePath);
  if (!opened.reader) {
    result.error = opened.error;
    return result;
  }
  archive* const reader = opened.reader.get();
  std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
  if (!writer) {
    result.error = "out of memory";
    return result;
  }
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  const std::string charset = legacyCharset();
  auto refuse = [&](const std::string& why) {
    ++result.refused;
    if (result.error.empty()) result.error = why;
  };
  bool failed = false;
  auto fail = [&](const std::string& why) {
    result.error = why;
    failed = true;
  };

  // A stop ends the unpacking as a failure does, saying so.
  auto stopped = [&] {
    fail("the unpacking was stopped");
    result.stopped = true;
  };

  int lastPercent = -1;
  for (;;) {
    if (stopRequested()) {
      stopped();
      break;
    }
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(reader, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN || entry == nullptr) {
      fail("cannot read the archive: " + errorText(reader));
      break;
    }
    const char* storedName = archive_entry_pathname(entry);
    if (storedName == nullptr) {
      refuse("entry refused: it has no readable name (" + errorText(reader) + ")");
      continue;
    }
    const std::string raw = decodedName(storedName, charset);
    if (r == ARCHIVE_WARN) {
      // The zip reader warns about names it cannot convert and about local and central headers
      // that disagree; either way the entry is not what it claims to be.
      refuse("entry refused: " + raw + ": " + errorText(reader));
      continue;
    }
    const std::string relative = safeRelativeName(raw);
    if (relative.empty()) {
      if (!raw.empty() && raw != "/" && raw != "./") refuse("unsafe entry name refused: " + raw);
      continue;
    }
    if constexpr (kWideNames) {
      // A drive letter or a stream name (":"), a device name, a trailing dot or space: Windows
      // would write somewhere else than the name says.
      if (const std::string problem = system::windowsNameProblem(platform::utf8ToUtf16(relative)); !problem.empty()) {
        refuse("unsafe entry name refused: " + raw + ": " + problem);
        continue;
      }
    }
    if (archive_entry_is_encrypted(entry)) {
      refuse("entry refused: " + raw + " is encrypted");
      continue;
    }
    const auto type = archive_entry_filetype(entry);
    const char* hardlink = archive_entry_hardlink(entry);
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK && hardlink == nullptr) {
      refuse("entry refused: " + raw + " is not a file, a folder or a link");
      continue;
    }
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      // Windows also reads "\" as a separator and "C:" as a drive: such a target is refused there.
      const bool windowsReadsOtherwise =
          kWideNames && target != nullptr && std::string_view(target).find_first_of("\\:") != std::string_view::npos;
      if (target == nullptr || windowsReadsOtherwise || !linkStaysInside(relative, target)) {
        refuse("link refused (it points outside the package folder): " + raw + " -> " + (target ? target : ""));
        continue;
      }
    }
    setEntryPath(entry, (base / pathOfName(relative)).c_str());
    if (hardlink != nullptr) {
      const std::string safeTarget = safeRelativeName(decodedName(hardlink, charset));
      if (safeTarget.empty()) {
        refuse("unsafe link refused: " + raw);
        continue;
      }
      if constexpr (kWideNames) {
        if (!system::windowsNameProblem(platform::utf8ToUtf16(safeTarget)).empty()) {
          refuse("unsafe link refused: " + raw);
          continue;
        }
      }
      setEntryHardlink(entry, (base / pathOfName(safeTarget)).c_str());
    }
    const bool regular = type == AE_IFREG && hardlink == nullptr;
    if (regular && !archive_entry_size_is_set(entry)) {
      refuse("entry refused: " + raw + " does not declare its size");
      continue;
    }
    const std::int64_t declared = regular ? archive_entry_size(entry) : 0;

    // The first block is read before anything is created, so an entry libarchive cannot read
    // (an unsupported compression method, say) is refused without leaving an empty file.
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    r = archive_read_data_block(reader, &block, &size, &offset);
    if (r == ARCHIVE_FAILED) {
      refuse("entry refused: " + raw + ": " + errorText(reader));
      continue;
    }
    if (r != ARCHIVE_OK && r != ARCHIVE_EOF) {
      fail("cannot read " + raw + ": " + errorText(reader));
      break;
    }

    r = archive_write_header(writer.get(), entry);
    if (r != ARCHIVE_OK) {
      // The disk writer refuses paths through symbolic links; anything else is a real failure.
      const std::string why = errorText(writer.get());
      if (r < ARCHIVE_WARN &&
          (why.find("symlink") != std::string::npos || why.find("Path contains") != std::string::npos)) {
        refuse("entry refused (it would be written through a link): " + raw);
        continue;
      }
      fail("cannot write " + raw + ": " + why);
    }
    // Every block is checked against the declared size before it is written, and a warning from
    // either side (a bad checksum, a size that does not match, a failed write such as a full
    // disk) fails the entry.
    std::int64_t end = 0;
    while (!failed && r == ARCHIVE_OK) {
      if (stopRequested()) {
        stopped();
        break;
      }
      if (offset < 0 || static_cast<std::uint64_t>(offset) + size > static_cast<std::uint64_t>(declared)) {
        fail("cannot unpack " + raw + ": it holds more data than the " + std::to_string(declared) + " bytes it declares");
        break;
      }
      if (size > 0 && archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
        fail("cannot write " + raw + ": " + errorText(writer.get()));
        break;
      }
      end = std::max<std::int64_t>(end, offset + static_cast<std::int64_t>(size));
      r = archive_read_data_block(reader, &block, &size, &offset);
      if (r != ARCHIVE_OK && r != ARCHIVE_EOF) fail("cannot read " + raw + ": " + errorText(reader));
    }
    if (!failed && end != declared) {
      fail("cannot unpack " + raw + ": it holds " + std::to_string(end) + " of the " + std::to_string(declared) +
           " bytes it declares");
    }
    // Finishing also closes the file after a failure; its result then adds nothing.
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK && !failed) {
      fail("cannot finish " + raw + ": " + errorText(writer.get()));
    }
    if (failed) {
      // A half-written or damaged file is not left behind. Only a regular file is removed (a
      // folder or link that failed is left as it is, and remove() never follows links).
      if (regular) std::filesystem::remove(base / pathOfName(relative), ec);
      break;
    }
    ++result.entries;
    if (onProgress) {
      int percent = percentAt(archive_filter_bytes(reader, -1), archiveSize);
      if (percent != lastPercent) {
        lastPercent = percent;
        onProgress(percent);
      }
    }
  }
  archive_read_close(reader);
  if (archive_write_close(writer.get()) != ARCHIVE_OK && !failed) {
    fail("cannot finish the unpacking: " + errorText(writer.get()));
  }
  if (failed) return result;

  const auto from = destDir / platform::narrowToPath(platform::utf16ToUtf8(platform::localeToUtf16(fromName)));
  if (std::filesystem::exists(from, ec)) {
    std::filesystem::rename(from, destDir / std::string(toName), ec);  // outcome not part of the result
  }
  result.ok = result.refused == 0;
  return result;
}

}  // namespace tocata::app
