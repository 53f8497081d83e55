/*
 * Tests the deployment settings: parsing a JSON document over the embedded defaults, the
 * placeholder-host rule, and loading a settings file from the TOCATA_DEPLOYMENT variable, from
 * beside the program, or from the etc folder of an installed prefix. Loading returns nullopt on
 * success, or a message naming the file and what is wrong. The loaded settings are process-wide,
 * read back through deploymentSettings(), so tests that load a file successfully put the parsed
 * embedded defaults back with setDeploymentSettings before they end. Tests that set the variable
 * unset it again, so later tests find files by location alone.
 */
#include "core/deployment.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <vector>

#include "support/unusual_files.h"
#include "support/test_paths.h"

using namespace tocata::core;

TEST(Deployment, DefaultsComeFromTheEmbeddedDocument) {
  DeploymentSettings s;
  // A default-constructed DeploymentSettings is filled only by parsing the embedded document;
  // nullopt here means that document has no problem, and the values checked below are the ones it
  // holds.
  ASSERT_EQ(parseDeploymentSettings(defaultDeploymentDocument(), s), std::nullopt);
  EXPECT_EQ(s.updateHost, "https://update.tocata.example");
  EXPECT_EQ(s.httpDnsToken, "r8Tq2wXm");
  EXPECT_EQ(s.httpDnsServerList, "https://update.tocata.example/hdserver");
  EXPECT_EQ(s.analyticsPort, 80);
  EXPECT_EQ(s.caFile, "");
}

TEST(Deployment, PlaceholderHostsAreTheReservedExampleNames) {
  const struct {
    const char* host;
    bool placeholder;
  } cases[] = {
      {"update.tocata.example", true}, {"UPDATE.Tocata.EXAMPLE", true}, {"files.example:8443", true},
      {"files.example.", true},        {"a.invalid", true},             {"a.test", true},
      {"example", false},              {"example.com", false},          {"files.example.com", false},
      {"127.0.0.1", false},            {"", false},                     {"my-test", false},
  };
  // The cases show what counts as a placeholder: a reserved last label (example, invalid, test) in
  // any letter case, with a trailing dot or a port allowed. A bare "example", a name under a real
  // top-level domain, an address or an empty string is not a placeholder.
  for (const auto& c : cases) EXPECT_EQ(isPlaceholderHost(c.host), c.placeholder) << c.host;
}

