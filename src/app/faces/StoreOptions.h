#pragma once
// The options with which a measuring face keeps its measurement in the library:
//   --store [--name NAME] [--dut SERIAL] [--operator NAME] [--notes TEXT] [--library ADDRESS]
// on --sweep-frequency, --sweep-level, --check-path and --run-plan. Plain C++.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace qm::app {

struct StoreOptions {
    bool store = false;
    std::string name;
    std::string dutSerial;
    std::string operatorName;
    std::string notes;
    std::string library;    // --library; empty: the setting Library/Address, else the user's file
    bool anyGiven = false;  // one of the options above was given
};

enum class StoreArgument {
    kOther,  // not one of the store's options
    kTaken,  // read (and its value, args[i] now at the value)
    kBad,    // one of them without its value; `error` says so
};

// Reads the store's option at args[i] and its value.
StoreArgument ReadStoreArgument(std::span<const std::string_view> args, std::size_t& i, StoreOptions& options,
                                std::string& error);

// After the arguments: --name, --dut, --operator, --notes and --library go with --store.
bool CheckStoreOptions(const StoreOptions& options, std::string& error);

}  // namespace qm::app
