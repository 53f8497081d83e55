#pragma once
// The controller's reports to the window (or the unattended install). Called on the controller's
// threads; implementations only store the argument and post to the UI thread.
#include <string>

namespace tocata::app {

// The step of the installation phase that begins: the platform's setup program, Wine making the
// installation's prefix for a Windows setup program, a game package unpacked, the launchers
// written.
enum class InstallStep { setupProgram, preparingWine, unpacking, launchers };

class ITaskCallback {
 public:
  virtual void onDownloadProgress(int percent, int speed) = 0;
  virtual void onInstallProgress(int percent) = 0;
  virtual void onInstallFinished() = 0;
  // A downloaded file failed verification; `url` (may be empty) is offered for a manual download.
  virtual void onCheckFileError(const std::string& url) = 0;
  // A step of the installation phase begins; `subject` names what it works on (the setup
  // program's or the package's file name; empty for the launchers). A receiver that shows no
  // steps (the window, whose page has no place for them) keeps this empty body.
  virtual void onInstallStep(InstallStep step, const std::string& subject) {
    static_cast<void>(step);
    static_cast<void>(subject);
  }

 protected:
  ~ITaskCallback() = default;
};

}  // namespace tocata::app
