// tocata-tool download [--engine segmented|external|sdk] URL PATH [--size N] [--md5 HEX]
// Downloads one file with one engine the way the installer's controller drives it: start,
// progress lines on stderr, every connection loss answered with resume(true) up to three times
// the engine's connection count, then give up. Exit 0 when the file is complete (and has the
// given MD5); non-zero with the reason on stderr otherwise. Prints a JSON summary on stdout.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/exit_codes.h"
#include "app/file_md5.h"
#include "core/text_util.h"
#include "download/downloader.h"
#include "download_engines.h"
#include "platform/file_path.h"
#include "platform/text.h"
#include "tool_common.h"

namespace tocata::tool {
namespace {

std::unique_ptr<download::IDownload> makeSegmented(download::IDownloadCallBack* controller,
                                                   download::IDownloadStateCallBack* state) {
  return std::make_unique<download::Downloader>(controller, state);
}

const RegisterDownloadEngine segmentedEngine{{"segmented", &makeSegmented}};


// Stands where the installer's controller stands: hears the engine on its threads and hands
// what matters to the main thread, which alone calls the engine.
class ToolController : public download::IDownloadCallBack, public download::IDownloadStateCallBack {
 public:
  virtual ~ToolController() = default;
  void onStart(const std::string&) override {}
  void onProgress(int percent, int speed, const std::string&) override {
    std::lock_guard lock(mutex_);
    percent_ = percent;
    speed_ = speed;
    progressChanged_ = true;
  }
  void onProgressBytes(std::uint64_t bytes, const std::string&) override {
    std::lock_guard lock(mutex_);
    bytes_ = bytes;
    progressChanged_ = true;
  }
  void onFinished(const std::string&) override {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    changed_.notify_all();
  }
  void onConnectionLost() override {
    {
      std::lock_guard lock(mutex_);
      ++lostPending_;
    }
    changed_.notify_all();
  }
  void onConnectionRestored() override {
    std::lock_guard lock(mutex_);
    restored_ = true;
  }
  void onRetrying() override {}
  void onEngineFailed() override {
    {
      std::lock_guard lock(mutex_);
      engineFailed_ = true;
    }
    changed_.notify_all();
  }

  enum class Outcome { Finished, GaveUp, EngineFailed };

