#include "startup/option_suggestion.h"

#include <algorithm>
#include <vector>

#include "core/text_util.h"

namespace tocata::startup {

std::size_t optionEditDistance(std::string_view a, std::string_view b) {
  const std::string x = core::asciiLower(a);
  const std::string y = core::asciiLower(b);
  // d[i][j]: edits from the first i letters of x to the first j letters of y (the restricted
  // Damerau-Levenshtein distance: a swap of neighbours counts as one edit).
  std::vector<std::vector<std::size_t>> d(x.size() + 1, std::vector<std::size_t>(y.size() + 1));
  for (std::size_t i = 0; i <= x.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= y.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t replace = x[i - 1] == y[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + replace});
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[x.size()][y.size()];
}

std::optional<std::string> mistypedOption(std::string_view word, std::span<const std::string_view> names) {
  if (word.size() < 2 || word[0] != '-') return std::nullopt;
  std::string_view name = word.substr(word[1] == '-' ? 2 : 1);
  name = name.substr(0, name.find('='));
  // A short option with its value glued on ("-sfile.exe") is no typo of a long name.
  if (word[1] != '-' && name.size() < 3) return std::nullopt;
  std::optional<std::string> best;
  std::size_t bestDistance = 0;
  for (const std::string_view candidate : names) {
    const std::size_t distance = optionEditDistance(name, candidate);
    if (distance > 2 || (distance > 0 && 3 * distance >= candidate.size())) continue;
    if (!best || distance < bestDistance) {
      best = std::string(candidate);
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace tocata::startup
