#pragma once
// Helpers of the download tests: a recording stand-in for the install controller (the only
// seam here: the real controller lives above this folder), file digests and deployment setup.
#include <openssl/evp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>

#include "core/deployment.h"
#include "download/i_download.h"
#include "download/i_download_callback.h"
#include "download/i_download_state_callback.h"
#include "platform/text.h"

namespace tocata::download::testing {

inline std::string md5OfFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_md5(), nullptr);
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0) EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  EVP_MD_CTX_free(context);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static const char* digits = "0123456789abcdef";
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 15];
  }
  return hex;
}

inline void trustCa(const std::filesystem::path& caCert) {
  auto settings = core::deploymentSettings();
  settings.caFile = caCert.string();
  settings.refererSite = "https://www.tocata.example";
  core::setDeploymentSettings(settings);
}

inline std::u16string u16(const std::filesystem::path& path) { return platform::utf8ToUtf16(path.string()); }

// Records what an engine reports, as the controller would hear it. Optionally answers every
// connection loss with resume(true) from a thread of its own (the controller's answer comes
// from the window, never from inside the engine's callback).
class RecordingController : public IDownloadCallBack, public IDownloadStateCallBack {
 public:
  virtual ~RecordingController() = default;
  void onStart(const std::string&) override {}
  void onProgress(int, int, const std::string&) override {}
  void onProgressBytes(std::uint64_t bytes, const std::string& name) override {
    askEngine();
    std::lock_guard lock(mutex_);
    lastBytes = bytes;
    lastName = name;
    ++progressCalls;
  }
  void onFinished(const std::string& name) override {
    std::lock_guard lock(mutex_);
    ++finished;
    finishedName = name;
    changed_.notify_all();
  }
  void onConnectionLost() override {
    askEngine();
    std::lock_guard lock(mutex_);
    ++lost;
    changed_.notify_all();
  }
  void onConnectionRestored() override {
    std::lock_guard lock(mutex_);
    ++restored;
  }
  void onRetrying() override {}
  void onEngineFailed() override {
    std::lock_guard lock(mutex_);
    ++engineFailed;
    changed_.notify_all();
  }

  // Waits up to `limit` for the predicate over the recorded state.
  bool waitFor(const std::function<bool()>& predicate, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, predicate);
  }
  template <typename T>
  T read(const T& field) {
    std::lock_guard lock(mutex_);
    return field;
  }

  // When set, every progress and loss report asks this engine for its connection count from
  // inside the callback, as a controller computing its retry budget there would.
  std::atomic<IDownload*> engineToAsk{nullptr};

  // Guarded by the mutex: read them through read() or inside waitFor's predicate.
  std::uint64_t lastBytes = 0;
  std::string lastName;
  std::string finishedName;
  int progressCalls = 0;
  int finished = 0;
  int lost = 0;
  int restored = 0;
  int engineFailed = 0;

 private:
  void askEngine() {
    if (IDownload* engine = engineToAsk.load()) (void)engine->connectionCount();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace tocata::download::testing
