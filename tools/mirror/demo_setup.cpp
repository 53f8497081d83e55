// demo-setup: the stand-in for the platform's setup program in the local mirror and the tests.
// It honours the switches the installer passes (/S /NCRC /L= /NRUN= /MLNK= /MARN= /D=: a desktop
// launcher with /MLNK=1, a start-at-login entry with /MARN=1, as the platform's setup does), writes
// its progress as a percentage into "<temp>/<own file name>.log", and installs a small
// "Platform.exe" and "Launcher.exe" into the /D= folder. Both record their arguments in
// "launch.log" beside them, so a test can see the deep link the platform was started with.
//
// Test knobs (environment): TOCATA_DEMO_SETUP_RECORD=<file> writes the received arguments there
// as one JSON array; TOCATA_DEMO_SETUP_EXIT=<code> ends with that exit code;
// TOCATA_DEMO_SETUP_STEP_MS=<ms> is the pause between progress steps (default 100);
// TOCATA_DEMO_SETUP_CHILD=<file> starts a child in the program's process group that sleeps for
// an hour, and writes "<program's pid> <child's pid>" and a line end there once it runs;
// TOCATA_DEMO_SETUP_IGNORE_TERM=1 makes the program and that child ignore SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

void writeFile(const fs::path& path, const std::string& text, bool executable) {
  const fs::path temp = path.string() + ".part";
  std::ofstream(temp, std::ios::binary | std::ios::trunc) << text;
  if (executable) {
    fs::permissions(temp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  }
  fs::rename(temp, path);
}

const char* kPlatformScript =
    "#!/bin/sh\n"
    "# Demo platform: records how it was started.\n"
    "printf '%s\\n' \"$(basename \"$0\") $*\" >> \"$(dirname \"$0\")/launch.log\"\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (const char* record = std::getenv("TOCATA_DEMO_SETUP_RECORD")) {
    std::string json = "[";
    for (size_t i = 0; i < args.size(); ++i) json += (i ? "," : "") + jsonString(args[i]);
    std::ofstream(record, std::ios::binary | std::ios::trunc) << json << "]\n";
  }

  bool silent = false;
  bool desktopLauncher = false;
  bool autostart = false;
  std::string folder;
  for (const auto& a : args) {
    if (a == "/S") silent = true;
    if (a == "/MLNK=1") desktopLauncher = true;
    if (a == "/MARN=1") autostart = true;
    if (a.rfind("/D=", 0) == 0) folder = a.substr(3);
  }
  if (!silent || folder.empty()) {
    std::fprintf(stderr, "demo-setup: needs /S and /D=<folder>\n");
    return 2;
  }

  const fs::path self = fs::path(argv[0]).filename();
  const fs::path log = fs::temp_directory_path() / (self.string() + ".log");
  const char* stepText = std::getenv("TOCATA_DEMO_SETUP_STEP_MS");
  const int stepMs = stepText ? std::atoi(stepText) : 100;

  if (const char* ignore = std::getenv("TOCATA_DEMO_SETUP_IGNORE_TERM"); ignore && std::string(ignore) == "1") {
    ::signal(SIGTERM, SIG_IGN);
  }
  if (const char* childFile = std::getenv("TOCATA_DEMO_SETUP_CHILD")) {
    const pid_t child = ::fork();
    if (child == 0) {
      std::this_thread::sleep_for(std::chrono::hours(1));
      ::_exit(0);
    }
    if (child > 0) {
      writeFile(childFile, std::to_string(::getpid()) + " " + std::to_string(child) + "\n", false);
    }
  }

  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "demo-setup: cannot create %s: %s\n", folder.c_str(), ec.message().c_str());
    return 3;
  }
  for (int percent = 0; percent <= 100; percent += 10) {
    std::ofstream(log, std::ios::binary | std::ios::trunc) << percent << "%";
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    if (percent == 50) {
      writeFile(fs::path(folder) / "Platform.exe", kPlatformScript, true);
      writeFile(fs::path(folder) / "Launcher.exe", kPlatformScript, true);
      writeFile(fs::path(folder) / "platform.ini", "[platform]\nversion=demo\n", false);
    }
  }
  // As the platform's own setup does with /MLNK=1 and /MARN=1: a desktop launcher and a
  // start-at-login entry for the platform.
  const std::string entry = "[Desktop Entry]\nType=Application\nName=Tocata\nExec=\"" +
                            (fs::path(folder) / "Platform.exe").string() + "\"\n";
  const char* home = std::getenv("HOME");
  if (desktopLauncher) {
    const char* desktop = std::getenv("XDG_DESKTOP_DIR");
    const fs::path where = desktop && *desktop ? fs::path(desktop) : fs::path(home ? home : "/tmp") / "Desktop";
    if (fs::is_directory(where, ec)) writeFile(where / "tocata-platform.desktop", entry, true);
  }
  if (autostart) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const fs::path where = (config && *config ? fs::path(config) : fs::path(home ? home : "/tmp") / ".config") / "autostart";
    fs::create_directories(where, ec);
    writeFile(where / "tocata-platform.desktop", entry, false);
  }
  const char* exitText = std::getenv("TOCATA_DEMO_SETUP_EXIT");
  return exitText ? std::atoi(exitText) : 0;
}
