/*
 * Builds on a MirrorServer and a TestServer that uses the mirror's certificates. The constructor
 * rewrites the mirror's documents so links to its files point at the test server, then routes both
 * files there. serve can be called again to change how the files are answered, and fileRequests
 * counts GETs in the test server's request log. The free functions prepare an installer folder
 * with chosen helpers and environment entries for private launcher places.
 */
#include "support/release_server.h"

#include <fstream>

namespace fs = std::filesystem;

namespace tocata::test {

// server_ is built after mirror_, in declaration order, so the mirror's certificates already
// exist.
ReleaseServer::ReleaseServer(MirrorServer::Options options)
    : mirror_(std::move(options)), server_({.certificates = mirror_.certificates()}) {
  // Every document naming a file of the mirror names the test server's copy instead.
  const std::string from = mirror_.root() + "/files/";
  const std::string to = server_.url("/files/");
  for (const auto& entry : fs::recursive_directory_iterator(mirror_.www())) {
    if (!entry.is_regular_file() || entry.path().parent_path() == mirror_.www() / "files") continue;
    std::string text = readFile(entry.path());
    bool changed = false;
    // The search resumes after the inserted text, so a replacement is never scanned again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
      text.replace(at, from.size(), to);
      changed = true;
    }
    if (changed) std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << text;
  }
  serve(nlohmann::json::object());
}

void ReleaseServer::serve(const nlohmann::json& route) {
  nlohmann::json routes = nlohmann::json::object();
  int seedOffset = 0;
  for (const std::string& name : {setupName(), gameName()}) {
    nlohmann::json one = route;
    one["file"] = (mirror_.www() / "files" / name).string();
    // Each file gets its own seed: {"faults":{"seed":5}} gives the setup program 5 and the game 6,
    // and a missing seed starts at 0.
    if (one.contains("faults")) one["faults"]["seed"] = one["faults"].value("seed", 0) + seedOffset++;
    routes["/files/" + name] = one;
  }
  server_.reset(routes.dump());
}

int ReleaseServer::fileRequests(const std::string& name, const std::string& client) {
  int n = 0;
  for (const auto& request : server_.requests()) {
    if (request["method"] != "GET" || request["path"] != "/files/" + name) continue;
    if (client.empty() || request["headers"].value("User-Agent", "") == client) ++n;
  }
  return n;
}

fs::path installerWithEngines(const fs::path& folder, Engines engines) {
  fs::create_directories(folder);
  auto place = [](const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    // Where a hard link cannot be made the file is copied; copy_file throws if that fails too.
    if (ec) fs::copy_file(from, to);
  };
  const fs::path program = folder / "tocata-installer";
  place(installerPath(), program);
  const fs::path built = installerPath().parent_path();
  // Engines::segmented places no helpers; the other two link the built ReviravirEzorid.exe by its
  // canonical, absolute path.
  if (engines != Engines::segmented) {
    fs::create_symlink(fs::canonical(built / "ReviravirEzorid.exe"), folder / "ReviravirEzorid.exe");
  }
  if (engines == Engines::externalAndSdk) place(built / "HalyardOrbit.dll", folder / "HalyardOrbit.dll");
  return program;
}

std::vector<std::string> privateDesktop(const fs::path& home) {
  return {"XDG_DATA_HOME=" + (home / "data").string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
          "XDG_DESKTOP_DIR=" + (home / "Desktop").string()};
}

}  // namespace tocata::test
