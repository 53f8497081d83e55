#pragma once
// Exit codes of tocata-installer and tocata-tool. docs/usage.md lists them for users.
namespace tocata::app {

enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,            // a tool job did not succeed (for example an empty fetch)
  kExitCommandLine = 2,       // the command line was rejected
  kExitSettings = 3,          // the deployment settings file cannot be used
  kExitInvalidFolder = 4,     // the installation folder is not usable
  kExitNoConfiguration = 5,   // the release documents cannot be had or are not valid
  kExitDiskSpace = 6,         // too little free space in the installation folder
  kExitDownloadFailed = 7,    // a download could not be finished
  kExitVerifyFailed = 8,      // a file kept failing its MD5 check
  kExitSetupFailed = 9,       // the platform's setup program failed or could not be started
                              // (a Windows one without Wine too)
  kExitPackageFailed = 10,    // a game package could not be unpacked (the platform is installed)
  kExitFolderBusy = 11,       // another installation is running in the installation folder or
                              // puts its downloads in the same folder
  kExitNoDisplay = 12,        // the window cannot be shown: there is no display
  kExitInterrupted = 130,     // stopped by the user (Ctrl-C, SIGTERM or SIGHUP)
};

}  // namespace tocata::app