TEST(Deployment, AFileReplacesTheValuesItNames) {
  DeploymentSettings s;
  ASSERT_EQ(parseDeploymentSettings(defaultDeploymentDocument(), s), std::nullopt);
  EXPECT_TRUE(s.analytics);
  // The second parse goes over the same object: the keys it names replace the earlier values, and
  // every other key keeps what the embedded document gave.
  ASSERT_EQ(parseDeploymentSettings(
                R"({"updateHost": "https://127.0.0.1:8443", "analyticsPort": 9000, "analytics": false})", s),
            std::nullopt);
  EXPECT_FALSE(s.analytics);
  EXPECT_EQ(s.updateHost, "https://127.0.0.1:8443");
  EXPECT_EQ(s.httpDnsServerList, "https://127.0.0.1:8443/hdserver");  // follows the update host
  EXPECT_EQ(s.analyticsPort, 9000);
  EXPECT_EQ(s.mapHost, "https://map.tocata.example");  // missing keys keep their defaults
}

TEST(Deployment, BadDocumentsAreReportedAndChangeNothing) {
  struct Case {
    const char* document;
    const char* problem;
  };
  const Case cases[] = {
      {"{", "not a JSON document"},
      {"[1]", "not a JSON object"},
      {R"({"updateHost": 5})", "\"updateHost\" must be a string"},
      {R"({"mapHost": "http://plain"})", "\"mapHost\" must be an https root"},
      {R"({"mapHost": "https://host/path"})", "\"mapHost\" must be an https root"},
      {R"({"analyticsPort": "80"})", "\"analyticsPort\" must be a whole number"},
      {R"({"analyticsPort": 70000})", "\"analyticsPort\" must be a whole number"},
      {R"({"analytics": "no"})", "\"analytics\" must be true or false"},
      {R"({"analyticsKey": "short"})", "\"analyticsKey\" must be 32 hexadecimal digits"},
      {R"({"caFile": null})", "\"caFile\" must be a string"},
  };
  for (const auto& c : cases) {
    DeploymentSettings s;
    // Each case starts from fresh defaults and puts a marker into updateHost. A failing document
    // must leave it untouched even when the key it gets wrong is a different one, so parsing must
    // not apply part of a document before the error is found.
    ASSERT_EQ(parseDeploymentSettings(defaultDeploymentDocument(), s), std::nullopt);
    s.updateHost = "unchanged";
    const auto problem = parseDeploymentSettings(c.document, s);
    ASSERT_TRUE(problem.has_value()) << c.document;
    // Only a fragment is matched, so the message may add the file name or more detail around it.
    EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    EXPECT_EQ(s.updateHost, "unchanged");
  }
}

TEST(Deployment, LoadNamesTheFileThatCannotBeUsed) {
  tocata::test::ScratchDir dir;
  const auto broken = dir / "broken.json";
  std::ofstream(broken) << "{\"updateHost\": [";
  // Overwrite is 1, so the variable points at this file even if it was already set. An empty
  // program folder is passed, and the reported file is the one the variable names.
  setenv("TOCATA_DEPLOYMENT", broken.c_str(), 1);
  auto problem = loadDeploymentSettings({});
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find(broken.string()), std::string::npos);
  EXPECT_NE(problem->find("not a JSON document"), std::string::npos);

  // Missing, a FIFO (never waited on), an endless device or a file far too large to be settings.
  ASSERT_TRUE(tocata::test::makeFifo(dir / "fifo"));
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  // 2 << 20 is 2,097,152 spaces before a valid "{}". The expected "cannot be read" shows that the
  // size check refuses the file before any JSON parsing.
  std::ofstream(dir / "large.json") << std::string(2 << 20, ' ') << "{}";
  for (const char* name : {"missing.json", "fifo", "zero", "large.json"}) {
    // A fresh release object is made for each name. It must still be unreleased afterwards, which
    // the test takes as proof that the loader did not block on the FIFO.
    tocata::test::FifoRelease release(dir / "fifo");
    setenv("TOCATA_DEPLOYMENT", (dir / name).c_str(), 1);
    problem = loadDeploymentSettings({});
    ASSERT_TRUE(problem.has_value()) << name;
    EXPECT_NE(problem->find("cannot be read"), std::string::npos) << name << ": " << *problem;
    EXPECT_FALSE(release.released()) << name << ": waited on the FIFO";
  }
  unsetenv("TOCATA_DEPLOYMENT");
}

TEST(Deployment, FileBesideTheExecutableIsUsed) {
  tocata::test::ScratchDir dir;
  std::ofstream(dir / "deployment.json") << R"({"refererSite": "https://beside.example"})";
  unsetenv("TOCATA_DEPLOYMENT");
  // The scratch folder acts as the program folder; with the variable unset, its deployment.json is
  // found by location.
  ASSERT_EQ(loadDeploymentSettings(dir.path()), std::nullopt);
  EXPECT_EQ(deploymentSettings().refererSite, "https://beside.example");
  DeploymentSettings defaults;
  ASSERT_EQ(parseDeploymentSettings(defaultDeploymentDocument(), defaults), std::nullopt);
  // Puts back the embedded values, since the loaded settings would otherwise carry over into later
  // tests.
  setDeploymentSettings(defaults);
}

TEST(Deployment, AnInstalledTreeReadsItsSystemFileAfterTheOneBesideIt) {
  // The folder maps to a file only when it ends in lib/tocata-installer, with or without a
  // trailing slash: under /usr the file is in /etc, and under /opt/t it is
  // /opt/t/etc/tocata-installer/deployment.json. Any other folder gives an empty path, meaning no
  // system file is looked for.
  EXPECT_EQ(systemDeploymentFile("/usr/lib/tocata-installer"), "/etc/tocata-installer/deployment.json");
  EXPECT_EQ(systemDeploymentFile("/opt/t/lib/tocata-installer/"), "/opt/t/etc/tocata-installer/deployment.json");
  EXPECT_EQ(systemDeploymentFile("/work/build/bin"), "");

  tocata::test::ScratchDir prefix;
  const auto programs = prefix / "lib" / "tocata-installer";
  std::filesystem::create_directories(programs);
  std::filesystem::create_directories(prefix / "etc" / "tocata-installer");
  std::ofstream(prefix / "etc" / "tocata-installer" / "deployment.json") << R"({"refererSite": "https://etc.example"})";
  // Whatever the umask: a system-wide file others can change is refused (see below).
  std::filesystem::permissions(prefix / "etc" / "tocata-installer" / "deployment.json",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  unsetenv("TOCATA_DEPLOYMENT");
  // Only the etc file exists so far, so it is the one used.
  ASSERT_EQ(loadDeploymentSettings(programs), std::nullopt);
  EXPECT_EQ(deploymentSettings().refererSite, "https://etc.example");
  std::ofstream(programs / "deployment.json") << R"({"refererSite": "https://beside.example"})";
  // Once a file exists beside the program it wins over the system file, so the program's folder is
  // searched first.
  ASSERT_EQ(loadDeploymentSettings(programs), std::nullopt);
  EXPECT_EQ(deploymentSettings().refererSite, "https://beside.example");
  DeploymentSettings defaults;
  ASSERT_EQ(parseDeploymentSettings(defaultDeploymentDocument(), defaults), std::nullopt);
  setDeploymentSettings(defaults);
}

// The system-wide file steers every user's installer, so it is used only when no one but root
// or the running user can change it; anything else ends the run (exit 3) naming the file and
// what is wrong, as ssh does for its configuration. A link leading nowhere is named as such
// instead of leaving the placeholder hosts in force.
TEST(Deployment, ASystemFileOthersCouldChangeIsRefused) {
  namespace fs = std::filesystem;
  tocata::test::ScratchDir prefix;
  const auto programs = prefix / "lib" / "tocata-installer";
  const auto etc = prefix / "etc" / "tocata-installer";
  const auto file = etc / "deployment.json";
  const auto elsewhere = prefix / "elsewhere";
  fs::create_directories(programs);
  unsetenv("TOCATA_DEPLOYMENT");
  // fs::permissions replaces all mode bits by default, so octal values such as 01777 set the
  // sticky bit as well.
  auto chmod = [](const fs::path& path, unsigned mode) { fs::permissions(path, static_cast<fs::perms>(mode)); };
  // Writes a good settings file (mode 0644) at `path`.
  auto settings = [&](const fs::path& path) {
    std::ofstream(path) << R"({"refererSite": "https://etc.example"})";
    chmod(path, 0644);
  };
  struct Case {
    const char* name;
    std::function<void()> arrange;  // after etc/ (0755) and elsewhere/ (0755) were made
    const char* problem;            // nullptr: the file is used
  };
  std::vector<Case> cases{
      {"root's or the user's file, mode 0644", [&] { settings(file); }, nullptr},
      {"writable by its group", [&] { settings(file); chmod(file, 0664); },
       "can be changed by its group or others (mode 0664)"},
      {"writable by others", [&] { settings(file); chmod(file, 0646); },
       "can be changed by its group or others (mode 0646)"},
      {"in a folder others can write to", [&] { settings(file); chmod(etc, 0777); },
       "a folder others can write to (mode 0777, no sticky bit)"},
      {"in a folder others can write to with the sticky bit", [&] { settings(file); chmod(etc, 01777); }, nullptr},
      {"a folder further up others can write to", [&] { settings(file); chmod(prefix / "etc", 0777); },
       "a folder others can write to"},
      {"a link to a good file", [&] { settings(elsewhere / "d.json"); fs::create_symlink(elsewhere / "d.json", file); },
       nullptr},
      {"a link to a file others can write",
       [&] { settings(elsewhere / "d.json"); chmod(elsewhere / "d.json", 0666); fs::create_symlink(elsewhere / "d.json", file); },
       "which can be changed by its group or others (mode 0666)"},
      {"a link into a folder others can write to",
       [&] { settings(elsewhere / "d.json"); chmod(elsewhere, 0777); fs::create_symlink(elsewhere / "d.json", file); },
       "which lies in"},
      {"a link that leads nowhere", [&] { fs::create_symlink(elsewhere / "gone.json", file); },
       "is a link to" /* the target */},
  };
  // Only root can give a file to another user.
  if (::geteuid() == 0) {
    // chown to another owner succeeds only for root. The expected text names the owner by its
    // numeric id.
    cases.push_back({"a file of another user", [&] { settings(file); ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0); },
                     "belongs to user 65534"});
    cases.push_back({"a folder of another user", [&] { settings(file); ASSERT_EQ(::chown(etc.c_str(), 65534, 65534), 0); },
                     "a folder that belongs to user 65534"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The tree is rebuilt for every case: folders removed, made again and set to 0755. A chmod or
    // link left by the previous case would otherwise decide this one.
    fs::remove_all(prefix / "etc");
    fs::remove_all(elsewhere);
    fs::create_directories(etc);
    fs::create_directories(elsewhere);
    for (const auto& folder : {prefix / "etc", etc, elsewhere}) chmod(folder, 0755);
    c.arrange();
    DeploymentSettings defaults;
    ASSERT_EQ(parseDeploymentSettings(defaultDeploymentDocument(), defaults), std::nullopt);
    // Defaults go in before loading, so a refused file can be seen leaving refererSite at its
    // default value.
    setDeploymentSettings(defaults);
    const auto problem = loadDeploymentSettings(programs);
    if (c.problem == nullptr) {
      EXPECT_EQ(problem, std::nullopt) << *problem;
      EXPECT_EQ(deploymentSettings().refererSite, "https://etc.example");
    } else {
      ASSERT_TRUE(problem.has_value());
      // Every refusal starts with the path that was looked up and ": not used: it ". For a link,
      // that is the link's own path even when only its target is at fault.
      EXPECT_NE(problem->find(file.string() + ": not used: it "), std::string::npos) << *problem;
      EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
      EXPECT_EQ(deploymentSettings().refererSite, defaults.refererSite);
    }
  }
  // Gives the owner full access to etc again, whatever mode the last case left on it.
  fs::permissions(prefix / "etc", fs::perms::owner_all);
  DeploymentSettings defaults;
  ASSERT_EQ(parseDeploymentSettings(defaultDeploymentDocument(), defaults), std::nullopt);
  setDeploymentSettings(defaults);
}

// A link that leads nowhere is named as such wherever the settings file is looked for; beside
// the program it is no longer passed over for the file further down the list.
TEST(Deployment, ALinkLeadingNowhereIsNamed) {
  namespace fs = std::filesystem;
  tocata::test::ScratchDir dir;
  // The link's target was never created, so following it finds no file.
  fs::create_symlink(dir / "gone.json", dir / "deployment.json");
  unsetenv("TOCATA_DEPLOYMENT");
  auto problem = loadDeploymentSettings(dir.path());
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find((dir / "deployment.json").string() + ": not used: it is a link to " +
                          (dir / "gone.json").string() + ", which does not exist"),
            std::string::npos)
      << *problem;
  // The same broken link reached through the variable must be named in the same way.
  setenv("TOCATA_DEPLOYMENT", (dir / "deployment.json").c_str(), 1);
  problem = loadDeploymentSettings({});
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("which does not exist"), std::string::npos) << *problem;
  unsetenv("TOCATA_DEPLOYMENT");
}
