#pragma once
// Closing a descriptor the program wrote a file through. The close is where a file system that
// writes back late (a network share, a FUSE file system, a quota counted on the server) reports
// bytes it could not keep, so whoever vouches for what was written must hear it.
namespace tocata::platform {

// Closes `fd`; false when the system reported an error (errno then says which). No retry on
// EINTR: Linux releases the descriptor either way.
bool closeDescriptor(int fd);

// The call closeDescriptor makes (the system's close by default). Tests put one of their own
// here to make the close of a file fail as such a file system would; it must release the
// descriptor like the system's close. Returns the call it replaces.
using CloseCall = int (*)(int fd);
CloseCall replaceCloseCall(CloseCall call);

}  // namespace tocata::platform
