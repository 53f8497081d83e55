#pragma once
// Results of a transfer. Engines call these from their own threads.
#include <cstdint>
#include <string>

namespace tocata::download {

class IDownloadCallBack {
 public:
  // Before a segment's first attempt (inside the segmented downloader only).
  virtual void onStart(const std::string& name) = 0;
  // Percent of the current file and speed in bytes per second (engines that count percent).
  virtual void onProgress(int percent, int speed, const std::string& name) = 0;
  // Bytes of the current file so far (to the controller), or bytes just written (segment to
  // downloader).
  virtual void onProgressBytes(std::uint64_t bytes, const std::string& name) = 0;
  // The file (or a segment's range) is complete.
  virtual void onFinished(const std::string& name) = 0;

 protected:
  ~IDownloadCallBack() = default;
};

}  // namespace tocata::download
