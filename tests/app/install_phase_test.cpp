/*
 * Exercises installPhase, which runs the platform setup program, unpacks downloaded game packages
 * into flavour-dependent folders, writes launchers, store values, autostart entries and channel
 * files, and deletes the downloads it used. The fixture points HOME, the XDG folders and
 * TOCATA_STORE_ROOT into one scratch folder, writes zip packages and setup files with their
 * download records, and builds an InstallPhaseContext whose callbacks record setup runs, progress
 * and finish calls in fixture fields. Each test then inspects the disk, the returned result and
 * those recordings, with expectations branching on the build's flavour.
 */
#include "app/install_manifest.h"
#include "app/download_files.h"
#include "app/install_phase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iterator>

#include "core/flavour.h"
#include "core/messages.h"
#include "platform/text.h"
#include "support/test_paths.h"
#include "system/registry_store.h"
#include "system/run_value.h"
#include "system/url_scheme.h"
#include "zip_fixture.h"

using namespace tocata;
using app::ReleaseFile;
using test::fileText;
using test::writeZip;
namespace fs = std::filesystem;

namespace {

// Lower-cases core::flavour() so it compares against lowercase names; the cast to unsigned char
// keeps std::tolower defined for bytes above 127.
bool flavourIs(const char* name) {
  std::string f = core::flavour();
  for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return f == name;
}

// The installation's world: folder, desktop, XDG folders and store inside one scratch folder.
class InstallPhase : public testing::Test {
 protected:
  void SetUp() override {
    // HOME is the scratch folder itself and each XDG folder and the store root a subfolder of it,
    // so everything written outside the installation folder stays in scratch and
    // writtenOutsideInstallDir can list it.
    for (const auto& [name, sub] : std::vector<std::pair<const char*, const char*>>{
             {"HOME", ""}, {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
             {"XDG_DESKTOP_DIR", "Desktop"}, {"TOCATA_STORE_ROOT", "store"}}) {
      ::setenv(name, (scratch.path() / sub).c_str(), 1);
    }
    fs::create_directories(desktop());
    // setupFile and package write into downloads without creating it first.
    fs::create_directories(downloads());
    // The phase's step lines are details: these tests read them.
    core::setMessageSettings("tocata-installer", core::Verbosity::verbose);
  }
  // Restores normal verbosity so later tests do not inherit verbose output.
  void TearDown() override { core::setMessageSettings("tocata-installer", core::Verbosity::normal); }

  fs::path installDir() const { return scratch / "arenaplay"; }
  fs::path desktop() const { return scratch / "Desktop"; }
  fs::path downloads() const { return scratch / "downloads"; }

  // setup.exe and its .cfg are written and recorded as a download; tests check setup.exe is gone
  // after a good run and still there after a failed setup.
  ReleaseFile setupFile() {
    ReleaseFile f;
    f.name = "setup.exe";
    f.kind = ReleaseFile::kPlatformSetup;
    f.localPath = platform::utf8ToUtf16((downloads() / "setup.exe").string());
    std::ofstream(downloads() / "setup.exe") << "setup";
    std::ofstream(downloads() / "setup.exe.cfg") << "{}";
    recordDownload(downloads() / "setup.exe");
    return f;
  }

  // Each package holds Editor.exe with "editor " plus the version and data/map.txt with the
  // package's own name, under a top folder "tocata", so reading map.txt tells which package landed
  // in a folder; size is that of the zip as written.
  ReleaseFile package(const std::string& name, const std::string& version, std::uint8_t configIndex = 0) {
    ReleaseFile f;
    f.name = name;
    f.kind = ReleaseFile::kGamePackage;
    f.bigVersion = version;
    f.configIndex = configIndex;
    const auto path = downloads() / name;
    writeZip(path, {{"tocata/Editor.exe", "editor " + version}, {"tocata/data/map.txt", name}});
    f.localPath = platform::utf8ToUtf16(path.string());
    f.size = fs::file_size(path);
    recordDownload(path);
    return f;
  }

  // The installer's record beside a download, as the worker writes it before the download: only
  // downloads with one are ever deleted.
  static void recordDownload(const fs::path& path) {
    std::string error;
    ASSERT_TRUE(app::writeDownloadRecord(path, {"", 0, std::nullopt}, error)) << error;
  }

  // Channel files are checked for "chan-7"; runSetupProgram records the path it gets and answers
  // with setupRun, which a test can replace with a failing run; progress values and finish calls
  // are collected in the fixture.
  app::InstallPhaseContext context(std::vector<ReleaseFile> files) {
    app::InstallPhaseContext c;
    c.releaseFiles = std::move(files);
    c.installDir = installDir();
    c.launchChannel = "chan-7";
    c.runSetupProgram = [this](const fs::path& p) {
      setupRuns.push_back(p);
      return setupRun;
    };
    c.onInstallProgress = [this](int p) { progress.push_back(p); };
    c.onInstallFinished = [this] { ++finished; };
    return c;
  }

  // Where a package of this version lands in this flavour.
  fs::path expectedFolder(const std::string& version) const {
    if (flavourIs("qx")) return installDir() / "Games" / "q9" / (version.empty() ? "1.0" : version);
    if (flavourIs("prod") || version.empty()) return installDir();
    return installDir() / "games" / version;
  }

  // Every file the phase wrote outside the installation folder: launchers, store values,
  // autostart entries, scheme handlers, the trash.
  std::vector<fs::path> writtenOutsideInstallDir() const {
    std::vector<fs::path> found;
    for (const char* sub : {"Desktop", "store", "config", "data"}) {
      std::error_code ec;
      // The error_code overloads turn a subfolder that was never made into no entries instead of
      // an exception; folders are skipped, so only files count.
      for (fs::recursive_directory_iterator it(scratch / sub, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory()) found.push_back(it->path());
      }
    }
    return found;
  }

  // A package whose data is cut short in the middle of an entry: it cannot be unpacked.
  ReleaseFile cutPackage(const std::string& name, const std::string& version) {
    ReleaseFile f = package(name, version);
    const fs::path path = platform::utf16ToUtf8(f.localPath);
    const std::string whole = fileText(path);
    // Keeps the bytes up to three past the first "editor " in the zip and drops the rest, so the
    // archive ends inside an entry's data.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.find("editor ") + 3);
    std::ofstream(path.string() + ".cfg") << "{}";
    return f;
  }

  test::ScratchDir scratch;
  std::vector<fs::path> setupRuns;
  // A setup that started and exited with 0 and no message; tests replace it with failing runs.
  app::SetupRun setupRun{true, 0, ""};  // what the setup program's run gives
  std::vector<int> progress;
  // Counts onInstallFinished calls; no test resets it between its own cases.
  int finished = 0;
};

}  // namespace

TEST_F(InstallPhase, PackagesLandInTheFlavoursFoldersWithTheirLaunchersAndValues) {
  // a.zip and c.zip share version 2.0, but c.zip has config index 1 and so lands in game2; b.zip
  // has no version, so outside qx it shares installDir with prod, where Editor.exe ends up from
  // b.zip ("editor "), the last with index 0.
  auto c = context({setupFile(), package("a.zip", "2.0"), package("b.zip", "", 0), package("c.zip", "2.0", 1)});
  c.createPlatformShortcut = true;
  c.autoRun = true;
  auto result = app::installPhase(c);

  ASSERT_EQ(result.packages.size(), 3u);
  for (const auto& p : result.packages) EXPECT_TRUE(p.unpacked) << p.name << ": " << p.error;
  ASSERT_EQ(setupRuns.size(), 1u);
  EXPECT_EQ(setupRuns[0], downloads() / "setup.exe");
  const auto v2 = expectedFolder("2.0");
  EXPECT_EQ(fileText(v2 / "game" / "Editor.exe"), flavourIs("prod") ? "editor " : "editor 2.0")
      << "prod puts every package into the installation folder; the last one wins";
  EXPECT_EQ(fileText(expectedFolder("2.0") / "game2" / "game" / "data" / "map.txt"), "c.zip");
  if (!flavourIs("prod")) {
    EXPECT_EQ(fileText(expectedFolder("") / "game" / "data" / "map.txt"), "b.zip");
  }
  // The package's top folder "tocata" is taken off: its content sits directly in game.
  EXPECT_FALSE(fs::exists(v2 / "tocata"));

  const auto editor = (v2 / "game" / "Editor.exe").string();
  const auto classes = system::Hive::classesRoot;
  if (flavourIs("qx")) {
    // qx writes a launcher for each version, the empty one shown as 1.0, plus a store command, a
    // scheme handler and the channel in config/platform/channel.dat.
    EXPECT_TRUE(fs::exists(desktop() / "tocata-Q9\xE7\xBC\x96\xE8\xBE\x91\xE5\x99\xA8 2.0.desktop"));
    EXPECT_TRUE(fs::exists(desktop() / "tocata-Q9\xE7\xBC\x96\xE8\xBE\x91\xE5\x99\xA8 1.0.desktop"));
    EXPECT_TRUE(system::readStoreValue(classes, "d9oduvur\\shell\\open\\command", "").has_value());
    EXPECT_TRUE(fs::exists(system::schemeHandlerPath("d9oduvur")));
    EXPECT_EQ(fileText(installDir() / "config" / "platform" / "channel.dat"), "chan-7");
  } else if (core::isQ9()) {
    const bool na = flavourIs("q9na");
    // The run value's name depends on q9na; the last package of 2.0 (c.zip, index 1) writes it, so
    // it points at game2's Editor.exe.
    const std::string runName = na ? "Tocata Editor2.0" : "D9Oduvur2.0";
    EXPECT_EQ(system::readStoreValue(system::Hive::localMachine, system::runKeyPath(system::RunKey::editor), runName),
              (expectedFolder("2.0") / "game2" / "game" / "Editor.exe").string())
        << "the last package of a version writes the value";
    EXPECT_TRUE(fs::exists(system::autostartEntryPath(system::RunKey::editor, runName)));
    EXPECT_EQ(system::readStoreValue(system::Hive::currentUser, "SOFTWARE\\Tarnholt\\D9Oduvur\\2.0", "EditorPath"),
              installDir().string());
    EXPECT_TRUE(fs::exists(desktop() / (na ? "tocata-Tocata Editor.desktop" : "tocata-Q9\xE7\xBC\x96\xE8\xBE\x91\xE5\x99\xA8 2.0.desktop")));
    EXPECT_TRUE(fs::exists(system::schemeHandlerPath(na ? "ruvevorizovo" : "d9oduvur")));
    EXPECT_EQ(fileText(v2 / "game" / "Package" / "channel"), "chan-7");
    // The launcher the previous package wrote went to the trash before it was written again.
    EXPECT_FALSE(fs::is_empty(scratch / "data" / "Trash" / "files"));
  } else {
    // Other flavours write no scheme key; prod gets no desktop launcher and keeps its channel in
    // config/system/.cps.
    EXPECT_FALSE(system::keyExists(classes, "d9oduvur"));
    EXPECT_EQ(fs::exists(desktop() / "tocata-Tocata Editor.desktop"), !flavourIs("prod"));
    EXPECT_EQ(fs::exists(desktop() / "tocata-Tocata\xE6\x95\x99\xE8\x82\xB2\xE7\x89\x88.desktop"), flavourIs("edu"));
    if (flavourIs("prod")) {
      EXPECT_EQ(fileText(installDir() / "config" / "system" / ".cps"), "chan-7");
    }
  }

  // The result names every launcher, on the desktop and in the menu, with the platform's icon.
  EXPECT_EQ(result.launchers.empty(), flavourIs("prod")) << "prod's launchers come from its setup program";
  for (const auto& launcher : result.launchers) {
    EXPECT_TRUE(fs::exists(launcher.desktopEntry)) << system::describeLauncherPlaces(launcher);
    // The menu entry sits in the data home's applications folder under the same file name as the
    // desktop entry.
    EXPECT_EQ(launcher.menuEntry, scratch / "data" / "applications" / launcher.desktopEntry.filename());
    EXPECT_TRUE(fs::exists(launcher.menuEntry)) << system::describeLauncherPlaces(launcher);
    EXPECT_EQ(launcher.icon, "tocata-platform");
  }

  // After success every download and its .cfg are gone, the setup file included.
  for (const auto& f : c.releaseFiles) {
    const fs::path local = platform::utf16ToUtf8(f.localPath);
    EXPECT_FALSE(fs::exists(local)) << local;
    EXPECT_FALSE(fs::exists(local.string() + ".cfg")) << local;
  }
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), 95);
  EXPECT_EQ(progress.back(), 100);
  // Each package runs 95 to 100 again.
  for (int p : progress) EXPECT_TRUE(p >= 95 && p <= 100) << p;
  // Finish fires once for the whole phase, not once per package.
  EXPECT_EQ(finished, 1);
}

