#include "system/desktop_entry.h"

#include <cstdio>

#include "core/messages.h"
#include "platform/file_atomic.h"

namespace tocata::system {

std::string quoteExecArgument(std::string_view argument) {
  static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  bool needsQuotes = argument.empty() || argument.find_first_of(reserved) != std::string_view::npos;
  std::string out;
  if (needsQuotes) out += '"';
  for (char c : argument) {
    if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  if (needsQuotes) out += '"';
  return out;
}

std::string escapeDesktopValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ':
        // Readers drop blanks after "="; a leading space must be written as an escape.
        out += i == 0 ? "\\s" : " ";
        break;
      default: out += c;
    }
  }
  return out;
}

std::string renderDesktopEntry(const DesktopEntry& entry) {
  std::string exec;
  for (const auto& arg : entry.exec) {
    if (!exec.empty()) exec += ' ';
    exec += quoteExecArgument(arg);
  }
  if (!entry.execFieldCode.empty()) exec += ' ' + entry.execFieldCode;

  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + escapeDesktopValue(entry.name) + "\n";
  if (!entry.comment.empty()) text += "Comment=" + escapeDesktopValue(entry.comment) + "\n";
  text += "Exec=" + escapeDesktopValue(exec) + "\n";
  if (!entry.icon.empty()) text += "Icon=" + escapeDesktopValue(entry.icon) + "\n";
  if (!entry.mimeType.empty()) text += "MimeType=" + escapeDesktopValue(entry.mimeType) + ";\n";
  if (entry.noDisplay) text += "NoDisplay=true\n";
  text += "Terminal=false\n";
  for (const auto& [key, value] : entry.extra) text += key + "=" + escapeDesktopValue(value) + "\n";
  return text;
}

bool writeDesktopEntry(const std::filesystem::path& path, const DesktopEntry& entry, bool executable,
                       std::string& error) {
  return platform::writeFileAtomically(path, renderDesktopEntry(entry), error, executable ? 0755u : 0644u);
}

bool writeDesktopEntry(const std::filesystem::path& path, const DesktopEntry& entry, bool executable) {
  std::string error;
  if (!writeDesktopEntry(path, entry, executable, error)) {
    core::sayProblem(error);
    return false;
  }
  return true;
}

std::string desktopFileIdPart(std::string_view name) {
  std::string out;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == '.';
    out += ok ? c : '-';
  }
  return out;
}

}  // namespace tocata::system
