#include "app/unzip_package.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <system_error>
#include <vector>

#include "platform/text.h"
#include "platform/thread_locale.h"

namespace tocata::app {
namespace {

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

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

int percentAt(std::int64_t position, std::uint64_t size) {
  if (size == 0 || position <= 0) return 95;
  double fraction = static_cast<double>(position) / static_cast<double>(size);
  if (fraction > 1.0) fraction = 1.0;
  return static_cast<int>((fraction * 0.05 + 0.95) * 100.0);
}

}  // namespace

UnzipResult unzipPackage(const std::filesystem::path& archivePath, const std::filesystem::path& destDir,
                         std::string_view fromName, std::string_view toName, std::uint64_t archiveSize,
                         const std::function<void(int)>& onProgress) {
  UnzipResult result;
  std::error_code ec;
  std::filesystem::create_directories(destDir, ec);
  // Every written path starts from the folder's real location, so no link in the folder's own
  // path is mistaken for one planted by the archive.
  const auto base = std::filesystem::canonical(destDir, ec);
  if (ec) {
    result.error = "cannot use the folder " + destDir.string() + ": " + ec.message();
    return result;
  }
  if (archiveSize == 0) archiveSize = std::filesystem::file_size(archivePath, ec);
  if (ec) archiveSize = 0;

  // With a UTF-8 thread locale libarchive hands names over as they are stored (names marked
  // UTF-8 stay UTF-8), and the names decided below are written as given.
  platform::ScopedUtf8ThreadLocale utf8Locale;
  std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) {
    result.error = "out of memory";
    return result;
  }
  archive_read_support_format_zip(reader.get());
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_filename(reader.get(), archivePath.c_str(), 1 << 20) != ARCHIVE_OK) {
    result.error = "cannot open " + archivePath.string() + ": " + archive_error_string(reader.get());
    return result;
  }
  const std::string charset = legacyCharset();
  auto refuse = [&](const std::string& why) {
    ++result.refused;
    if (result.error.empty()) result.error = why;
  };

  int lastPercent = -1;
  bool failed = false;
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      result.error = std::string("cannot read the archive: ") + archive_error_string(reader.get());
      failed = true;
      break;
    }
    std::string raw = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
    if (!validUtf8(raw)) raw = platform::utf16ToUtf8(platform::charsetToUtf16(raw, charset.c_str()));
    const std::string relative = safeRelativeName(raw);
    if (relative.empty()) {
      if (!raw.empty() && raw != "/" && raw != "./") refuse("unsafe entry name refused: " + raw);
      continue;
    }
    archive_entry_copy_pathname(entry, (base / relative).c_str());
    if (const char* link = archive_entry_hardlink(entry)) {
      std::string target = link;
      if (!validUtf8(target)) target = platform::utf16ToUtf8(platform::charsetToUtf16(target, charset.c_str()));
      std::string safeTarget = safeRelativeName(target);
      if (safeTarget.empty()) {
        refuse("unsafe link refused: " + raw);
        continue;
      }
      archive_entry_copy_hardlink(entry, (base / safeTarget).c_str());
    }

    r = archive_write_header(writer.get(), entry);
    if (r < ARCHIVE_WARN) {
      // The disk writer refuses paths through symbolic links; anything else is a real failure.
      std::string why = archive_error_string(writer.get()) ? archive_error_string(writer.get()) : "";
      if (why.find("symlink") != std::string::npos || why.find("Path contains") != std::string::npos) {
        refuse("entry refused (it would be written through a link): " + raw);
        continue;
      }
      result.error = "cannot write " + relative + ": " + why;
      failed = true;
      break;
    }
    if (archive_entry_size(entry) > 0 || !archive_entry_size_is_set(entry)) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      for (;;) {
        r = archive_read_data_block(reader.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) {
          result.error = "cannot read " + relative + ": " + archive_error_string(reader.get());
          failed = true;
          break;
        }
        if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN) {
          result.error = "cannot write " + relative + ": " + archive_error_string(writer.get());
          failed = true;
          break;
        }
      }
      if (failed) break;
    }
    if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
      result.error = "cannot finish " + relative + ": " + archive_error_string(writer.get());
      failed = true;
      break;
    }
    ++result.entries;
    if (onProgress) {
      int percent = percentAt(archive_filter_bytes(reader.get(), -1), archiveSize);
      if (percent != lastPercent) {
        lastPercent = percent;
        onProgress(percent);
      }
    }
  }
  archive_read_close(reader.get());
  if (archive_write_close(writer.get()) < ARCHIVE_WARN && !failed) {
    result.error = std::string("cannot finish the unpacking: ") + archive_error_string(writer.get());
    failed = true;
  }
  if (failed) return result;

  const auto from = destDir / platform::utf16ToUtf8(platform::localeToUtf16(fromName));
  if (std::filesystem::exists(from, ec)) {
    std::filesystem::rename(from, destDir / std::string(toName), ec);  // outcome not part of the result
  }
  result.ok = result.refused == 0;
  return result;
}

}  // namespace tocata::app
