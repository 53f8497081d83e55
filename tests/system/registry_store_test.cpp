#include "system/registry_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "desktop_env.h"
#include "support/unusual_files.h"
#include "system/editor_info.h"
#include "system/is_product_installed.h"
#include "system/mime_apps.h"
#include "system/run_value.h"
#include "system/url_scheme.h"
#include "tmpfs_mount.h"

using namespace tocata::system;
using tocata::test::DesktopEnv;
using tocata::test::readText;

TEST(RegistryStore, ValuesPersistPerHiveAndNamesIgnoreLetterCase) {
  DesktopEnv env;
  EXPECT_EQ(readStoreValue(Hive::currentUser, "SOFTWARE\\A", "V"), std::nullopt);
  ASSERT_TRUE(writeStoreValue(Hive::currentUser, "SOFTWARE\\A\\", "V", "\xE4\xB8\xAD one"));
  ASSERT_TRUE(writeStoreValue(Hive::classesRoot, "SOFTWARE\\A", "", "default"));
  EXPECT_EQ(readStoreValue(Hive::currentUser, "software\\a", "v"), "\xE4\xB8\xAD one");
  EXPECT_EQ(readStoreValue(Hive::localMachine, "SOFTWARE\\A", "V"), std::nullopt);
  EXPECT_EQ(readStoreValue(Hive::classesRoot, "SOFTWARE\\A", ""), "default");
  EXPECT_TRUE(std::filesystem::exists(env.root() / "store" / "HKEY_CURRENT_USER.json"));

  ASSERT_TRUE(writeStoreValue(Hive::currentUser, "software\\a", "v", "two"));
  EXPECT_EQ(readStoreValue(Hive::currentUser, "SOFTWARE\\A", "V"), "two");
  EXPECT_EQ(readText(hiveFile(Hive::currentUser)).find("software"), std::string::npos)
      << "the first spelling of the key stays";

  EXPECT_TRUE(deleteStoreValue(Hive::currentUser, "SOFTWARE\\A", "V"));
  EXPECT_EQ(readStoreValue(Hive::currentUser, "SOFTWARE\\A", "V"), std::nullopt);
  EXPECT_TRUE(keyExists(Hive::currentUser, "SOFTWARE\\A"));
  EXPECT_TRUE(deleteStoreValue(Hive::currentUser, "SOFTWARE\\Missing", "V"));
}

TEST(RegistryStore, DamagedHiveReadsEmptyAndIsKeptAsideBeforeTheNextWrite) {
  DesktopEnv env;
  std::filesystem::create_directories(storeRoot());
  const std::string damaged[] = {"{\"SOFTWARE\\\\A\": {\"V\": \"x\"", "[1,2]", "{\"K\": {\"V\": 5}}"};
  for (const auto& text : damaged) {
    std::filesystem::remove_all(storeRoot());
    std::filesystem::create_directories(storeRoot());
    std::ofstream(hiveFile(Hive::localMachine)) << text;
    testing::internal::CaptureStderr();
    EXPECT_EQ(readStoreValue(Hive::localMachine, "SOFTWARE\\A", "V"), std::nullopt) << text;
    EXPECT_EQ(readStoreValue(Hive::localMachine, "SOFTWARE\\A", "V"), std::nullopt) << text;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("damaged"), std::string::npos) << text;
    EXPECT_EQ(err.find("damaged"), err.rfind("damaged")) << "reported once: " << err;

    ASSERT_TRUE(writeStoreValue(Hive::localMachine, "SOFTWARE\\B", "W", "y")) << text;
    EXPECT_EQ(readText(storeRoot() / "HKEY_LOCAL_MACHINE.json.corrupt"), text);
    EXPECT_EQ(readStoreValue(Hive::localMachine, "SOFTWARE\\B", "W"), "y");
  }
}

// A store folder that cannot be made (a read-only home) is named with the system's reason,
// not with what the write into it then meets ("No such file or directory").
TEST(RegistryStore, AFolderThatCannotBeMadeIsNamedWithItsCause) {
  DesktopEnv env;
  tocata::test::TmpfsMount home(env.root() / "home");
  if (!home.mounted()) GTEST_SKIP() << "cannot mount a file system here: " << home.why();
  ASSERT_TRUE(home.makeReadOnly()) << home.why();
  ::setenv("TOCATA_STORE_ROOT", (home / "tocata" / "registry").c_str(), 1);  // DesktopEnv puts it back
  testing::internal::CaptureStderr();
  EXPECT_FALSE(writeStoreValue(Hive::classesRoot, "SOFTWARE\\A", "V", "x"));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find((home / "tocata").string()), std::string::npos) << err;
  EXPECT_NE(err.find("Read-only file system"), std::string::npos) << err;
  EXPECT_EQ(err.find("No such file or directory"), std::string::npos) << err;
}

