#include "app/faces/StoreOptions.h"

namespace qm::app {

StoreArgument ReadStoreArgument(std::span<const std::string_view> args, std::size_t& i, StoreOptions& options,
                                std::string& error) {
    const std::string_view arg = args[i];
    if (arg == "--store") {
        if (options.store) {
            error = "--store is given twice";
            return StoreArgument::kBad;
        }
        options.store = true;
        options.anyGiven = true;
        return StoreArgument::kTaken;
    }
    struct Valued {
        std::string_view name;
        std::string StoreOptions::*field;
        const char* what;
    };
    static constexpr Valued kValued[] = {
        {"--name", &StoreOptions::name, "the measurement's name"},
        {"--dut", &StoreOptions::dutSerial, "the serial of the device under test"},
        {"--operator", &StoreOptions::operatorName, "the operator's name"},
        {"--notes", &StoreOptions::notes, "the measurement's notes"},
        {"--library", &StoreOptions::library, "the library's address (postgresql://... or sqlite:PATH)"}};
    for (const Valued& valued : kValued) {
        if (arg != valued.name) {
            continue;
        }
        if (!(options.*valued.field).empty()) {
            error = std::string(arg) + " is given twice";
            return StoreArgument::kBad;
        }
        if (i + 1 >= args.size() || args[i + 1].empty() || args[i + 1].starts_with("--")) {
            error = std::string(arg) + " needs " + valued.what;
            return StoreArgument::kBad;
        }
        options.*valued.field = std::string(args[++i]);
        options.anyGiven = true;
        return StoreArgument::kTaken;
    }
    return StoreArgument::kOther;
}

bool CheckStoreOptions(const StoreOptions& options, std::string& error) {
    if (options.anyGiven && !options.store) {
        error = "--name, --dut, --operator, --notes and --library go with --store";
        return false;
    }
    return true;
}

}  // namespace qm::app
