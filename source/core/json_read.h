#pragma once
// Reading members of outside JSON documents without exceptions. Each reader tells whether the
// member was missing, there with another type, or read; callers decide which members are
// required.
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tocata::core::json_read {

enum class Member { missing, wrongType, read };

// For members a document needs: there, with their type.
inline bool isRead(Member member) { return member == Member::read; }

inline Member text(const nlohmann::json& object, const char* key, std::string& out) {
  if (!object.is_object()) return Member::missing;
  auto it = object.find(key);
  if (it == object.end()) return Member::missing;
  if (!it->is_string()) return Member::wrongType;
  out = it->get<std::string>();
  return Member::read;
}

// A byte count: a non-negative whole number that fits 64 bits (a whole number written with a
// fraction part, such as 5.0, counts too); negative numbers, fractions and texts do not.
inline Member size(const nlohmann::json& object, const char* key, std::uint64_t& out) {
  if (!object.is_object()) return Member::missing;
  auto it = object.find(key);
  if (it == object.end()) return Member::missing;
  if (it->is_number_unsigned()) {
    out = it->get<std::uint64_t>();
    return Member::read;
  }
  if (it->is_number_float()) {
    const double value = it->get<double>();
    if (!(value >= 0.0) || value >= 18446744073709551616.0 || std::floor(value) != value) return Member::wrongType;
    out = static_cast<std::uint64_t>(value);
    return Member::read;
  }
  return Member::wrongType;
}

// Any number; with `booleanCounts`, true and false read as 1 and 0.
inline Member number(const nlohmann::json& object, const char* key, double& out, bool booleanCounts) {
  if (!object.is_object()) return Member::missing;
  auto it = object.find(key);
  if (it == object.end()) return Member::missing;
  if (it->is_number()) {
    out = it->get<double>();
    return Member::read;
  }
  if (booleanCounts && it->is_boolean()) {
    out = it->get<bool>() ? 1.0 : 0.0;
    return Member::read;
  }
  return Member::wrongType;
}

// An array of texts, every item a text.
inline Member textArray(const nlohmann::json& object, const char* key, std::vector<std::string>& out) {
  if (!object.is_object()) return Member::missing;
  auto it = object.find(key);
  if (it == object.end()) return Member::missing;
  if (!it->is_array()) return Member::wrongType;
  std::vector<std::string> items;
  for (const nlohmann::json& item : *it) {
    if (!item.is_string()) return Member::wrongType;
    items.push_back(item.get<std::string>());
  }
  out = std::move(items);
  return Member::read;
}

}  // namespace tocata::core::json_read
