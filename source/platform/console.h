#pragma once
// The terminal the program may run in, and Ctrl-C.
namespace tocata::platform {

// True when standard error is a terminal (progress can then be redrawn in place).
bool stderrIsTerminal();

// True when TERM is "dumb" (or unset): the terminal knows no control sequences.
bool terminalIsDumb();

// The terminal's width in columns, 80 when it cannot be told.
int terminalColumns();

// From now on SIGINT and SIGTERM only raise a flag that interruptRequested() reads, so the
// program can stop its work cleanly instead of dying mid-write.
void catchInterrupts();
bool interruptRequested();

}  // namespace tocata::platform
