/*
 * Holds the process-wide deployment settings: server hosts, HTTP DNS, analytics and the CA file.
 * Built-in defaults come from an embedded JSON document, and one JSON file may be laid over them.
 * parseDeploymentSettings checks a document and applies it all or nothing. loadDeploymentSettings
 * picks the file, checks who may change it, parses it on top of the defaults and stores the
 * result. deploymentSettings hands out copies and falls back to the defaults when nothing was
 * stored. One mutex serializes every access to the stored value.
 */
#include "core/deployment.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/json_read.h"
#include "platform/environment.h"
#include "platform/file_path.h"
#include "platform/file_read.h"
#include "platform/file_trust.h"
#include "platform/thread_annotations.h"

namespace tocata::core {
namespace {

namespace json_read = core::json_read;

using Json = nlohmann::json;

platform::Mutex gMutex;
// Stays empty until setDeploymentSettings or the first deploymentSettings call fills it.
std::optional<DeploymentSettings> gSettings GUARDED_BY(gMutex);

// Pairs a JSON member name with a pointer to the member it fills, so one loop reads and checks
// every host.
struct RootKey {
  const char* name;
  std::string DeploymentSettings::*field;
};

constexpr RootKey kRootKeys[] = {
    {"updateHost", &DeploymentSettings::updateHost},
    {"educationUpdateHost", &DeploymentSettings::educationUpdateHost},
    {"overseasReleaseHost", &DeploymentSettings::overseasReleaseHost},
    {"overseasUpdateHost", &DeploymentSettings::overseasUpdateHost},
    {"releaseFileHost", &DeploymentSettings::releaseFileHost},
    {"secondReleaseFileHost", &DeploymentSettings::secondReleaseFileHost},
    {"secondUpdateHost", &DeploymentSettings::secondUpdateHost},
    {"overseasPatchHost", &DeploymentSettings::overseasPatchHost},
    {"testMapHost", &DeploymentSettings::testMapHost},
    {"mapHost", &DeploymentSettings::mapHost},
    {"overseasMapHost", &DeploymentSettings::overseasMapHost},
    {"overseasTestMapHost", &DeploymentSettings::overseasTestMapHost},
    {"q9MapHost", &DeploymentSettings::q9MapHost},
    {"educationMapHost", &DeploymentSettings::educationMapHost},
    {"messageServiceHost", &DeploymentSettings::messageServiceHost},
    {"gamePackageHostA", &DeploymentSettings::gamePackageHostA},
    {"gamePackageHostB", &DeploymentSettings::gamePackageHostB},
    {"refererSite", &DeploymentSettings::refererSite},
};

// "https://" then a host (name, IPv4 or bracketed IPv6) with an optional port, nothing after.
bool isHttpsRoot(const std::string& value) {
  constexpr std::string_view scheme = "https://";
  if (value.compare(0, scheme.size(), scheme) != 0) return false;
  std::string rest = value.substr(scheme.size());
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (rest.empty()) return false;
  for (char c : rest) {
    if (c == '/' || c == '?' || c == '#' || c == '@' || c == ' ') return false;
  }
  return true;
}

bool isHexKey(const std::string& value) {
  // Exactly 32 hexadecimal digits; isxdigit accepts both letter cases.
  if (value.size() != 32) return false;
  for (char c : value) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::optional<std::string> readString(const Json& doc, const char* key, std::string& out) {
  // Only a member of the wrong type is reported as a problem.
  if (json_read::text(doc, key, out) == json_read::Member::wrongType) {
    return std::string("\"") + key + "\" must be a string";
  }
  return std::nullopt;
}

// Declared ahead because it calls parseDeploymentSettings, which is defined below it.
DeploymentSettings builtInDefaults();

}  // namespace

std::optional<std::string> parseDeploymentSettings(std::string_view json, DeploymentSettings& out) {
  // Parsing runs without exceptions, so malformed text comes back as a discarded value.
  Json doc = Json::parse(json.begin(), json.end(), nullptr, false);
  if (doc.is_discarded()) return std::string("not a JSON document");
  if (!doc.is_object()) return std::string("the document is not a JSON object");

  // The work is done on a copy, so `out` changes only when the whole document passes.
  DeploymentSettings s = out;
  for (const RootKey& key : kRootKeys) {
    if (auto problem = readString(doc, key.name, s.*key.field)) return problem;
    // Only a host the document sets is checked; a value kept from `out` is not checked again.
    if (doc.contains(key.name) && !isHttpsRoot(s.*key.field)) {
      return std::string("\"") + key.name + "\" must be an https root such as https://host:port";
    }
  }
  for (auto [name, field] : {std::pair{"httpDnsServer", &DeploymentSettings::httpDnsServer},
                             std::pair{"httpDnsToken", &DeploymentSettings::httpDnsToken},
                             std::pair{"analyticsHost", &DeploymentSettings::analyticsHost},
                             std::pair{"caFile", &DeploymentSettings::caFile}}) {
    if (auto problem = readString(doc, name, s.*field)) return problem;
  }
  // The server list follows the update host unless it is given on its own.
  s.httpDnsServerList = s.updateHost + "/hdserver";
  if (auto problem = readString(doc, "httpDnsServerList", s.httpDnsServerList)) return problem;
  if (auto problem = readString(doc, "analyticsKey", s.analyticsKey)) return problem;
  // The key is checked whether or not the document has it, so a key kept from `out` must also be
  // valid.
  if (!isHexKey(s.analyticsKey)) return std::string("\"analyticsKey\" must be 32 hexadecimal digits");
  if (auto it = doc.find("analyticsPort"); it != doc.end()) {
    // The range is checked as long long before narrowing to int, so an out-of-range number cannot
    // wrap into the accepted range.
    if (!it->is_number_integer() || it->get<long long>() < 1 || it->get<long long>() > 65535) {
      return std::string("\"analyticsPort\" must be a whole number from 1 to 65535");
    }
    s.analyticsPort = it->get<int>();
  }
  if (auto it = doc.find("analytics"); it != doc.end()) {
    if (!it->is_boolean()) return std::string("\"analytics\" must be true or false");
    s.analytics = it->get<bool>();
  }
  out = std::move(s);
  return std::nullopt;
}

namespace {

DeploymentSettings builtInDefaults() {
  DeploymentSettings s;
  // The embedded document is part of the build; a fault in it is a build fault.
  if (auto problem = parseDeploymentSettings(defaultDeploymentDocument(), s)) {
    std::fprintf(stderr, "tocata: the built-in deployment settings are broken: %s\n", problem->c_str());
    // There is no usable fallback for broken built-in settings, so the process stops.
    std::abort();
  }
  return s;
}

}  // namespace

// For "/usr/lib/tocata-installer" this gives "/etc/tocata-installer/deployment.json", and
// "/opt/t/lib/tocata-installer/" gives "/opt/t/etc/tocata-installer/deployment.json". Any other
// layout gives an empty path.
std::filesystem::path systemDeploymentFile(const std::filesystem::path& executableDir) {
  auto dir = executableDir.lexically_normal();
  if (!dir.has_filename()) dir = dir.parent_path();  // "…/tocata-installer/"
  if (dir.filename() != "tocata-installer" || dir.parent_path().filename() != "lib") return {};
  const auto prefix = dir.parent_path().parent_path();
  const auto etc = prefix == "/usr" ? std::filesystem::path("/etc") : prefix / "etc";
  return etc / "tocata-installer" / "deployment.json";
}

std::optional<std::string> loadDeploymentSettings(const std::filesystem::path& executableDir) {
  std::filesystem::path file;
  bool systemWide = false;
  // A name counts as there when anything stands under it, a link that leads nowhere included:
  // such a link is reported, not passed over for the built-in placeholder hosts.
  auto present = [](const std::filesystem::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, and an error reads as absent.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
  };
  // The lookup order is: a non-empty TOCATA_DEPLOYMENT, then deployment.json beside the program,
  // then the system-wide file. Only the first that applies is used; with none of them, the
  // built-in defaults stand.
  if (auto named = platform::environmentVariable("TOCATA_DEPLOYMENT"); named && !named->empty()) {
    file = platform::narrowToPath(*named);
  } else if (!executableDir.empty()) {
    const auto system = systemDeploymentFile(executableDir);
    if (auto beside = executableDir / "deployment.json"; present(beside)) {
      file = beside;
    } else if (!system.empty() && present(system)) {
      file = system;
      systemWide = true;
    }
  }
  // The file is laid over the defaults, so members it does not mention keep their built-in values.
  DeploymentSettings s = builtInDefaults();
  if (!file.empty()) {
    // The system-wide file steers every user's installer (hosts, trusted certificates): like
    // ssh's configuration it is used only when no one but root or this user can change it.
    // The other two are the user's own choice or lie beside the program itself.
    if (auto problem = systemWide ? platform::untrustedFileProblem(file) : platform::brokenLinkProblem(file)) {
      return "deployment settings " + platform::pathToNarrow(file) + ": not used: it " + *problem;
    }
    // Links are followed (an administrator may keep the file elsewhere); anything but a regular
    // file of at most 1 MiB is not read at all.
    const platform::FileContents text = platform::readRegularFile(file, 1u << 20, platform::FollowLinks::yes);
    if (text.status != platform::ReadStatus::ok) {
      return "deployment settings " + platform::pathToNarrow(file) + ": cannot be read (" +
             platform::describeReadStatus(text.status) + ")";
    }
    if (auto problem = parseDeploymentSettings(text.bytes, s)) {
      return "deployment settings " + platform::pathToNarrow(file) + ": " + *problem;
    }
  }
  // Settings are stored only on success. After an error nothing is stored, and deploymentSettings
  // keeps whatever was there before, or falls back to the defaults.
  setDeploymentSettings(s);
  return std::nullopt;
}

void setDeploymentSettings(const DeploymentSettings& settings) {
  platform::MutexLock lock(gMutex);
  gSettings = settings;
}

DeploymentSettings deploymentSettings() {
  platform::MutexLock lock(gMutex);
  // The defaults are built lazily, under the lock, on the first read when nothing was stored.
  if (!gSettings) gSettings = builtInDefaults();
  return *gSettings;
}

bool isPlaceholderHost(std::string_view host) {
  // Letter case, a port or a final dot does not change the name.
  std::string name(host.substr(0, host.find(':')));
  if (!name.empty() && name.back() == '.') name.pop_back();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const std::string_view reserved : {".example", ".invalid", ".test"}) {
    // The name must be longer than the suffix, so a bare ".test" does not match.
    if (name.size() > reserved.size() && name.ends_with(reserved)) return true;
  }
  return false;
}

std::string placeholderHostAdvice(std::string_view host) {
  const std::filesystem::path systemFile = systemDeploymentFile(platform::executablePath().parent_path());
  std::string advice = "the release documents cannot be reached at " + std::string(host) +
                       ", a placeholder host of the built-in deployment settings; ";
  // The system file is suggested only when the program sits in a lib/tocata-installer layout.
  if (!systemFile.empty()) {
    advice += "write the settings of a real deployment to " + platform::pathToNarrow(systemFile) + " or ";
  }
  return advice + "point TOCATA_DEPLOYMENT at the deployment settings file of a real deployment (see --help)";
}

}  // namespace tocata::core
