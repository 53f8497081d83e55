#pragma once
// A download engine. The controller starts one file at a time; the work runs on the engine's
// own threads and results come back through the callbacks the engine was built with.
#include <cstdint>
#include <optional>
#include <string>

#include "download/engine_failure.h"
#include "download/written_prefix.h"

namespace tocata::download {

class IDownload {
 public:
  virtual ~IDownload() = default;
  // Begins downloading `url` into `path`; returns at once. `size` is the size from the release
  // description (0 when unknown), `md5` the expected digest as hex text (may be empty).
  virtual void start(const std::string& url, const std::u16string& path, std::uint64_t size,
                     const std::string& md5) = 0;
  // Ends the running download; no completion is reported for it.
  virtual void stop() = 0;
  // The decision after a connection loss: true tries again.
  virtual void resume(bool retry) = 0;
  // Parallel connections the engine counts now; the window's automatic retry budget is three
  // times this.
  virtual int connectionCount() = 0;
  // Why the engine gave up on the last file (an address it refuses, a file the server does not
  // have or that cannot be written here); no failure otherwise. Engines that never give up keep
  // this default.
  virtual EngineFailure failure() { return {}; }
  // What the last failed attempt met, in words with the host ("files.example: HTTP 503",
  // "files.example: Couldn't connect to server"), for the message when the retries run out;
  // empty when nothing failed or the engine cannot tell.
  virtual std::string lastProblem() { return {}; }
  // What the engine hashed of `path` while writing it, once it reported the file finished, so
  // the check reads back only the rest; nothing from engines that hash nothing.
  virtual std::optional<WrittenPrefix> writtenPrefix(const std::u16string& /*path*/) { return std::nullopt; }
};

}  // namespace tocata::download
