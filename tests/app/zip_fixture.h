#pragma once
// Small zip archives written byte by byte, so a test controls exactly what a package holds:
// names as raw bytes with or without the UTF-8 mark, absolute and ".." names, symbolic links,
// and the damaged or hostile entries a package may arrive with: a wrong checksum, sizes that
// disagree with the data, device and pipe entries, the "encrypted" mark, an unknown method.
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tocata::test {

struct ZipItem {
  std::string name;  // raw bytes as stored
  std::string content;  // file content, or the link target for a symbolic link
  bool utf8Flag = false;
  bool symlink = false;
  std::uint32_t unixMode = 0;  // type and permission bits; 0: a file, a folder ("/" at the end) or `symlink`
  std::uint16_t method = 0;    // 0 stored; 8 deflated here; any other value: `content` stored as it is
  bool encrypted = false;      // the "encrypted" mark only; the content stays as given
  bool flipByte = false;       // the first stored byte altered after the checksum was taken
  std::optional<std::uint32_t> declaredSize;  // the unpacked size the headers state, when not the real one
};

inline void putLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Raw deflate (no zlib header), as zip stores it.
inline std::string deflateRaw(const std::string& input) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(input.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline void writeZip(const std::filesystem::path& path, const std::vector<ZipItem>& items) {
  std::string data;
  std::string central;
  for (const auto& item : items) {
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(item.content.data()), static_cast<uInt>(item.content.size()));
    std::string stored = item.method == 8 ? deflateRaw(item.content) : item.content;
    if (item.flipByte && !stored.empty()) stored[0] = static_cast<char>(stored[0] ^ 0x01);
    const std::uint64_t size = item.declaredSize ? *item.declaredSize : item.content.size();
    const unsigned flags = (item.utf8Flag ? 0x800 : 0) | (item.encrypted ? 0x1 : 0);
    const std::uint64_t offset = data.size();
    putLe(data, 0x04034b50, 4);
    putLe(data, 20, 2);
    putLe(data, flags, 2);
    putLe(data, item.method, 2);
    putLe(data, 0, 4);  // time, date
    putLe(data, crc, 4);
    putLe(data, stored.size(), 4);
    putLe(data, size, 4);
    putLe(data, item.name.size(), 2);
    putLe(data, 0, 2);
    data += item.name + stored;

    const bool dir = !item.name.empty() && item.name.back() == '/';
    const std::uint32_t mode = item.unixMode ? item.unixMode : item.symlink ? 0120777u : dir ? 040755u : 0100644u;
    putLe(central, 0x02014b50, 4);
    putLe(central, (3u << 8) | 20u, 2);  // made by Unix
    putLe(central, 20, 2);
    putLe(central, flags, 2);
    putLe(central, item.method, 2);
    putLe(central, 0, 4);
    putLe(central, crc, 4);
    putLe(central, stored.size(), 4);
    putLe(central, size, 4);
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
