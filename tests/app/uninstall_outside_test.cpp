// What an uninstall takes away outside the installation folder, on the system's own desktop and
// store (Linux: a private home with its desktop entries and store files; Windows: the shell
// links of all users and the registry, under Wine the test prefix's): the installation's own
// launchers, values and keys go and values it replaced come back, while the user's launcher of the
// same name, the user's own launcher and the user's values beside the installation's stay,
// even when the manifest claims them with their very digests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/content_digest.h"
#include "app/install_manifest.h"
#include "app/manifest_recorder.h"
#include "app/outside_places.h"
#include "app/uninstall.h"
#include "platform/file_path.h"
#include "platform/file_read.h"
#include "system/create_shortcut.h"
#include "system/outside_writes.h"
#include "system/registry_store.h"
#include "system/run_value.h"
#include "system/url_scheme.h"
#include "support/test_paths.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h.
#include <objbase.h>
#include <shobjidl.h>

#include "system/windows/shell_support.h"
#else
#include "system/desktop_env.h"
#endif

namespace fs = std::filesystem;

namespace tocata::app {
namespace {

using system::Hive;

constexpr char kSettingsKey[] = "Software\\Tocata\\UninstallTest";
constexpr char kSystemKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr char kRunName[] = "TocataUninstallTest";
constexpr char kUsersRunName[] = "UsersOwnTool";
constexpr char kUsersSetting[] = "TocataUninstallTestSetting";
constexpr char kScheme[] = "tocata-uninstall-test";
const char* const kLauncherNames[] = {"Demo Valley", "Arena Extra", "Mine"};

fs::path linkPath(const std::string& name) {
  return system::allUsersDesktop() / platform::narrowToPath(name + ".lnk");
}
// Where the launcher of that name is on the desktop and in the menu.
fs::path desktopFile(const std::string& name) { return system::launcherPath(linkPath(name)); }
fs::path menuFile(const std::string& name) { return system::menuEntryPath(linkPath(name)); }

std::string bytesOf(const fs::path& path) {
  return platform::readRegularFile(path, 1u << 20, platform::FollowLinks::no).bytes;
}

// A launcher as the user makes it, without the installer's mark, running `program`.
void writeUsersLauncher(const fs::path& path, const fs::path& program) {
#ifdef _WIN32
  system::windows::ComApartment com;
  IShellLinkW* link = nullptr;
  ASSERT_TRUE(SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(&link))));
  link->SetPath(program.c_str());
  link->SetDescription(L"my own");
  IPersistFile* file = nullptr;
  ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
  const HRESULT saved = file->Save(path.c_str(), TRUE);
  file->Release();
  link->Release();
  ASSERT_TRUE(SUCCEEDED(saved));
#else
  std::ofstream(path, std::ios::binary) << "[Desktop Entry]\nType=Application\nName=Mine\nExec=" << program.string()
                                        << "\n";
#endif
}

class UninstallOutside : public testing::Test {
 protected:
  void SetUp() override {
    clean();
    dir_ = scratch_.path() / "Arena Play";
    fs::create_directories(dir_);
    program_ = dir_ / "Platform.exe";
    std::ofstream(program_, std::ios::binary) << "MZ";
    usersProgram_ = scratch_.path() / "Tools" / "tool.exe";
    fs::create_directories(usersProgram_.parent_path());
    std::ofstream(usersProgram_, std::ios::binary) << "MZ";
  }
  void TearDown() override { clean(); }

  // This test's entries in the shared places (the registry and the all-users folders on Windows
  // outlive the test's scratch folder).
  void clean() {
    std::error_code ec;
    for (const char* name : kLauncherNames) {
      fs::remove(desktopFile(name), ec);
      if (!menuFile(name).empty()) fs::remove(menuFile(name), ec);
    }
    system::deleteStoreValue(Hive::currentUser, kSettingsKey, "Shared");
    system::deleteStoreValue(Hive::currentUser, kSettingsKey, "Own");
    system::deleteEmptyStoreKey(Hive::currentUser, kSettingsKey);
    system::deleteRunValue(system::RunKey::platform, kRunName);
    system::deleteStoreValue(Hive::localMachine, system::runKeyPath(system::RunKey::platform), kUsersRunName);
    system::deleteStoreValue(Hive::localMachine, kSystemKey, kUsersSetting);
    const std::string scheme = kScheme;
    for (const auto& key : {scheme + "\\shell\\open\\command", scheme + "\\shell\\open", scheme + "\\shell",
                            scheme + "\\DefaultIcon", scheme}) {
      for (const auto& [name, data] : system::readStoreValues(Hive::classesRoot, key)) {
        system::deleteStoreValue(Hive::classesRoot, key, name);
      }
      system::deleteEmptyStoreKey(Hive::classesRoot, key);
    }
  }

  // Runs the installation's writes with the manifest recording them, as an installation phase
  // does.
  void install() {
    ManifestRecorder recorder(dir_);
    {
      system::WatchedOutsideChanges watched(recorder);
      for (const char* name : {"Demo Valley", "Arena Extra"}) {
        const auto places = system::createShortcut(program_, linkPath(name), "", {"--start"}, "");
        ASSERT_FALSE(desktopFile(name).empty());
        ASSERT_TRUE(fs::exists(desktopFile(name))) << system::describeLauncherPlaces(places);
      }
      const std::string command = "\"" + platform::pathToNarrow(program_) + "\" --minimized";
      system::setRunValue(system::RunKey::platform, kRunName, command, {platform::pathToNarrow(program_), "--minimized"});
      ASSERT_TRUE(system::writeStoreValue(Hive::currentUser, kSettingsKey, "Shared", platform::pathToNarrow(dir_)));
      ASSERT_TRUE(system::writeStoreValue(Hive::currentUser, kSettingsKey, "Own", platform::pathToNarrow(program_)));
      system::registerUrlScheme(kScheme, "", platform::pathToNarrow(program_));
      recorder.finish();
    }
    ASSERT_EQ(recorder.problem(), "");
  }

