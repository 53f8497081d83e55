#pragma once
// Small zip archives written byte by byte, so a test controls exactly what a package holds:
// names as raw bytes with or without the UTF-8 mark, absolute and ".." names, symbolic links.
// Entries are stored (not compressed).
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tocata::test {

struct ZipItem {
  std::string name;  // raw bytes as stored
  std::string content;  // file content, or the link target for a symbolic link
  bool utf8Flag = false;
  bool symlink = false;
};

inline void putLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void writeZip(const std::filesystem::path& path, const std::vector<ZipItem>& items) {
  std::string data;
  std::string central;
  for (const auto& item : items) {
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(item.content.data()), static_cast<uInt>(item.content.size()));
    const unsigned flags = item.utf8Flag ? 0x800 : 0;
    const std::uint64_t offset = data.size();
    putLe(data, 0x04034b50, 4);
    putLe(data, 20, 2);
    putLe(data, flags, 2);
    putLe(data, 0, 2);  // stored
    putLe(data, 0, 4);  // time, date
    putLe(data, crc, 4);
    putLe(data, item.content.size(), 4);
    putLe(data, item.content.size(), 4);
    putLe(data, item.name.size(), 2);
    putLe(data, 0, 2);
    data += item.name + item.content;

    const bool dir = !item.name.empty() && item.name.back() == '/';
    const std::uint32_t mode = item.symlink ? 0120777u : dir ? 040755u : 0100644u;
    putLe(central, 0x02014b50, 4);
    putLe(central, (3u << 8) | 20u, 2);  // made by Unix
    putLe(central, 20, 2);
    putLe(central, flags, 2);
    putLe(central, 0, 2);
    putLe(central, 0, 4);
    putLe(central, crc, 4);
    putLe(central, item.content.size(), 4);
    putLe(central, item.content.size(), 4);
    putLe(central, item.name.size(), 2);
    putLe(central, 0, 2);
    putLe(central, 0, 2);
    putLe(central, 0, 2);
    putLe(central, 0, 2);
    putLe(central, static_cast<std::uint64_t>(mode) << 16, 4);
    putLe(central, offset, 4);
    central += item.name;
  }
  std::string end;
  putLe(end, 0x06054b50, 4);
  putLe(end, 0, 4);
  putLe(end, items.size(), 2);
  putLe(end, items.size(), 2);
  putLe(end, central.size(), 4);
  putLe(end, data.size(), 4);
  putLe(end, 0, 2);
  std::ofstream(path, std::ios::binary) << data << central << end;
}

inline std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace tocata::test
