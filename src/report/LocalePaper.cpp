/*
 * Chooses Letter or A4 for a locale. PaperOfLocale asks the C library for the paper size when the
 * locale can be loaded, and otherwise falls back on the territory in its name. It loads a locale
 * object of its own, so the program's current locale is left as it is.
 */
#include "report/LocalePaper.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace qm::report {

namespace {

// The locale name the environment gives the paper category, as setlocale(LC_PAPER, "") reads it.
std::string EnvironmentLocale() {
    // The first variable that is not empty wins: an empty LC_ALL is passed over for LC_PAPER.
    for (const char* variable : {"LC_ALL", "LC_PAPER", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return "C";
}

// The C library's paper item: an unsigned number where a text would stand.
unsigned PaperItem(nl_item item, locale_t locale) {
    union {
        const char* text;
        unsigned number;
    } value{};
    // The returned pointer is the number itself, not an address. It must not be followed, only
    // read back through the union.
    value.text = nl_langinfo_l(item, locale);
    return value.number;
}

}  // namespace

Paper PaperOfTerritory(std::string_view name) {
    const std::size_t underscore = name.find('_');
    if (underscore == std::string_view::npos) {
        return Paper::kA4;
    }
    std::string_view territory = name.substr(underscore + 1);
    // Cuts at whichever mark comes first: "MX@euro" gives "MX". With neither mark both finds give
    // npos, and "CA" stays whole.
    territory = territory.substr(0, std::min(territory.find('.'), territory.find('@')));
    // The territories whose locales in the C library name Letter paper.
    static constexpr std::array<std::string_view, 14> kLetter = {"US", "CA", "MX", "PH", "BO", "CL", "CO",
                                                                 "CR", "GT", "NI", "PA", "PR", "SV", "VE"};
    return std::find(kLetter.begin(), kLetter.end(), territory) != kLetter.end() ? Paper::kLetter
                                                                                 : Paper::kA4;
}

Paper PaperOfLocale(const std::string& name) {
    const std::string wanted = name.empty() ? EnvironmentLocale() : name;
    locale_t locale = newlocale(LC_PAPER_MASK, wanted.c_str(), static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr)) {
        return PaperOfTerritory(wanted);
    }
    const unsigned width = PaperItem(_NL_PAPER_WIDTH, locale);
    const unsigned height = PaperItem(_NL_PAPER_HEIGHT, locale);
    freelocale(locale);
    return width == 216 && height == 279 ? Paper::kLetter : Paper::kA4;
}

std::string_view PaperName(Paper paper) {
    return paper == Paper::kLetter ? "Letter" : "A4";
}

}  // namespace qm::report
