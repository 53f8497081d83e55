#pragma once
// Values that cross between the program and the page's scripts: the arguments of a script
// function the program calls, the arguments of a native member a script calls, and a member's
// result. Plain C++: nothing here knows the web engine.
#include <cstdint>
#include <string>
#include <variant>

namespace tocata::ui {

struct Undefined {
  bool operator==(const Undefined&) const = default;
};
struct Null {
  bool operator==(const Null&) const = default;
};

class ScriptValue {
 public:
  using Storage = std::variant<Undefined, Null, bool, std::int32_t, double, std::string>;

  ScriptValue() = default;
  ScriptValue(Undefined) {}
  ScriptValue(Null v) : value_(v) {}
  ScriptValue(bool v) : value_(v) {}
  ScriptValue(std::int32_t v) : value_(v) {}
  ScriptValue(double v) : value_(v) {}
  ScriptValue(std::string v) : value_(std::move(v)) {}
  ScriptValue(const char* v) : value_(std::string(v)) {}

  bool isUndefined() const { return std::holds_alternative<Undefined>(value_); }
  bool isNull() const { return std::holds_alternative<Null>(value_); }
  bool isBool() const { return std::holds_alternative<bool>(value_); }
  bool isInt() const { return std::holds_alternative<std::int32_t>(value_); }
  bool isDouble() const { return std::holds_alternative<double>(value_); }
  bool isString() const { return std::holds_alternative<std::string>(value_); }

  // The stored value; calling the wrong one throws std::bad_variant_access.
  bool asBool() const { return std::get<bool>(value_); }
  std::int32_t asInt() const { return std::get<std::int32_t>(value_); }
  double asDouble() const { return std::get<double>(value_); }
  const std::string& asString() const { return std::get<std::string>(value_); }

  const Storage& storage() const { return value_; }
  bool operator==(const ScriptValue&) const = default;

 private:
  Storage value_;
};

// A number from a script: an integral value in 32-bit range is an integer, anything else
// (fractions, -0, NaN, infinities, large values) a double.
ScriptValue numberValue(double number);

// The two argument readings every native member uses.
// Text: a string unchanged; any other value its textual form as the script's String() gives it
// (true -> "true", 7 -> "7", 1.5 -> "1.5", 1e21 -> "1e+21", undefined -> "undefined",
// null -> "null").
std::string argText(const ScriptValue& value);
// Flag: true for a boolean true or a non-zero integer; false for anything else (a string "1",
// 1.5, null, undefined).
bool argFlag(const ScriptValue& value);

// The script's textual form of a number (Number.prototype.toString with radix 10).
std::string numberText(double number);

}  // namespace tocata::ui