TEST_F(InstallPhase, NoGameSelectedRunsTheSetupAndFinishes) {
  auto unselected = package("a.zip", "2.0");
  unselected.selected = false;
  auto c = context({setupFile(), unselected});
  c.launchChannel.clear();
  app::installPhase(c);
  EXPECT_EQ(setupRuns.size(), 1u);
  // With no game to unpack, progress goes from 95 straight to 100.
  EXPECT_EQ(progress, (std::vector<int>{95, 100}));
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(fs::exists(downloads() / "setup.exe"));
  EXPECT_FALSE(fs::exists(downloads() / "a.zip")) << "unselected downloads go too";
  EXPECT_FALSE(fs::exists(installDir() / "config")) << "no channel, no channel file";
  EXPECT_FALSE(fs::exists(expectedFolder("2.0") / "game"));
}

TEST_F(InstallPhase, AGameFolderIsReplacedOnlyWhenThisInstallerMadeIt) {
  const fs::path outside = scratch / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep.txt") << "keep";
  struct Case {
    const char* name;
    std::function<void(const fs::path& game)> before;  // what is at the "game" folder already
    bool goodPackage;
    bool replaced;  // the package's content is there afterwards
  };
  // Replacement happens for a folder an earlier run of this installer left and for a half-unpacked
  // temporary folder; a user's folder, a link, a file, or a package that cannot be unpacked leaves
  // what was there.
  const Case cases[] = {
      {"an earlier install of this installer",
       [&](const fs::path&) {
         auto c = context({package("old.zip", "2.0")});
         ASSERT_TRUE(app::installPhase(c).packages.at(0).unpacked);
       },
       true, true},
      {"the user's own folder",
       [](const fs::path& game) {
         fs::create_directories(game / "saves");
         std::ofstream(game / "saves" / "slot1.sav") << "slot1";
       },
       true, false},
      {"an installation killed while it unpacked",
       [](const fs::path& game) {
         // The temporary folder sits beside game with the ".tocata-unpack-" prefix that the
         // leftover check below looks for.
         fs::create_directories(game.parent_path() / ".tocata-unpack-Zq81xk" / "game");
         std::ofstream(game.parent_path() / ".tocata-unpack-Zq81xk" / "game" / "half.bin") << "half";
       },
       true, true},
      {"a link", [&](const fs::path& game) { fs::create_directory_symlink(outside, game); }, true, false},
      {"a file", [](const fs::path& game) { std::ofstream(game) << "slot1"; }, true, false},
      {"an earlier install and a package that cannot be unpacked",
       [&](const fs::path&) {
         auto c = context({package("old.zip", "2.0")});
         ASSERT_TRUE(app::installPhase(c).packages.at(0).unpacked);
       },
       false, false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    const fs::path game = expectedFolder("2.0") / "game";
    fs::remove_all(installDir());
    fs::create_directories(game.parent_path());
    t.before(game);
    // Only the earlier-install cases have map.txt; stale.txt is added there to show the old folder
    // is replaced whole, not merged.
    const bool ours = fs::exists(game / "data" / "map.txt");
    if (ours) std::ofstream(game / "stale.txt") << "stale";
    // symlink_status does not follow the link, so in the link case nothing is read through it.
    const auto before = fs::is_directory(fs::symlink_status(game)) ? fileText(game / "saves" / "slot1.sav") : "";

    auto c = context({t.goodPackage ? package("a.zip", "2.0") : cutPackage("a.zip", "2.0")});
    // stderr is captured so the failure message can be matched below.
    testing::internal::CaptureStderr();
    const auto result = app::installPhase(c);
    const std::string err = testing::internal::GetCapturedStderr();

    ASSERT_EQ(result.packages.size(), 1u);
    EXPECT_EQ(result.packages[0].unpacked, t.replaced) << result.packages[0].error;
    if (t.replaced) {
      EXPECT_EQ(fileText(game / "data" / "map.txt"), "a.zip");
      EXPECT_FALSE(fs::exists(game / "stale.txt")) << "no file of the earlier version survives";
      EXPECT_FALSE(fs::exists(downloads() / "a.zip"));
      // No ".tocata-unpack-" folder may remain beside game, including the one planted in the
      // killed-install case.
      for (const auto& entry : fs::directory_iterator(game.parent_path())) {
        EXPECT_NE(entry.path().filename().string().rfind(".tocata-unpack-", 0), 0u) << "left over: " << entry.path();
      }
      continue;
    }
    // A refused folder is named by its path; a package that will not unpack is named by its file.
    EXPECT_NE(err.find(t.goodPackage ? game.string() : "a.zip"), std::string::npos) << err;
    EXPECT_TRUE(fs::exists(downloads() / "a.zip")) << "kept for the next run";
    // Only the link case still has a link at game, and the folder it leads to still holds keep.txt
    // alone.
    EXPECT_TRUE(fs::is_symlink(game) == (std::string(t.name) == "a link"));
    EXPECT_EQ(fileText(outside / "keep.txt"), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    if (ours) {
      EXPECT_EQ(fileText(game / "data" / "map.txt"), "old.zip") << "the previous game stays whole";
      EXPECT_TRUE(fs::exists(game / "stale.txt"));
    } else if (fs::is_regular_file(fs::symlink_status(game))) {
      EXPECT_EQ(fileText(game), "slot1");
    } else if (!fs::is_symlink(game)) {
      EXPECT_EQ(fileText(game / "saves" / "slot1.sav"), before);
      EXPECT_EQ(before, "slot1");
    }
    // Nothing beside the game folder is left over from the attempt (where the game folder is
    // the installation folder, its manifest is there too).
    for (const auto& entry : fs::directory_iterator(game.parent_path())) {
      const auto name = entry.path().filename().string();
      EXPECT_TRUE(name == "game" || (flavourIs("prod") && name != "tocata" && (name[0] != '.' || name == app::kManifestName)))
          << name;
    }
  }
}

TEST_F(InstallPhase, APackageThatFailsKeepsItsDownloadAndGetsNoLaunchers) {
  auto c = context({cutPackage("bad.zip", "3.0")});
  c.createPlatformShortcut = true;
  c.autoRun = true;
  testing::internal::CaptureStderr();
  const auto result = app::installPhase(c);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(result.packages.size(), 1u);
  EXPECT_FALSE(result.packages[0].unpacked);
  EXPECT_NE(err.find("bad.zip"), std::string::npos) << err;
  EXPECT_TRUE(fs::exists(downloads() / "bad.zip")) << "the next run installs it without fetching it again";
  EXPECT_TRUE(fs::exists(downloads() / "bad.zip.cfg"));
  // Nothing at all is written outside the installation folder, although a shortcut and autorun
  // were asked for.
  EXPECT_EQ(writtenOutsideInstallDir(), std::vector<fs::path>{});
  EXPECT_FALSE(fs::exists(expectedFolder("3.0") / "game"));
  EXPECT_FALSE(fs::exists(expectedFolder("3.0") / "tocata"));
  // Finish still fires when the only package fails.
  EXPECT_EQ(finished, 1);
}

TEST_F(InstallPhase, AFailedSetupWritesNothingAfterIt) {
  // One setup that ran and exited with 3, and one that never started; the reported reason names
  // the exit code or the start error.
  const app::SetupRun failures[] = {{true, 3, ""}, {false, -1, "cannot run setup.exe: Permission denied"}};
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.exitCode);
    setupRun = failure;
    progress.clear();
    auto c = context({setupFile(), package("a.zip", "2.0")});
    c.createPlatformShortcut = true;
    c.autoRun = true;
    testing::internal::CaptureStderr();
    const auto result = app::installPhase(c);
    testing::internal::GetCapturedStderr();
    EXPECT_NE(result.setupError.find(failure.started ? "exit code 3" : "Permission denied"), std::string::npos)
        << result.setupError;
    ASSERT_EQ(result.packages.size(), 1u);
    EXPECT_FALSE(result.packages[0].unpacked);
    // A failed setup stops the phase before anything is unpacked or written, yet the downloads
    // stay for the next run.
    EXPECT_FALSE(fs::exists(installDir())) << "no game, no channel file";
    EXPECT_EQ(writtenOutsideInstallDir(), std::vector<fs::path>{});
    EXPECT_TRUE(fs::exists(downloads() / "setup.exe"));
    EXPECT_TRUE(fs::exists(downloads() / "a.zip"));
    EXPECT_EQ(progress, std::vector<int>{95}) << "not 100: the installation did not complete";
  }
  // One finish per round: the counter is not reset between the two.
  EXPECT_EQ(finished, 2);
}

