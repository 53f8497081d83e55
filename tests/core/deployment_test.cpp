#include "core/deployment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "support/unusual_files.h"
#include "support/test_paths.h"

using namespace tocata::core;

TEST(Deployment, DefaultsComeFromTheEmbeddedDocument) {
  DeploymentSettings s;
  ASSERT_EQ(parseDeploymentSettings(defaultDeploymentDocument(), s), std::nullopt);
  EXPECT_EQ(s.updateHost, "https://update.tocata.example");
  EXPECT_EQ(s.httpDnsToken, "r8Tq2wXm");
  EXPECT_EQ(s.httpDnsServerList, "https://update.tocata.example/hdserver");
  EXPECT_EQ(s.analyticsPort, 80);
  EXPECT_EQ(s.caFile, "");
}

TEST(Deployment, AFileReplacesTheValuesItNames) {
  DeploymentSettings s;
  ASSERT_EQ(parseDeploymentSettings(defaultDeploymentDocument(), s), std::nullopt);
  EXPECT_TRUE(s.analytics);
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
    ASSERT_EQ(parseDeploymentSettings(defaultDeploymentDocument(), s), std::nullopt);
    s.updateHost = "unchanged";
    const auto problem = parseDeploymentSettings(c.document, s);
    ASSERT_TRUE(problem.has_value()) << c.document;
    EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    EXPECT_EQ(s.updateHost, "unchanged");
  }
}

TEST(Deployment, LoadNamesTheFileThatCannotBeUsed) {
  tocata::test::ScratchDir dir;
  const auto broken = dir / "broken.json";
  std::ofstream(broken) << "{\"updateHost\": [";
  setenv("TOCATA_DEPLOYMENT", broken.c_str(), 1);
  auto problem = loadDeploymentSettings({});
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find(broken.string()), std::string::npos);
  EXPECT_NE(problem->find("not a JSON document"), std::string::npos);

  // Missing, a FIFO (never waited on), an endless device or a file far too large to be settings.
  ASSERT_TRUE(tocata::test::makeFifo(dir / "fifo"));
  std::filesystem::create_symlink("/dev/zero", dir / "zero");
  std::ofstream(dir / "large.json") << std::string(2 << 20, ' ') << "{}";
  for (const char* name : {"missing.json", "fifo", "zero", "large.json"}) {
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
  ASSERT_EQ(loadDeploymentSettings(dir.path()), std::nullopt);
  EXPECT_EQ(deploymentSettings().refererSite, "https://beside.example");
  DeploymentSettings defaults;
  ASSERT_EQ(parseDeploymentSettings(defaultDeploymentDocument(), defaults), std::nullopt);
  setDeploymentSettings(defaults);
}

TEST(Deployment, AnInstalledTreeReadsItsSystemFileAfterTheOneBesideIt) {
  EXPECT_EQ(systemDeploymentFile("/usr/lib/tocata-installer"), "/etc/tocata-installer/deployment.json");
  EXPECT_EQ(systemDeploymentFile("/opt/t/lib/tocata-installer/"), "/opt/t/etc/tocata-installer/deployment.json");
  EXPECT_EQ(systemDeploymentFile("/work/build/bin"), "");

  tocata::test::ScratchDir prefix;
  const auto programs = prefix / "lib" / "tocata-installer";
  std::filesystem::create_directories(programs);
  std::filesystem::create_directories(prefix / "etc" / "tocata-installer");
  std::ofstream(prefix / "etc" / "tocata-installer" / "deployment.json") << R"({"refererSite": "https://etc.example"})";
  unsetenv("TOCATA_DEPLOYMENT");
  ASSERT_EQ(loadDeploymentSettings(programs), std::nullopt);
  EXPECT_EQ(deploymentSettings().refererSite, "https://etc.example");
  std::ofstream(programs / "deployment.json") << R"({"refererSite": "https://beside.example"})";
  ASSERT_EQ(loadDeploymentSettings(programs), std::nullopt);
  EXPECT_EQ(deploymentSettings().refererSite, "https://beside.example");
  DeploymentSettings defaults;
  ASSERT_EQ(parseDeploymentSettings(defaultDeploymentDocument(), defaults), std::nullopt);
  setDeploymentSettings(defaults);
}
