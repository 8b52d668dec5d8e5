#pragma once
// The options with which a measuring face keeps its measurement in the library:
//   --store [--name NAME] [--dut SERIAL] [--operator NAME] [--notes TEXT] [--library ADDRESS]
// on --sweep-frequency, --sweep-level, --check-path and --run-plan. Plain C++.

#include <span>
#include <string>

#include "common/OptionParser.h"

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

// The store's options, --store first. `withDut`: with --dut and --operator (--run-plan takes
// them as options of its own).
std::span<const OptionRow> StoreOptionGroup(bool withDut = true);

// The store's options given among `parsed` (`withDut` as for StoreOptionGroup).
StoreOptions StoreOptionsOf(const ParsedOptions& parsed, bool withDut = true);

// After the arguments: --name, --dut, --operator, --notes and --library go with --store.
bool CheckStoreOptions(const StoreOptions& options, std::string& error);

}  // namespace qm::app
