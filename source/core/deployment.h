#pragma once
// Deployment values: where the services live and the few values a deployment may change.
// One document holds them all; the build embeds a default one, and a file may replace it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tocata::core {

struct DeploymentSettings {
  // https roots: scheme, host and an optional port, no path.
  std::string updateHost, educationUpdateHost, overseasReleaseHost, overseasUpdateHost;
  std::string releaseFileHost, secondReleaseFileHost, secondUpdateHost, overseasPatchHost;
  std::string testMapHost, mapHost, overseasMapHost, overseasTestMapHost, q9MapHost, educationMapHost;
  std::string messageServiceHost, gamePackageHostA, gamePackageHostB, refererSite;
  std::string httpDnsServer;      // host or IPv4 address, optional ":port"
  std::string httpDnsToken;       // secret: never logged
  std::string httpDnsServerList;  // full URL; defaults to the update host's "/hdserver"
  std::string analyticsHost;      // host name
  int analyticsPort = 80;
  std::string analyticsKey;       // secret: 16-byte AES key as 32 hex digits, never logged
  bool analytics = true;          // "analytics": false turns usage reports off entirely
  std::string caFile;             // extra trusted CA certificates (PEM); empty for none
};

// The embedded default document, as text.
std::string_view defaultDeploymentDocument();

// Parses a whole settings document over the defaults. Returns the problem on failure, with
// `out` untouched.
std::optional<std::string> parseDeploymentSettings(std::string_view json, DeploymentSettings& out);

// The system-wide settings file of an installed tree: the programs live in
// PREFIX/lib/tocata-installer/, the file in PREFIX/etc/tocata-installer/deployment.json, and
// for the prefix /usr (a distribution's package) in /etc/tocata-installer/deployment.json.
// Empty for a program outside such a tree (a build tree).
std::filesystem::path systemDeploymentFile(const std::filesystem::path& executableDir);

// Chooses the settings for this process: the file named by TOCATA_DEPLOYMENT, else
// "deployment.json" beside the executable, else the system-wide file when it exists, else the
// embedded default. Returns a one-line
// problem naming the file when a chosen file cannot be used (including one that is not a
// regular file, such as a FIFO or a device, which is never read, or is over 1 MiB; a link that
// leads nowhere; a system-wide file that someone other than root or the running user could
// change, see platform::untrustedFileProblem); the defaults then stay in force.
std::optional<std::string> loadDeploymentSettings(const std::filesystem::path& executableDir);

// Replaces the settings in force (start-up and tests).
void setDeploymentSettings(const DeploymentSettings& settings);

// The settings in force; the embedded defaults until something else is loaded.
DeploymentSettings deploymentSettings();

// True for a host under a name reserved for examples (".example", ".invalid", ".test"), such
// as the embedded default's: no network can ever reach it, so a failure to reach it is a
// missing deployment, not a network problem.
bool isPlaceholderHost(std::string_view host);

// What to say when the release documents' host is a placeholder: the host, and how to name a
// real deployment (the system-wide settings file this program reads, when it is installed in a
// tree that has one; the TOCATA_DEPLOYMENT variable in any case).
std::string placeholderHostAdvice(std::string_view host);

}  // namespace tocata::core
