#pragma once
// Reading members of outside JSON documents without exceptions: each reader says whether the
// member was there with the expected type.
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace tocata::app::json_read {

inline bool text(const nlohmann::json& object, const char* key, std::string& out) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

// A byte count: a non-negative whole number that fits 64 bits (a whole number written with a
// fraction part, such as 5.0, counts too).
inline bool size(const nlohmann::json& object, const char* key, std::uint64_t& out) {
  if (!object.is_object()) return false;
  auto it = object.find(key);
  if (it == object.end()) return false;
  if (it->is_number_unsigned()) {
    out = it->get<std::uint64_t>();
    return true;
  }
  if (it->is_number_float()) {
    const double value = it->get<double>();
    if (!(value >= 0.0) || value >= 18446744073709551616.0 || std::floor(value) != value) return false;
    out = static_cast<std::uint64_t>(value);
    return true;
  }
  return false;  // negative integers, texts and the rest
}

}  // namespace tocata::app::json_read
