#pragma once
// tocata-installer --uninstall --dir DIR [--purge]: removes an installation and says what went
// and what stayed.
#include <string>

namespace tocata::startup {

// The exit code: 0 all the installation made is removed, 1 some of it stays, 4 no
// installation in the folder (or a folder none may be in), 11 an installation runs there.
int runUninstall(const std::string& installDir, bool purge);

}  // namespace tocata::startup
