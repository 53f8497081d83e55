// `tocata-tool download --engine sdk`: the download SDK loaded from "HalyardOrbit.dll" beside
// the tool, as the installer loads it from its own folder.
#include "download/c_orbit_download.h"
#include "download_engines.h"
#include "platform/environment.h"

namespace tocata::tool {
namespace {

std::unique_ptr<download::IDownload> makeSdk(download::IDownloadCallBack* controller,
                                             download::IDownloadStateCallBack* state) {
  return std::make_unique<download::COrbitDownload>(controller, state, platform::executablePath().parent_path());
}

const RegisterDownloadEngine registration{{"sdk", &makeSdk}};

}  // namespace
}  // namespace tocata::tool
