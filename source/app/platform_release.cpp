// The platform release document: which setup program to download.
#include "app/remote_config.h"
#include "core/json_read.h"

namespace tocata::app {

namespace json_read = core::json_read;

PlatformReleaseRead readPlatformRelease(std::string_view text) {
  PlatformReleaseRead result;
  const nlohmann::json doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) return result;
  std::string version;
  if (!json_read::isRead(json_read::text(doc, "version", version))) return result;
  result.version = version;
  ReleaseFile file;
  if (!json_read::isRead(json_read::text(doc, "platform", file.url)) ||
      !json_read::isRead(json_read::text(doc, "md5", file.md5)) ||
      !json_read::isRead(json_read::size(doc, "size", file.size))) {
    return result;
  }
  if (file.url.empty()) return result;
  // Malformed like a bad "size": no file, the version kept.
  if (!releaseAddressNamesAFile(file.url) || !isMd5Text(file.md5)) return result;
  file.name = releaseFileName(file.url);
  file.kind = ReleaseFile::kPlatformSetup;
  file.mandatory = true;
  result.file = std::move(file);
  return result;
}

}  // namespace tocata::app
