#pragma once
// The libcurl write (and header) callback that collects bytes into a std::string.
#include <cstddef>

namespace tocata::net {

// Appends size*count bytes at `data` to the std::string at `target` (none when null) and returns
// size*count, so the transfer is never aborted by it.
std::size_t appendToText(char* data, std::size_t size, std::size_t count, void* target);

}  // namespace tocata::net