  // Runs the engine to its end, printing progress at most every 300 ms.
  Outcome drive(download::IDownload& engine, std::uint64_t size, int& losses) {
    using Clock = std::chrono::steady_clock;
    const auto began = Clock::now();
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait_for(lock, std::chrono::milliseconds(300),
                        [this] { return finished_ || engineFailed_ || lostPending_ > 0; });
      if (progressChanged_) {
        progressChanged_ = false;
        const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
        const double rate = seconds > 0 ? static_cast<double>(bytes_) / seconds : 0.0;
        if (bytes_ == 0 && percent_ > 0) {
          // Engines that tell a percentage and a speed rather than bytes.
          std::fprintf(stderr, "progress %d%% %.2f MB/s\n", percent_, static_cast<double>(speed_) / 1e6);
        } else if (size > 0) {
          std::fprintf(stderr, "progress %llu/%llu bytes %.1f%% %.2f MB/s\n",
                       static_cast<unsigned long long>(bytes_), static_cast<unsigned long long>(size),
                       100.0 * static_cast<double>(bytes_) / static_cast<double>(size), rate / 1e6);
        } else {
          std::fprintf(stderr, "progress %llu bytes %d%% %.2f MB/s\n", static_cast<unsigned long long>(bytes_),
                       percent_, rate / 1e6);
        }
      }
      if (finished_) return Outcome::Finished;
      if (engineFailed_) return Outcome::EngineFailed;
      while (lostPending_ > 0) {
        --lostPending_;
        // The installer's window retries on its own while the count before this loss is at
        // most three times the connection count, then asks the user; here nobody is asked.
        const int budget = 3 * engine.connectionCount();
        const int before = losses++;
        lock.unlock();
        if (before > budget) {
          std::fprintf(stderr, "connection lost %d times; giving up\n", losses);
          engine.stop();
          lock.lock();
          return Outcome::GaveUp;
        }
        std::fprintf(stderr, "connection lost (%d of %d); retrying\n", losses, budget + 1);
        engine.resume(true);
        lock.lock();
      }
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t bytes_ = 0;
  int percent_ = 0;
  int speed_ = 0;
  bool progressChanged_ = false;
  bool finished_ = false;
  bool engineFailed_ = false;
  bool restored_ = false;
  int lostPending_ = 0;
};

int runDownload(const std::vector<std::string>& input) {
  std::vector<std::string> args = input;
  std::string flavourName;
  std::optional<std::string> engineName, sizeText, md5;
  if (!takeFlavour(args, flavourName) || !takeValue(args, "--engine", engineName) ||
      !takeValue(args, "--size", sizeText) || !takeValue(args, "--md5", md5)) {
    return app::kExitCommandLine;
  }
  if (args.size() != 2) {
    std::fprintf(stderr, "tocata-tool download: expected URL and PATH\n");
    return app::kExitCommandLine;
  }
  std::uint64_t size = 0;
  if (sizeText) {
    try {
      std::size_t used = 0;
      size = std::stoull(*sizeText, &used);
      if (used != sizeText->size() || sizeText->front() == '-') throw std::invalid_argument("size");
    } catch (const std::exception&) {
      std::fprintf(stderr, "tocata-tool download: --size wants a byte count, not '%s'\n", sizeText->c_str());
      return app::kExitCommandLine;
    }
  }
  const std::string wanted = engineName.value_or("segmented");
  const DownloadEngineFactory* factory = nullptr;
  for (const auto& engine : downloadEngines()) {
    if (wanted == engine.name) factory = &engine;
  }
  if (factory == nullptr) {
    std::string known;
    for (const auto& engine : downloadEngines()) known += std::string(known.empty() ? "" : ", ") + engine.name;
    std::fprintf(stderr, "tocata-tool download: unknown engine '%s' (known: %s)\n", wanted.c_str(), known.c_str());
    return app::kExitCommandLine;
  }
  if (int rc = startTool(flavourName)) return rc;

  const std::string& url = args[0];
  const std::string& path = args[1];
  ToolController controller;
  auto engine = factory->make(&controller, &controller);
  const auto began = std::chrono::steady_clock::now();
  engine->start(url, platform::localeToUtf16(path), size, md5.value_or(""));
  int losses = 0;
  const auto outcome = controller.drive(*engine, size, losses);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const int connections = engine->connectionCount();
  const std::string reason = engine->failure().text;
  engine.reset();  // joins every engine thread before the verdict

  if (outcome == ToolController::Outcome::EngineFailed) {
    std::fprintf(stderr, "tocata-tool download: the %s engine cannot finish the file%s%s\n", wanted.c_str(),
                 reason.empty() ? "" : ": ", reason.c_str());
    return app::kExitDownloadFailed;
  }
  if (outcome == ToolController::Outcome::GaveUp) {
    std::fprintf(stderr, "tocata-tool download: gave up after %d connection losses\n", losses);
    return app::kExitDownloadFailed;
  }
  nlohmann::ordered_json out;
  out["engine"] = wanted;
  out["path"] = path;
  out["seconds"] = seconds;
  out["connections"] = connections;
  out["connectionLosses"] = losses;
  if (md5) {
    const auto actual = app::fileMd5Hex(platform::narrowToPath(path));
    out["md5"] = actual.value_or("");
    if (!actual || *actual != core::asciiLower(*md5)) {
      std::printf("%s\n", out.dump(2).c_str());
      std::fprintf(stderr, "tocata-tool download: MD5 of %s is %s, expected %s\n", path.c_str(),
                   actual ? actual->c_str() : "(unreadable)", md5->c_str());
      return app::kExitVerifyFailed;
    }
  }
  std::printf("%s\n", out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return app::kExitOk;
}

const RegisterCommand registration{
    {"download", "download [--engine segmented|external|sdk] URL PATH [--size N] [--md5 HEX]", &runDownload}};

}  // namespace
}  // namespace tocata::tool
