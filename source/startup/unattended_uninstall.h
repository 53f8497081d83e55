#pragma once
// tocata-installer --uninstall --dir DIR [--purge]: removes an installation and says what went
// and what stayed.
#include <string>

namespace tocata::startup {

// The exit code: 0 all removed, 1 some entries stay, 4 no installation in the folder, 11 an
// installation runs there.
int runUninstall(const std::string& installDir, bool purge);

}  // namespace tocata::startup
