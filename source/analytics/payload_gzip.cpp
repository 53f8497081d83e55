#include "analytics/payload_gzip.h"

#include <zlib.h>

namespace tocata::analytics {

std::vector<std::uint8_t> gzipMember(std::string_view text) {
  z_stream stream{};
  // Window bits 15 + 16: a gzip wrapper around the raw deflate stream; deflateSetHeader fixes
  // its fields. Default level gives extra flags 0.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  gz_header header{};
  header.text = 0;
  header.time = 0;
  header.os = 11;
  if (deflateSetHeader(&stream, &header) != Z_OK) {
    deflateEnd(&stream);
    return {};
  }
  std::vector<std::uint8_t> out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  unsigned char piece[4096];
  int rc = Z_OK;
  do {
    stream.next_out = piece;
    stream.avail_out = sizeof piece;
    rc = deflate(&stream, Z_FINISH);
    if (rc == Z_STREAM_ERROR) break;
    out.insert(out.end(), piece, piece + (sizeof piece - stream.avail_out));
  } while (rc != Z_STREAM_END);
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) return {};
  return out;
}

}  // namespace tocata::analytics
