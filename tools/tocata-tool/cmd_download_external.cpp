// `tocata-tool download --engine external`: the external downloader program
// ("ReviravirEzorid.exe", an aria2c) found beside the tool, as the installer finds it in its
// own folder.
#include "download/c_aria2_download.h"
#include "download_engines.h"
#include "platform/environment.h"

namespace tocata::tool {
namespace {

std::unique_ptr<download::IDownload> makeExternal(download::IDownloadCallBack* controller,
                                                  download::IDownloadStateCallBack* state) {
  return std::make_unique<download::CAria2Download>(controller, state, platform::executablePath().parent_path());
}

const RegisterDownloadEngine registration{{"external", &makeExternal}};

}  // namespace
}  // namespace tocata::tool
