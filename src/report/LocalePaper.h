#pragma once
// The paper a printed report takes by the locale, as the C library's LC_PAPER category gives
// it: the locale named by LC_ALL, else LC_PAPER, else LANG, and its paper's size in
// millimetres (216 x 279 is Letter, every other size A4). A locale that is not installed
// has no such data: its territory decides then, Letter for the countries whose locales name
// it (the United States, Canada, Mexico, the Philippines, Bolivia, Chile, Colombia, Costa
// Rica, Guatemala, Nicaragua, Panama, Puerto Rico, El Salvador, Venezuela), A4 for every
// other and for a name without a territory (C, POSIX).

#include <string>
#include <string_view>

namespace qm::report {

enum class Paper { kA4, kLetter };

// The locale's paper; an empty name: the locale of the environment (LC_ALL, LC_PAPER, LANG).
Paper PaperOfLocale(const std::string& name = {});

// By the territory of a locale name ("en_US.UTF-8", "fr_CA", "es_MX@euro") alone.
Paper PaperOfTerritory(std::string_view name);

// "A4" or "Letter".
std::string_view PaperName(Paper paper);

}  // namespace qm::report
