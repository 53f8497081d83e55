#pragma once
// libcurl's process-wide set-up. Each program's main makes it first, before any thread starts,
// so no transfer needs its own. It is never torn down, by main or by anything else (a download
// engine that ends leaves it alone): transfers of analytics, HTTP DNS and the next engine go on
// after any one engine, a thread that outlived the bounded waits at exit (an analytics upload)
// may still be inside libcurl, and the process's end frees all.
namespace tocata::net {

void initCurlForProcess();

}  // namespace tocata::net