TEST_F(InstallPhase, TheInstallersOwnWritesNeverFollowALink) {
  const fs::path outside = scratch / "outside";
  struct Case {
    const char* name;
    std::vector<test::ZipItem> items;  // the package
    std::function<void()> plant;       // a link left in the installation folder
    bool gameLauncher = false;         // the map's launcher, with its icon below the folder
  };
  // Each case puts a link where the phase writes: the package's top folder, a folder inside the
  // game, the config folder of the channel file, or the temp folder where the map launcher's icon
  // goes; no write may reach outside through it.
  const Case cases[] = {
      {"a top folder that is a link", {{"tocata", outside.string(), false, true}}, [] {}},
      {"a link inside the game folder",
       {{"tocata/Editor.exe", "editor"}, {"tocata/Package", outside.string(), false, true}},
       [] {}},
      {"a link in the channel file's path",
       {{"tocata/Editor.exe", "editor"}},
       [&] {
         fs::create_directories(installDir());
         fs::create_directory_symlink(outside, installDir() / "config");
       }},
      {"a link in the game launcher's icon path",
       {{"tocata/Editor.exe", "editor"}},
       [&] {
         fs::create_directories(installDir());
         fs::create_directory_symlink(outside, installDir() / "temp");
       },
       true},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    fs::remove_all(installDir());
    fs::remove_all(outside);
    fs::create_directories(outside);
    t.plant();
    auto f = package("a.zip", "2.0");
    // package() first writes its default zip; this overwrites it with the case's items and takes
    // the new size.
    test::writeZip(downloads() / "a.zip", t.items);
    f.size = fs::file_size(downloads() / "a.zip");
    auto c = context({f});
    if (t.gameLauncher) {
      // A map id and name ask for the map's own launcher, whose icon goes below the installation
      // folder.
      c.mapId = u"12345";
      c.downloadName = u"Demo Valley";
      c.mapIconUrl = "https://127.0.0.1:9/icon.png";  // nothing listens there: no icon arrives
    }
    testing::internal::CaptureStderr();
    app::installPhase(c);
    testing::internal::GetCapturedStderr();
    // outside must stay empty and the game folder a real folder, whatever was planted.
    EXPECT_TRUE(fs::is_empty(outside)) << fs::directory_iterator(outside)->path();
    EXPECT_FALSE(fs::is_symlink(expectedFolder("2.0") / "game"));
  }
}

