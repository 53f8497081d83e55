#pragma once
// A private desktop for one test: home, XDG folders, desktop folder and store root all inside
// a scratch folder, set in the environment for the test's lifetime, plus readers for what the
// code under test leaves there. A stand-in for the desktop's gio comes first on PATH, so no
// test reaches the real one (which would talk to the session's metadata service).
#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_paths.h"

namespace tocata::test {

class DesktopEnv {
 public:
  DesktopEnv() {
    set("HOME", dir_.path());
    set("XDG_CONFIG_HOME", dir_ / "config");
    set("XDG_DATA_HOME", dir_ / "data");
    set("XDG_DESKTOP_DIR", dir_ / "Desktop");
    set("TOCATA_STORE_ROOT", dir_ / "store");
    std::filesystem::create_directories(dir_ / "Desktop");
    const char* path = std::getenv("PATH");
    set("PATH", (dir_ / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    setGio("exit 0");
  }
  ~DesktopEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }
  DesktopEnv(const DesktopEnv&) = delete;
  DesktopEnv& operator=(const DesktopEnv&) = delete;

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path desktop() const { return dir_ / "Desktop"; }
  std::filesystem::path configHome() const { return dir_ / "config"; }
  std::filesystem::path dataHome() const { return dir_ / "data"; }

  // The stand-in gio: it records its arguments (one call a line, each argument followed by a
  // tab) in gioLog(), then runs the shell lines `then` (say "exit 1" or "sleep 30").
  void setGio(const std::string& then) {
    const auto gio = dir_ / "bin" / "gio";
    std::filesystem::create_directories(gio.parent_path());
    std::ofstream(gio) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\t' \"$a\"; done >> '" << gioLog().string()
                       << "'\necho >> '" << gioLog().string() << "'\n" << then << "\n";
    std::filesystem::permissions(gio, std::filesystem::perms::owner_all);
  }
  std::filesystem::path gioLog() const { return dir_ / "gio.log"; }
  // The stand-in's calls so far, each its argument list.
  std::vector<std::vector<std::string>> gioCalls() const {
    std::vector<std::vector<std::string>> calls;
    std::ifstream in(gioLog());
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> args;
      std::size_t start = 0;
      for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
        args.push_back(line.substr(start, tab - start));
      }
      calls.push_back(args);
    }
    return calls;
  }

 private:
  void set(const std::string& name, const std::filesystem::path& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  ScratchDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// desktop-file-validate's verdict: empty when the file passes, else its complaints.
inline std::string validateDesktopFile(const std::filesystem::path& path) {
  auto r = runProgram("/usr/bin/desktop-file-validate", {path.string()});
  if (r.exitCode == 0 && r.out.find("error:") == std::string::npos) return {};
  return "exit " + std::to_string(r.exitCode) + ": " + r.out + r.err;
}

// A key of the "[Desktop Entry]" group as GLib (what GNOME and most desktops use) reads it.
inline std::optional<std::string> desktopKey(const std::filesystem::path& path, const char* key) {
  GKeyFile* file = g_key_file_new();
  std::optional<std::string> value;
  if (g_key_file_load_from_file(file, path.c_str(), G_KEY_FILE_NONE, nullptr)) {
    if (gchar* text = g_key_file_get_string(file, "Desktop Entry", key, nullptr)) {
      value = text;
      g_free(text);
    }
  }
  g_key_file_free(file);
  return value;
}

// The argument vector a desktop would run for an entry: the Exec value with field codes
// expanded ("%%" to "%", the URL codes to `url` or nothing), then split by the quoting rules.
inline std::optional<std::vector<std::string>> execArgv(const std::filesystem::path& path,
                                                         const std::string& url = {}) {
  auto exec = desktopKey(path, "Exec");
  if (!exec) return std::nullopt;
  std::string expanded;
  for (std::size_t i = 0; i < exec->size(); ++i) {
    char c = (*exec)[i];
    if (c == '%' && i + 1 < exec->size()) {
      char code = (*exec)[++i];
      if (code == '%') expanded += '%';
      if ((code == 'u' || code == 'U') && !url.empty()) {
        gchar* quoted = g_shell_quote(url.c_str());
        expanded += quoted;
        g_free(quoted);
      }
      continue;
    }
    expanded += c;
  }
  gint argc = 0;
  gchar** argv = nullptr;
  if (!g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr)) return std::nullopt;
  std::vector<std::string> out(argv, argv + argc);
  g_strfreev(argv);
  return out;
}

}  // namespace tocata::test
