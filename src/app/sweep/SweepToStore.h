#pragma once
// A completed sweep on its way into the library: the settings it ran with, its CSV tables
// and, after a swept sine, its impulse responses. The program makes the library's
// measurement of it with the window's context (devices, rate, calibration), for the
// command line's --store and for the sweep windows' "Store in Library" alike.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/sweep/SweepOptions.h"
#include "measure/SweptSineRun.h"

namespace qm::app {

struct SweepToStore {
    // The kind, method and settings of the run; `options.store` names and describes it.
    SweepOptions options;
    // Named CSV tables in order ("sweep", "response"); a level sweep's response is left out.
    std::vector<std::pair<std::string, std::string>> tables;
    const measure::SweptSineResponse* response = nullptr;  // a swept sine's; null after a stepped sweep
};

// Stores a sweep; an empty text once stored, else the library's error.
using SweepStorer = std::function<std::string(const SweepToStore& sweep)>;

}  // namespace qm::app
