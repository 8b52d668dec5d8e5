/*
 * Serves the store's options from one table, either whole or cut to its front part. The same
 * withDut choice decides which values are read and which options count as given, and the last
 * check turns down companions that came without --store.
 */
#include "app/faces/StoreOptions.h"

namespace qm::app {

namespace {

constexpr OptionRow Valued(std::string_view name, std::string_view needs) {
    return {.name = name, .kind = ValueKind::kText, .needs = needs, .dashes = false};
}

constexpr OptionRow kStoreOptions[] = {
    Flag("--store"),
    Valued("--name", "the measurement's name"),
    Valued("--notes", "the measurement's notes"),
    Valued("--library", "the library's address (postgresql://... or sqlite:PATH)"),
    Valued("--dut", "the serial of the device under test"),
    Valued("--operator", "the operator's name"),
};
// StoreOptionGroup cuts the table from the front, so --dut and --operator have to stay last. A new
// option placed before them raises this count, or it drops out of the shorter group.
constexpr std::size_t kWithoutDut = 4;  // the options before --dut

}  // namespace

std::span<const OptionRow> StoreOptionGroup(bool withDut) {
    return std::span<const OptionRow>(kStoreOptions).first(withDut ? std::size(kStoreOptions) : kWithoutDut);
}

StoreOptions StoreOptionsOf(const ParsedOptions& parsed, bool withDut) {
    StoreOptions options;
    options.store = parsed.Has("--store");
    options.name = std::string(parsed.Value("--name"));
    if (withDut) {
        options.dutSerial = std::string(parsed.Value("--dut"));
        options.operatorName = std::string(parsed.Value("--operator"));
    }
    options.notes = std::string(parsed.Value("--notes"));
    options.library = std::string(parsed.Value("--library"));
    options.anyGiven = parsed.AnyOf(StoreOptionGroup(withDut));
    return options;
}

bool CheckStoreOptions(const StoreOptions& options, std::string& error) {
    if (options.anyGiven && !options.store) {
        error = GoWith({"--name", "--dut", "--operator", "--notes", "--library"}, "--store");
        return false;
    }
    return true;
}

}  // namespace qm::app
