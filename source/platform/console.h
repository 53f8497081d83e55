#pragma once
// The terminal the program may run in, and the signals that ask it to stop.
#include <string>

namespace tocata::platform {

// True when standard error is a terminal (progress can then be redrawn in place).
bool stderrIsTerminal();

// True when TERM is "dumb" (or unset): the terminal knows no control sequences.
bool terminalIsDumb();

// The terminal's width in columns, 80 when it cannot be told.
int terminalColumns();

// From now on SIGINT, SIGTERM and SIGHUP (the terminal was closed) only raise a flag that
// interruptRequested() reads, so the program can stop its work cleanly instead of dying
// mid-write. System calls the signal breaks into are resumed where they can be.
void catchInterrupts();
bool interruptRequested();
// The name of the first of those signals that came ("SIGINT", "SIGTERM", "SIGHUP"); empty while
// none did.
std::string interruptName();

// SIGPIPE is ignored from now on: a write to a pipe or socket whose reader has gone (`| head -1`)
// fails as that write instead of ending the program. Programs started afterwards get the
// default back (child_exec resets it).
void ignoreBrokenPipes();

}  // namespace tocata::platform
