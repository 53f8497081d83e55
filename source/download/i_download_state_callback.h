#pragma once
// Connection state of a download. Engines call these from their own threads.

namespace tocata::download {

class IDownloadStateCallBack {
 public:
  // A transfer failed and can be retried with resume(true).
  virtual void onConnectionLost() = 0;
  // Every failed transfer moves data again.
  virtual void onConnectionRestored() = 0;
  // A retry notice without the reconnect indicator (no engine sends it).
  virtual void onRetrying() = 0;
  // This engine cannot finish the file; the next engine should be tried.
  virtual void onEngineFailed() = 0;

 protected:
  ~IDownloadStateCallBack() = default;
};

}  // namespace tocata::download