// What stands at the hive's name is not a store file the program wrote: it is never read
// (no wait on a FIFO, no endless read of a device, nothing through a link), and it is treated
// as a damaged hive: read as empty, reported, and set aside before the next write.
TEST(RegistryStore, HiveThatIsNotARegularFileIsSetAsideUnread) {
  struct Case {
    const char* what;
    void (*make)(const std::filesystem::path& hive, const std::filesystem::path& root);
  };
  const Case cases[] = {
      {"link to /dev/zero", [](const auto& hive, const auto&) { std::filesystem::create_symlink("/dev/zero", hive); }},
      {"FIFO", [](const auto& hive, const auto&) { ASSERT_TRUE(tocata::test::makeFifo(hive)); }},
      {"link to a store file",
       [](const auto& hive, const auto& root) {
         std::ofstream(root / "elsewhere.json") << "{\"SOFTWARE\\\\A\": {\"V\": \"x\"}}";
         std::filesystem::create_symlink(root / "elsewhere.json", hive);
       }},
      {"file larger than any store",
       [](const auto& hive, const auto&) {
         std::ofstream(hive) << "{\"K\": {\"V\": \"" << std::string(8 << 20, 'x') << "\"}}";
       }},
  };
  for (const auto& c : cases) {
    DesktopEnv env;
    std::filesystem::create_directories(storeRoot());
    const auto hive = hiveFile(Hive::localMachine);
    c.make(hive, env.root());
    tocata::test::FifoRelease release(hive);
    testing::internal::CaptureStderr();
    EXPECT_EQ(readStoreValue(Hive::localMachine, "SOFTWARE\\A", "V"), std::nullopt) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(hive.string()), std::string::npos) << c.what << ": " << err;

    const auto before = std::filesystem::symlink_status(hive).type();
    ASSERT_TRUE(writeStoreValue(Hive::localMachine, "SOFTWARE\\B", "W", "y")) << c.what;
    EXPECT_EQ(readStoreValue(Hive::localMachine, "SOFTWARE\\B", "W"), "y") << c.what;
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(hive))) << c.what;
    EXPECT_EQ(std::filesystem::symlink_status(storeRoot() / "HKEY_LOCAL_MACHINE.json.corrupt").type(), before)
        << c.what << ": kept aside as it was";
    EXPECT_FALSE(release.released()) << c.what << ": the store waited on the FIFO";
    if (std::filesystem::exists(env.root() / "elsewhere.json")) {
      EXPECT_EQ(readText(env.root() / "elsewhere.json"), "{\"SOFTWARE\\\\A\": {\"V\": \"x\"}}") << c.what;
    }
  }
}

TEST(RegistryStore, ConcurrentWritersLoseNothing) {
  DesktopEnv env;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 20; ++i) {
        writeStoreValue(Hive::currentUser, "K" + std::to_string(t), std::to_string(i), "v");
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(readStoreValue(Hive::currentUser, "K" + std::to_string(t), std::to_string(i)), "v");
    }
  }
}

TEST(IsProductInstalled, CutsTheUninstallCommandAtItsLastSeparator) {
  struct Case {
    std::optional<std::string> uninstallString;  // nothing: no uninstall key at all
    bool installed;
    std::string platformDir;
  };
  const Case cases[] = {
      {"/opt/P/arenaplay/uninst.exe", true, "/opt/P/arenaplay"},
      {"C:\\P\\arenaplay\\uninst.exe", true, "C:\\P\\arenaplay"},
      {"\"/opt/P/arenaplay/uninst.exe\"", true, "\"/opt/P/arenaplay"},
      {"uninst.exe", true, "uninst.exe"},
      {"/uninst.exe", false, "unchanged"},
      {"", false, "unchanged"},
      {std::nullopt, false, "unchanged"},
  };
  for (const auto& c : cases) {
    DesktopEnv env;
    if (c.uninstallString) {
      writeStoreValue(Hive::localMachine, uninstallKey("arenaplay"), "UninstallString", *c.uninstallString);
    }
    std::string dir = "unchanged";
    EXPECT_EQ(isProductInstalled("arenaplay", dir), c.installed) << c.uninstallString.value_or("(no key)");
    EXPECT_EQ(dir, c.platformDir) << c.uninstallString.value_or("(no key)");
  }
}

