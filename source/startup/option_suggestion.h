#pragma once
// Which of the installer's own options a mistyped word most likely meant. The window run
// tolerates options it does not know, since launchers add their own; a word this close to one
// of ours is a typo instead, and is refused with the option it meant.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tocata::startup {

// The number of single-letter edits (a letter added, removed, replaced, or two neighbours
// swapped) that turn `a` into `b`, ignoring the case of ASCII letters.
std::size_t optionEditDistance(std::string_view a, std::string_view b);

// The name in `names` (without dashes) that `word` (an argument as typed, with its dashes and an
// optional "=VALUE") is a typo of, or nothing. Close means: at most 2 edits, and fewer than a
// third of the name's letters, so "--silnet" is --silent and "--uninstal" is --uninstall, while
// a launcher's "--app" stays apart from --api. A word that differs from a name only by its case
// or by a single leading dash ("-silent") is close too. The closest name wins; ties go to the
// earlier one.
std::optional<std::string> mistypedOption(std::string_view word, std::span<const std::string_view> names);

}  // namespace tocata::startup
