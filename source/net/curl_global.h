#pragma once
// libcurl's process-wide set-up. Each program's main makes it first, before any thread starts,
// so no transfer needs its own. It is never torn down: a thread that outlived the bounded waits
// at exit (an analytics upload) may still be inside libcurl, and the process's end frees all.
namespace tocata::net {

void initCurlForProcess();

}  // namespace tocata::net
