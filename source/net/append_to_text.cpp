/*
 * Appends each libcurl chunk to the target string and always reports every byte as taken.
 */
#include "net/append_to_text.h"

#include <string>

namespace tocata::net {

std::size_t appendToText(char* data, std::size_t size, std::size_t count, void* target) {
  const std::size_t bytes = size * count;
  if (target) static_cast<std::string*>(target)->append(data, bytes);
  return bytes;
}

}  // namespace tocata::net
