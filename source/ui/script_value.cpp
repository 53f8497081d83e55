/*
 * Turns script numbers into values and text, and reads script values as text or flags. numberValue
 * keeps integral numbers within the 32-bit range as int32 and all others as double. numberText
 * writes a double following ECMAScript's number-to-string rules, built on the shortest round-trip
 * digits from std::to_chars. argText and argFlag read any stored kind.
 */
#include "ui/script_value.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tocata::ui {

ScriptValue numberValue(double number) {
  // -0 stays a double so its sign survives; 3.0 becomes int 3, while 3.5 and 2^31 stay doubles.
  if (std::isfinite(number) && std::trunc(number) == number && !(number == 0 && std::signbit(number)) &&
      number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max()) {
    return ScriptValue(static_cast<std::int32_t>(number));
  }
  return ScriptValue(number);
}

std::string numberText(double number) {
  if (std::isnan(number)) return "NaN";
  if (number == 0) return "0";  // also -0
  if (number < 0) return "-" + numberText(-number);
  if (std::isinf(number)) return "Infinity";

  // The shortest digits that read back as the same number, and their decimal exponent.
  char buffer[64];
  // With a format and no precision, to_chars gives the shortest digits that read back the same:
  // 1234.5 becomes "1.2345e+03".
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";  // cannot happen with 64 bytes; a visible value rather than garbage
  const std::string scientific(buffer, end);
  const auto e = scientific.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e; ++i) {
    if (scientific[i] != '.') digits.push_back(scientific[i]);
  }
  const int k = static_cast<int>(digits.size());
  // Tracing 1234.5: digits "12345", k 5, written exponent 3, so n is 4 and the value is 0.12345 ×
  // 10^4.
  const int n = std::atoi(scientific.c_str() + e + 1) + 1;  // value = 0.digits * 10^n

  if (k <= n && n <= 21) return digits + std::string(static_cast<std::size_t>(n - k), '0');
  // For 1234.5, n is 4 and less than k, so this gives "1234" + "." + "5".
  if (0 < n && n <= 21) {
    return digits.substr(0, static_cast<std::size_t>(n)) + "." + digits.substr(static_cast<std::size_t>(n));
  }
  // For 0.001, digits is "1" and n is -2, giving "0." + "00" + "1".
  if (-6 < n && n <= 0) return "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  // Outside these ranges the text is scientific: 1e21 has n 22 and becomes "1e+21".
  const int exponent = n - 1;
  std::string text = digits.substr(0, 1);
  if (k > 1) text += "." + digits.substr(1);
  text += exponent >= 0 ? "e+" : "e-";
  text += std::to_string(std::abs(exponent));
  return text;
}

std::string argText(const ScriptValue& value) {
  struct Visitor {
    std::string operator()(Undefined) const { return "undefined"; }
    std::string operator()(Null) const { return "null"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(std::int32_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return numberText(d); }
    std::string operator()(const std::string& s) const { return s; }
  };
  return std::visit(Visitor{}, value.storage());
}

bool argFlag(const ScriptValue& value) {
  // Only booleans and ints are read; a double such as 1.5, a string such as "true", null and
  // undefined all give false.
  if (value.isBool()) return value.asBool();
  if (value.isInt()) return value.asInt() != 0;
  return false;
}

}  // namespace tocata::ui
