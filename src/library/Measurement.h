#pragma once
// One measurement as the library keeps it: what was measured, when, where and by whom, with
// what (its context) and what came out (its data, and a swept sine's impulse responses).

#include <QJsonObject>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qm::library {

enum class MeasurementKind {
    kFrequencySweep,  // a stepped frequency sweep
    kLevelSweep,      // a stepped level sweep (one sine or an intermodulation pair)
    kSweptSine,       // a swept-sine response with its impulse responses
    kPathCheck,       // the check of the sound path
    kReadings,        // a snapshot of the standard readings
    kPlanRun,         // a test plan's run: its steps and their limits
};

// The kind's name as stored and as the faces write it: "frequency-sweep", "level-sweep",
// "swept-sine", "path-check", "readings", "plan-run".
std::string_view KindName(MeasurementKind kind);
std::optional<MeasurementKind> ParseKind(std::string_view name);
// Every kind's name, in the order above, joined by ", " (for messages).
std::string KindNames();

// One impulse response of one channel: harmonic 1 is the linear response, 2 to 5 the harmonic
// ones. Samples as float32, dimensionless (the linear one's transform is the path's response, 1
// for a unit-gain path); `onsetSamples` samples of pre-ring stand before the onset.
struct ImpulseResponse {
    std::int32_t channel = 0;  // 0 left, 1 right
    std::int32_t harmonic = 1;
    std::int32_t sampleRate = 0;  // Hz
    std::int64_t onsetSamples = 0;
    std::vector<float> samples;
};

struct Measurement {
    std::int64_t id = 0;  // given by the library when stored
    MeasurementKind kind = MeasurementKind::kFrequencySweep;
    std::string createdUtc;  // ISO 8601 in UTC with milliseconds, "2027-01-04T08:40:00.123Z"
    std::string station;     // the host name of the station that measured
    std::string name;
    std::string notes;
    std::string dutSerial;  // the device under test's serial; empty: not given
    std::string operatorName;
    std::optional<bool> passed;            // where the measurement has limits (a plan run, a path check)
    std::optional<std::int64_t> parentId;  // a plan step's run
    // The devices, rate and format, calibration, generator settings, the built-in card's model
    // when it was used, and the program's version.
    QJsonObject context;
    // What was measured: "tables", each {"name", "columns", "rows"} (DataTable.h), and what
    // else the kind has (a path check's result, a plan step's values and limits).
    QJsonObject data;
    std::vector<ImpulseResponse> impulses;
};

// The library cannot be opened, read or written; what() says why in a line (never with a
// password in it).
class LibraryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The time now as the library writes it (UTC, milliseconds, "Z").
std::string UtcNowText();
// A date ("2027-01-04", midnight UTC) or an ISO 8601 date and time (with "Z" or an offset;
// without either it is UTC) as the library writes times; nothing when it is neither.
std::optional<std::string> UtcTextOf(std::string_view dateOrTime);

}  // namespace qm::library