TEST(EditorInfo, WrittenOnceRefreshedAndFoundOnlyWithTheEditor) {
  DesktopEnv env;
  const auto installDir = env.root() / "arenaplay";
  std::string dir = "unchanged";
  EXPECT_FALSE(findEditor("2.0", dir)) << "no key";

  writeEditorInfo("2.0", installDir.string());
  EXPECT_EQ(readStoreValue(Hive::currentUser, "SOFTWARE\\Tarnholt\\D9Oduvur\\2.0", "EditorPath"), installDir.string());
  auto first = readStoreValue(Hive::currentUser, editorKey("2.0"), "UpdateTime");
  ASSERT_TRUE(first);
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  EXPECT_LE(std::llabs(std::stoll(*first) - static_cast<long long>(now.count())), 5);
  EXPECT_FALSE(findEditor("2.0", dir)) << "EditorPath present, Editor.exe missing";
  EXPECT_EQ(dir, "unchanged");

  std::filesystem::create_directories(installDir / "Games" / "2.0" / "game" / "Editor.exe");
  EXPECT_TRUE(findEditor("2.0", dir));
  EXPECT_EQ(dir, installDir.string());
  EXPECT_FALSE(findEditor("1.0", dir));

  // The time is kept in whole seconds: write again once the clock has passed the first one.
  const auto passed = [&] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
               .count() > std::stoll(*first);
  };
  for (int i = 0; i < 300 && !passed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(passed());
  writeEditorInfo("2.0", installDir.string());
  auto second = readStoreValue(Hive::currentUser, editorKey("2.0"), "UpdateTime");
  EXPECT_GT(std::stoll(*second), std::stoll(*first));
  auto store = nlohmann::json::parse(readText(hiveFile(Hive::currentUser)));
  EXPECT_EQ(store.size(), 1u) << "the key is reused: " << store.dump();
}

TEST(RunValue, StoreValueAndAutostartEntryComeAndGoTogether) {
  DesktopEnv env;
  const std::string editor = (env.root() / "Games" / "q9" / "2.0" / "game" / "Editor.exe").string();
  setRunValue("D9Oduvur2.0", editor);
  EXPECT_EQ(readStoreValue(Hive::localMachine, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run",
                           "D9Oduvur2.0"),
            editor);
  auto entry = autostartEntryPath(RunKey::editor, "D9Oduvur2.0");
  EXPECT_EQ(entry.parent_path(), env.configHome() / "autostart");
  ASSERT_TRUE(std::filesystem::exists(entry));
  EXPECT_EQ(tocata::test::validateDesktopFile(entry), "");
  EXPECT_EQ(tocata::test::execArgv(entry), std::vector<std::string>{editor});

  deleteRunValue("D9Oduvur2.0");
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(readStoreValue(Hive::localMachine, runKeyPath(RunKey::editor), "D9Oduvur2.0"), std::nullopt);
  deleteRunValue("D9Oduvur2.0");  // deleting what is not there is harmless
}

