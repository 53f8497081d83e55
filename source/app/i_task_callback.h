#pragma once
// The controller's reports to the window (or the unattended install). Called on the controller's
// threads; implementations only store the argument and post to the UI thread.
#include <string>

namespace tocata::app {

class ITaskCallback {
 public:
  virtual void onDownloadProgress(int percent, int speed) = 0;
  virtual void onInstallProgress(int percent) = 0;
  virtual void onInstallFinished() = 0;
  // A downloaded file failed verification; `url` (may be empty) is offered for a manual download.
  virtual void onCheckFileError(const std::string& url) = 0;

 protected:
  ~ITaskCallback() = default;
};

}  // namespace tocata::app
