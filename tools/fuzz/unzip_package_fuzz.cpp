// libFuzzer target: unpacking any archive must end without a crash, write nothing outside the
// folder it unpacks into, leave no link there that leads out of it, and write no more bytes than
// the archive's entries declare. Each input is written to a file and unpacked into a fresh
// folder, removed afterwards.
#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>

#include "app/unzip_package.h"

namespace fs = std::filesystem;

namespace {

// Inputs declaring more than this are skipped, so the fuzzer does not spend its time (and the
// disk) writing big files; the bound on what is written is checked for all the others.
constexpr std::uint64_t kMostDeclared = std::uint64_t{16} << 20;

// The sum of the sizes the entries declare, read here independently of the unpacker;
// nothing when the archive has an entry of unknown size (the unpacker refuses those).
std::uint64_t declaredBytes(const fs::path& zip) {
  archive* a = archive_read_new();
  archive_read_support_format_zip_seekable(a);  // as the unpacker reads it
  std::uint64_t total = 0;
  if (archive_read_open_filename(a, zip.c_str(), 1 << 16) == ARCHIVE_OK) {
    archive_entry* entry = nullptr;
    for (int r; (r = archive_read_next_header(a, &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN;) {
      if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
        const auto size = static_cast<std::uint64_t>(archive_entry_size(entry));
        total = size > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                         : total + size;
      }
    }
  }
  archive_read_free(a);
  return total;
}

[[noreturn]] void fault(const char* what, const fs::path& path) {
  std::fprintf(stderr, "unzip fuzz: %s: %s\n", what, path.c_str());
  std::abort();
}

// Whether `path`, with every link on the way followed, lies inside `folder` (a real path).
bool inside(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  const auto real = fs::weakly_canonical(path, ec);
  if (ec) return true;  // a loop of links leads nowhere, so nowhere outside either
  const auto rel = real.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The sandbox outlives every static destructor (it is never freed), so the exit handler
  // that removes it can still read its name.
  static const fs::path& root = *[] {
    std::string pattern = (fs::temp_directory_path() / "fuzz_unzip_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    static const fs::path* made = new fs::path(fs::canonical(pattern));
    std::atexit([] {
      std::error_code ignored;  // at exit there is nobody left to tell
      fs::remove_all(*made, ignored);
    });
    return made;
  }();
  const auto zip = root / "input.zip";
  const auto out = root / "out";
  std::error_code ec;
  fs::remove_all(out, ec);
  std::ofstream(zip, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
  const std::uint64_t declared = declaredBytes(zip);
  if (declared > kMostDeclared) return 0;
  fs::create_directories(out);

  const auto result = tocata::app::unzipPackage(zip, out, "tocata", "game", 0, {});
  if (result.ok && !result.error.empty()) fault("success with an error text", out);

  // Only the input and the folder may be in the sandbox.
  for (const auto& item : fs::directory_iterator(root)) {
    if (item.path() != zip && item.path() != out) fault("written outside the folder", item.path());
  }
  std::uint64_t written = 0;
  for (auto it = fs::recursive_directory_iterator(out, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const auto status = it->symlink_status();
    if (fs::is_symlink(status)) {
      if (!inside(it->path(), out)) fault("a link leads out of the folder", it->path());
    } else if (fs::is_regular_file(status)) {
      written += fs::file_size(it->path(), ec);
    } else if (!fs::is_directory(status)) {
      fault("neither file, folder nor link", it->path());
    }
  }
  if (ec) fault("cannot walk the folder", out);
  if (written > declared) fault("more bytes written than declared", out);
  fs::remove_all(out, ec);
  return 0;
}
