#pragma once
// The download engines `tocata-tool download --engine NAME` can run. Each engine registers a
// factory from its own file (cmd_download_<name>.cpp), so adding one touches nothing else:
//
//   const RegisterDownloadEngine registration{{"external", &makeExternal}};
#include <memory>
#include <string>
#include <vector>

#include "download/i_download.h"
#include "download/i_download_callback.h"
#include "download/i_download_state_callback.h"

namespace tocata::tool {

struct DownloadEngineFactory {
  const char* name;
  std::unique_ptr<download::IDownload> (*make)(download::IDownloadCallBack* controller,
                                               download::IDownloadStateCallBack* state);
};

inline std::vector<DownloadEngineFactory>& downloadEngines() {
  static std::vector<DownloadEngineFactory> engines;
  return engines;
}

struct RegisterDownloadEngine {
  explicit RegisterDownloadEngine(DownloadEngineFactory factory) { downloadEngines().push_back(factory); }
};

}  // namespace tocata::tool