TEST_F(InstallPhase, APackageThatCannotBePlacedIsReportedAndTheRestGoesOn) {
  if (flavourIs("prod")) GTEST_SKIP() << "prod places every package in the installation folder itself";
  // A file where the package's folders should be: the check of the earlier "game" folder fails.
  fs::create_directories(expectedFolder("3.0").parent_path());
  std::ofstream(expectedFolder("3.0")) << "a file, not a folder";
  // "../../../outside" as a version would climb out of the installation folder; it gets no game
  // folder and creates nothing, while good.zip, after both failures, still unpacks.
  auto c = context({package("bad.zip", "3.0"), package("evil.zip", "../../../outside"), package("good.zip", "2.0")});
  testing::internal::CaptureStderr();
  auto result = app::installPhase(c);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(result.packages.size(), 3u);
  EXPECT_FALSE(result.packages[0].unpacked);
  EXPECT_NE(err.find("bad.zip"), std::string::npos) << err;
  EXPECT_FALSE(result.packages[1].unpacked);
  EXPECT_TRUE(result.packages[1].gameFolder.empty());
  EXPECT_FALSE(fs::exists(scratch / "outside"));
  EXPECT_TRUE(result.packages[2].unpacked) << result.packages[2].error;
  // Progress still reaches 100 and finish fires once despite two failed packages.
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(finished, 1);
}
