/*
 * Remembers the default print destination and puts it back if it has changed in between. A save
 * must come before the restore, which compares the present default with the remembered name and
 * touches the destination list only when they differ. Restoring and forgetting both clear the
 * name, so a second restore does nothing.
 */
#include "report/CupsPrinterSupport.h"

#include <cups/cups.h>
#include <strings.h>

namespace qm::report {

namespace {

std::string DestName(const cups_dest_t& dest) {
    std::string name = dest.name != nullptr ? dest.name : "";
    if (dest.instance != nullptr && *dest.instance != '\0') {
        name.append("/").append(dest.instance);
    }
    return name;
}

// Queue names are case-insensitive in CUPS.
bool SameName(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

void MakeDefault(const std::string& remembered) {
    // "office/draft" splits into queue "office" and instance "draft"; without a slash the whole
    // text is the queue.
    const std::size_t slash = remembered.find('/');
    const std::string name = remembered.substr(0, slash);
    const std::string instance = slash == std::string::npos ? std::string() : remembered.substr(slash + 1);
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    cups_dest_t* wanted =
        cupsGetDest(name.c_str(), instance.empty() ? nullptr : instance.c_str(), count, dests);
    // A queue that no longer exists leaves the list as it is.
    if (wanted != nullptr) {
        // The old mark goes first, so that one destination alone is the default.
        for (int i = 0; i < count; ++i) {
            dests[i].is_default = 0;
        }
        wanted->is_default = 1;
        cupsSetDests2(CUPS_HTTP_DEFAULT, count, dests);
    }
    cupsFreeDests(count, dests);
}

}  // namespace

std::string CupsPrinterSupport::DefaultPrinter() {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
    if (dest == nullptr) {
        return {};
    }
    // The name is copied before cupsFreeDests releases its strings.
    std::string name = DestName(*dest);
    cupsFreeDests(1, dest);
    return name;
}

void CupsPrinterSupport::SaveDefaultPrinter() {
    remembered_ = DefaultPrinter();
}

void CupsPrinterSupport::RestoreDefaultPrinter() {
    if (!remembered_.empty() && !SameName(DefaultPrinter(), remembered_)) {
        MakeDefault(remembered_);
    }
    remembered_.clear();
}

void CupsPrinterSupport::ForgetDefaultPrinter() {
    remembered_.clear();
}

}  // namespace qm::report