  // Edits the manifest as a hand or a program might: each entry is listed as the installation's,
  // with the digest of what is there now.
  void claim(const std::vector<OutsideKey>& keys) {
    auto manifest = readInstallManifest(dir_);
    ASSERT_TRUE(manifest.has_value());
    for (const auto& key : keys) {
      const EntryNow now = entryNow(key);
      ASSERT_TRUE(now.present) << key.describe();
      OutsideRecord record;
      record.ours = sha256Hex(now.content);
      manifest->outside[key] = record;
    }
    std::string error;
    ASSERT_TRUE(writeInstallManifest(dir_, *manifest, error)) << error;
  }

#ifndef _WIN32
  test::DesktopEnv desktop_;
#endif
  test::ScratchDir scratch_;
  fs::path dir_;
  fs::path program_;
  fs::path usersProgram_;
};

TEST_F(UninstallOutside, TheInstallationsOwnEntriesGoWhileTheUsersOfTheSameNameAndBesideItStay) {
  const std::string runKey = system::runKeyPath(system::RunKey::platform);
  const std::string usersRun = "\"" + platform::pathToNarrow(usersProgram_) + "\"";
  // Before the installation: the user's own value the installation replaces, a program of the
  // user's started at logon, and a value of the system's in the key above the Run key.
  ASSERT_TRUE(system::writeStoreValue(Hive::currentUser, kSettingsKey, "Shared", "the user's"));
  ASSERT_TRUE(system::writeStoreValue(Hive::localMachine, runKey, kUsersRunName, usersRun));
  ASSERT_TRUE(system::writeStoreValue(Hive::localMachine, kSystemKey, kUsersSetting, "the system's"));

  ASSERT_NO_FATAL_FAILURE(install());
  ASSERT_EQ(system::readStoreValue(Hive::currentUser, kSettingsKey, "Shared"), platform::pathToNarrow(dir_));
  ASSERT_TRUE(system::readStoreValue(Hive::localMachine, runKey, kRunName).has_value());
  ASSERT_TRUE(system::keyExists(Hive::classesRoot, std::string(kScheme) + "\\shell\\open\\command"));
  for (const char* name : {"Demo Valley", "Arena Extra"}) {
    ASSERT_FALSE(menuFile(name).empty());
    ASSERT_TRUE(fs::exists(menuFile(name))) << name;
  }

  // After it: the user replaces one launcher with one of their own of the same name and makes
  // another beside it.
  fs::remove(desktopFile("Arena Extra"));
  ASSERT_NO_FATAL_FAILURE(writeUsersLauncher(desktopFile("Arena Extra"), usersProgram_));
  ASSERT_NO_FATAL_FAILURE(writeUsersLauncher(desktopFile("Mine"), usersProgram_));
  const std::string usersSameName = bytesOf(desktopFile("Arena Extra"));
  const std::string usersOwn = bytesOf(desktopFile("Mine"));
  ASSERT_NE(usersSameName, "");
  ASSERT_NE(usersOwn, "");
  ASSERT_NO_FATAL_FAILURE(claim({OutsideKey::ofFile(desktopFile("Arena Extra")), OutsideKey::ofFile(desktopFile("Mine")),
                                 OutsideKey::ofValue(Hive::localMachine, runKey, kUsersRunName),
                                 OutsideKey::ofValue(Hive::localMachine, kSystemKey, kUsersSetting)}));

  const UninstallResult result = uninstall(dir_, /*purge=*/true);
  std::string said;
  for (const auto& line : result.removed) said += "removed: " + line + "\n";
  for (const auto& line : result.problems) said += "problem: " + line + "\n";

  // The installation's own.
  EXPECT_FALSE(fs::exists(fs::symlink_status(desktopFile("Demo Valley")))) << said;
  EXPECT_FALSE(fs::exists(fs::symlink_status(menuFile("Demo Valley")))) << said;
  EXPECT_FALSE(fs::exists(fs::symlink_status(menuFile("Arena Extra")))) << said;
  EXPECT_FALSE(system::readStoreValue(Hive::localMachine, runKey, kRunName).has_value()) << said;
  EXPECT_FALSE(system::readStoreValue(Hive::currentUser, kSettingsKey, "Own").has_value()) << said;
  EXPECT_EQ(system::readStoreValue(Hive::currentUser, kSettingsKey, "Shared"), "the user's") << said;
  // The scheme's keys, with the keys the registry made above its command.
  for (const char* below : {"\\shell\\open\\command", "\\shell\\open", "\\shell", "\\DefaultIcon", ""}) {
    EXPECT_FALSE(system::keyExists(Hive::classesRoot, kScheme + std::string(below))) << below << "\n" << said;
  }
  // The user's and the system's, claimed or not.
  EXPECT_EQ(bytesOf(desktopFile("Arena Extra")), usersSameName) << said;
  EXPECT_EQ(bytesOf(desktopFile("Mine")), usersOwn) << said;
  EXPECT_EQ(system::readStoreValue(Hive::localMachine, runKey, kUsersRunName), usersRun) << said;
  EXPECT_EQ(system::readStoreValue(Hive::localMachine, kSystemKey, kUsersSetting), "the system's") << said;
  EXPECT_EQ(result.status, UninstallResult::Status::incomplete) << said;
}

}  // namespace
}  // namespace tocata::app
