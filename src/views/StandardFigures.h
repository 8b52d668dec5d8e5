#pragma once
// The standard readings of one channel as the readings table shows them, in the units of the
// JSON keys of the same names (fundamental_hz, fundamental_dbfs, thd_percent, thdn_percent,
// thdn_db, sinad_db, snr_db, enob, noise_dbfs). NaN where a reading has no value (no tone).

#include <limits>

namespace qm::views {

struct StandardFigures {
    static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    double fundamentalHz = kNone;
    double fundamentalDbfs = kNone;  // dB re a sine whose peak is full scale
    double thdPercent = kNone;
    double thdnPercent = kNone;
    double thdnDb = kNone;
    double sinadDb = kNone;
    double snrDb = kNone;
    double enob = kNone;  // bits
    double noiseDbfs = kNone;
    bool settled = true;  // the cycle's blocks kept their level
    // Another tone plays beside the fundamental: the readings that would count it as noise
    // (THD+N, SINAD, SNR, ENOB, the noise) read one tone and are not shown.
    bool multitone = false;
};

}  // namespace qm::views
