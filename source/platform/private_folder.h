#pragma once
// A folder of this run alone: made under a fresh random name (so nothing planted beforehand can
// stand in for it), entered only by this user (mode 0700), and removed with everything in it
// when its owner ends.
#include <filesystem>
#include <string>

namespace tocata::platform {

// The user's temporary folder: $TMPDIR when it names one, else /tmp.
std::filesystem::path temporaryFolder();

class PrivateFolder {
 public:
  PrivateFolder() = default;
  ~PrivateFolder();  // removes the folder and its content; links inside are removed, never followed
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // Makes "<parent>/<prefix>XXXXXX" (mkdtemp). False with a one-line reason.
  bool create(const std::filesystem::path& parent, const std::string& prefix, std::string& error);

  // Empty until create succeeded.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tocata::platform
