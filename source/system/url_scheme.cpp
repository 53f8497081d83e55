/*
 * Registers a URL scheme in two layers. First come four values under HKEY_CLASSES_ROOT. Then, only
 * for a valid scheme with a program path, comes a hidden desktop handler entry with MIME type
 * x-scheme-handler/<scheme>, which is made that type's default. The store values are kept even
 * when the desktop entry is skipped or fails.
 */
#include "system/url_scheme.h"

#include <system_error>

#include "core/messages.h"
#include "platform/xdg_dirs.h"
#include "system/desktop_entry.h"
#include "system/icon_theme.h"
#include "system/mime_apps.h"
#include "system/program_command.h"
#include "system/registry_store.h"
#include "platform/file_path.h"

namespace tocata::system {
namespace {

// RFC 3986: a letter, then letters, digits, "+", "-" and ".".
bool validScheme(std::string_view scheme) {
  if (scheme.empty()) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // An empty scheme, or one starting with a non-letter such as "1abc", is refused. The loop checks
  // the first character again, with the same result.
  if (!letter(scheme.front())) return false;
  for (char c : scheme) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::filesystem::path schemeHandlerPath(std::string_view scheme) {
  return platform::dataHome() / "applications" / ("tocata-" + desktopFileIdPart(scheme) + "-handler.desktop");
}

void registerUrlScheme(std::string_view scheme, std::string_view description, std::string_view exePath) {
  const std::string key(scheme);
  writeStoreValue(Hive::classesRoot, key, "", description);
  writeStoreValue(Hive::classesRoot, key, "URL Protocol", "");
  writeStoreValue(Hive::classesRoot, key + "\\DefaultIcon", "", exePath);
  // Only the URL placeholder is quoted, not the program path. For example, exePath C:\p\a.exe
  // gives C:\p\a.exe "%1".
  writeStoreValue(Hive::classesRoot, key + "\\shell\\open\\command", "", std::string(exePath) + " \"%1\"");

  // A scheme that is not one (spaces, a leading digit) would make a broken MIME type.
  if (!validScheme(scheme) || exePath.empty()) return;
  const auto path = schemeHandlerPath(scheme);
  DesktopEntry entry;
  entry.name = std::string(description.empty() ? kSchemeHandlerName : description);
  entry.comment = "Opens " + std::string(scheme) + " links";
  // Without the icon the entry still opens links; the desktop shows a generic picture.
  entry.icon = installPlatformIcon().name;
  entry.exec = programCommand(std::filesystem::path(exePath), {});
  // The %u field code passes one URL per launch, placed after the program's own command.
  entry.execFieldCode = "%u";
  entry.mimeType = "x-scheme-handler/" + std::string(scheme);
  entry.noDisplay = true;
  std::string error;
  if (!writeInstallerEntry(path, entry, EntryRole::schemeHandler, false, error)) {
    core::sayProblem(error);
    return;
  }
  // The default is set only after the entry has been written, so mimeapps.list never names a
  // handler file that failed to be written.
  setDefaultApplication(entry.mimeType, platform::pathToNarrow(path.filename()));
}

}  // namespace tocata::system
