// The sound-path check's verdict: one sentence for a person from the findings, the first
// fault that makes readings wrong named first.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "engine/PathCheck.h"

namespace qm::engine {
namespace {

// "%.*f" in the C locale: the verdict is part of the findings' JSON, the same in every locale.
std::string FormatFixed(double value, int decimals) {
    // That leaves room for a sign, the point and up to 89 decimals.
    char text[400];  // the fixed form of the largest double has 309 digits
    // Turns a negative zero into a plain one, so that it does not print as "-0".
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value == 0.0 ? 0.0 : value,
                                         std::chars_format::fixed, decimals);
    // to_chars writes no terminator, so `end` sets the length; a failed conversion gives an empty
    // string.
    return std::string(text, ec == std::errc() ? end : text);
}

}  // namespace

// The order of the tests is the order of precedence: the first that applies returns and hides the
// rest, so a mono path that also resamples is reported as mono only. A `deviceRate` of 0 or below
// counts as not known.
std::string PathVerdict(const PathFindings& f, std::int32_t deviceRate) {
    using Status = PathFindings::Status;
    // Must come before the status: a run that ended on dropouts holds fresh findings with only
    // this flag and the rate set, which would otherwise read as no signal.
    if (f.droppedOut) {
        return "The sound stream kept dropping out (frames of the capture or the playback were lost): the "
               "path could not be checked.";
    }
    if (f.status == Status::kNoSignal) {
        return "Nothing of the played sequence came back: connect the output to the input (a cable or a "
               "monitor "
               "source) and check the levels.";
    }
    if (f.status == Status::kIncomplete) {
        return "The sequence came back only in part: the capture ended too early.";
    }
    if (f.bitExact) {
        return "The path is bit-exact: readings measure the device alone.";
    }
    if (f.channels == "swapped") {
        return "The left and right channels come back swapped: each channel's readings belong to the other.";
    }
    if (f.channels == "mono") {
        return "Both channels come back as the same mix of left and right: the path is mono, and per-channel "
               "readings do not measure the channels apart.";
    }
    if (f.channels == "one-sided") {
        return "Only one side of the path carries the signal: the other channel's readings measure nothing.";
    }
    if (f.channels == "mixed") {
        return "The path mixes the channels partly into each other: per-channel readings are not the "
               "device's.";
    }
    // One inverted channel is enough; the sentence does not say which.
    if (f.polarity[0] < 0 || f.polarity[1] < 0) {
        return "The path inverts the polarity of a channel: levels and distortion still read right, phase "
               "does not.";
    }
    if (f.truncatedToBits > 0) {
        // A k-bit path's own floor: the rounding noise of a full-scale sine, 6.02 k + 1.76 dB.
        const std::string bits = std::to_string(f.truncatedToBits);
        const std::string of = f.format == SampleFormat::kFloat32 ? " of the float stream's 24 bits"
                                                                  : " of the stream's 24 bits";
        // For 16 bits: 6.02 * 16 + 1.76 = 98.08, printed as -98 dB.
        return "The path carries only " + bits + of + ": readings below the " + bits + "-bit floor (about " +
               FormatFixed(-(6.02 * f.truncatedToBits + 1.76), 0) + " dB) measure the path, not the device.";
    }
    // The worse of the two channels, the one nearer to 0 dB: -92 and -80 give -80. NaN marks a
    // channel without a figure and is sorted out first, because std::max does not handle it
    // reliably; with both NaN, the floor is NaN too.
    const double floor = std::isnan(f.residualDb[0])   ? f.residualDb[1]
                         : std::isnan(f.residualDb[1]) ? f.residualDb[0]
                                                       : std::max(f.residualDb[0], f.residualDb[1]);
    // Brings its own colon and full stop, so it takes the place of the "." that ends a sentence
    // without a figure.
    const std::string below =
        std::isnan(floor) ? std::string()
                          : ": distortion below about " + FormatFixed(floor, 0) + " dB is not the device's.";
    if (f.resampled) {
        // Differing rates are named before drift, as they already explain the resampling. With
        // equal or unknown rates the drift is looked at next, in either direction.
        if (deviceRate > 0 && deviceRate != f.sampleRate) {
            return "The sound server resamples from " + std::to_string(deviceRate) + " Hz" +
                   (below.empty() ? "." : below);
        }
        if (std::abs(f.driftPpm) > PathFindings::kDriftLimitPpm) {
            return "The capture's clock drifts by " + FormatFixed(f.driftPpm, 1) +
                   " ppm against the output's" + (below.empty() ? "." : below);
        }
        return "The path does not keep the samples in step (a resampler or a filter)" +
               (below.empty() ? "." : below);
    }
    for (int p = 0; p < 2; ++p) {
        // Only the first channel over the limit is named. From 0.01 dB on, the two decimals
        // printed cannot read 0.00.
        if (!std::isnan(f.gainDb[p]) && std::abs(f.gainDb[p]) >= 0.01) {
            return "The path changes the level by " + FormatFixed(f.gainDb[p], 2) +
                   " dB (a volume below 100 % or a gain in the path); the samples stay in step, but not "
                   "bit-exact.";
        }
    }
    // What is left once no test above applied. The floor is worded here as the level of the added
    // noise, and left out when neither channel has one.
    return "The samples come back in step but not bit-exact: the loop adds noise or distortion" +
           (below.empty() ? std::string(".") : " at about " + FormatFixed(floor, 0) + " dB re the signal.");
}

}  // namespace qm::engine
