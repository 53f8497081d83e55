#pragma once
// The Wine prefix an installation owns: the Windows side (drive C:, the registry) in which the
// platform's Windows programs run. It lives inside the installation folder, so the manifest
// lists it as one of the installation's own entries and the uninstall takes it away with the
// rest; two installations never share registry values.
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace tocata::system {

// The prefix's folder inside the installation folder.
inline constexpr const char* kWinePrefixFolder = ".tocata-wine";

// The Windows path that names the same file as an absolute Linux path: "Z:" and the path with
// "\" for "/" (Wine's drive Z: is the root in every prefix it makes).
std::u16string windowsPathOf(const std::u16string& linuxPath);

// Why windowsPathOf(`linuxPath`) would not name that folder for a Windows program, naming the
// first name on the way that Windows cannot take as it is: one that holds "\" (a separator
// there) or another of  < > : " | ? *  or a control character, one that ends in "." or " "
// (Windows drops those, so another folder would be meant), or a device name (CON, PRN, AUX,
// NUL, COM1-9, LPT1-9, with any extension, in any case). Empty when every name can be given.
std::string windowsNameProblem(const std::u16string& linuxPath);

class WinePrefix {
 public:
  // The prefix in `folder`, used through Wine's `loader`.
  WinePrefix(std::filesystem::path loader, std::filesystem::path folder);

  const std::filesystem::path& loader() const { return loader_; }
  const std::filesystem::path& folder() const { return folder_; }

  // "NAME=VALUE" entries every program run in the prefix gets: WINEPREFIX; WINEDLLOVERRIDES
  // with Wine's menu builder switched off, so Wine writes no launchers, menus, file
  // associations or icons of its own into the user's home; WINEDEBUG=-all. TMPDIR stays this
  // process's: Wine finds the prefix's server through it, so every run must see the same one.
  std::vector<std::string> environment() const;

  // Whether an earlier prepare() finished the prefix.
  bool ready() const;

  // Makes the prefix when it is not ready (a half-made one, left by a stop, is made afresh;
  // anything else at its name, which the installer did not start, is refused and kept):
  // Wine's `wineboot --init` without its menu builder and without the offers to fetch its .NET
  // and HTML engines (which would wait on a window), then the Windows user's folders that Wine
  // links to the user's home (Desktop, Documents, Music, ...) become plain folders of the
  // prefix, so nothing a Windows program writes there lands in the home. Takes seconds (Wine
  // starts its services); `stop`, looked at every 100 ms, ends it early. False with the reason.
  bool prepare(std::string& error, const std::atomic<bool>* stop = nullptr) const;

  // The Windows user's temporary folder (%TEMP%) as a Linux path; empty when there is none.
  std::filesystem::path temporaryFolder() const;

  // Waits, at most `limitMs` and while `stop` is not set, until every program run in the
  // prefix has ended and Wine's server has written the registry to the prefix's files; false
  // when something still runs.
  bool waitUntilIdle(int limitMs, const std::atomic<bool>* stop = nullptr) const;
  // Ends every program still running in the prefix.
  void endAll() const;

 private:
  std::filesystem::path loader_;
  std::filesystem::path folder_;
};

}  // namespace tocata::system