TEST(UrlScheme, StoreValuesHandlerEntryAndDefault) {
  DesktopEnv env;
  // Someone else's defaults in the list must survive.
  std::filesystem::create_directories(env.configHome());
  std::ofstream(env.configHome() / "mimeapps.list")
      << "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\ntext/html=firefox.desktop;\n";
  const std::string exe = env.root().string() + "/Games/q9/2.0/game/Editor.exe";
  registerUrlScheme("d9oduvur", "", exe);
  registerUrlScheme("d9oduvur", "", exe);  // twice: still one default line

  EXPECT_EQ(readStoreValue(Hive::classesRoot, "d9oduvur", ""), "");
  EXPECT_EQ(readStoreValue(Hive::classesRoot, "d9oduvur", "URL Protocol"), "");
  EXPECT_EQ(readStoreValue(Hive::classesRoot, "d9oduvur\\DefaultIcon", ""), exe);
  EXPECT_EQ(readStoreValue(Hive::classesRoot, "d9oduvur\\shell\\open\\command", ""), exe + " \"%1\"");

  auto handler = schemeHandlerPath("d9oduvur");
  EXPECT_EQ(handler.parent_path(), env.dataHome() / "applications");
  EXPECT_EQ(tocata::test::validateDesktopFile(handler), "");
  EXPECT_EQ(tocata::test::desktopKey(handler, "MimeType"), "x-scheme-handler/d9oduvur;");
  // Desktops show the name when they ask which program should open a link, with the icon.
  EXPECT_EQ(tocata::test::desktopKey(handler, "Name"), "Tocata platform link handler");
  EXPECT_EQ(tocata::test::desktopKey(handler, "Icon"), "tocata-platform");
  EXPECT_TRUE(std::filesystem::exists(env.dataHome() / "icons" / "hicolor" / "256x256" / "apps" / "tocata-platform.png"));
  const std::string url = "d9oduvur://open?a=1&b=x+y%20z";
  EXPECT_EQ(tocata::test::execArgv(handler, url), (std::vector<std::string>{exe, url}));

  const std::string list = readText(env.configHome() / "mimeapps.list");
  EXPECT_EQ(list,
            "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\ntext/html=firefox.desktop;\n"
            "x-scheme-handler/d9oduvur=tocata-d9oduvur-handler.desktop;\n");
}

TEST(MimeApps, DefaultIsReplacedOrAddedWithoutTouchingOtherLines) {
  struct Case {
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"", "[Default Applications]\nx-scheme-handler/s=n.desktop;\n"},
      {"[Default Applications]\nx-scheme-handler/s=old.desktop;\n[Other]\nx-scheme-handler/s=keep;\n",
       "[Default Applications]\nx-scheme-handler/s=n.desktop;\n[Other]\nx-scheme-handler/s=keep;\n"},
      {"[Other]\na=b\n", "[Other]\na=b\n\n[Default Applications]\nx-scheme-handler/s=n.desktop;\n"},
      {"# note\n[Default Applications]\na=b\n\n[Other]\n",
       "# note\n[Default Applications]\na=b\nx-scheme-handler/s=n.desktop;\n\n[Other]\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(withDefaultApplication(c.before, "x-scheme-handler/s", "n.desktop"), c.after) << c.before;
  }
}

// mimeapps.list is the user's: kept as a link into a dotfiles folder it is read and written
// through the link; something there that is not a regular file, or is far too large to be a
// list, is left alone and no default is set.
TEST(MimeApps, ALinkedListIsWrittenThroughAndAnUnreadableOneIsLeftAlone) {
  {
    DesktopEnv env;
    std::filesystem::create_directories(env.configHome());
    std::filesystem::create_directories(env.root() / "dotfiles");
    const auto target = env.root() / "dotfiles" / "mimeapps.list";
    std::ofstream(target) << "[Default Applications]\ntext/html=firefox.desktop;\n";
    std::filesystem::create_symlink("../dotfiles/mimeapps.list", env.configHome() / "mimeapps.list");
    ASSERT_TRUE(setDefaultApplication("x-scheme-handler/s", "n.desktop"));
    EXPECT_TRUE(std::filesystem::is_symlink(env.configHome() / "mimeapps.list"));
    EXPECT_EQ(readText(target), "[Default Applications]\ntext/html=firefox.desktop;\nx-scheme-handler/s=n.desktop;\n");
  }
  struct Case {
    const char* what;
    void (*make)(const std::filesystem::path& list);
  };
  const Case cases[] = {
      {"FIFO", [](const auto& list) { ASSERT_TRUE(tocata::test::makeFifo(list)); }},
      {"link to /dev/zero", [](const auto& list) { std::filesystem::create_symlink("/dev/zero", list); }},
      {"folder", [](const auto& list) { std::filesystem::create_directory(list); }},
      {"oversized file", [](const auto& list) { std::ofstream(list) << std::string(8 << 20, '#'); }},
  };
  for (const auto& c : cases) {
    DesktopEnv env;
    std::filesystem::create_directories(env.configHome());
    const auto list = env.configHome() / "mimeapps.list";
    c.make(list);
    const auto before = std::filesystem::symlink_status(list).type();
    tocata::test::FifoRelease release(list);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(setDefaultApplication("x-scheme-handler/s", "n.desktop")) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(list.string()), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(std::filesystem::symlink_status(list).type(), before) << c.what;
    EXPECT_FALSE(release.released()) << c.what << ": waited on the FIFO";
  }
}
