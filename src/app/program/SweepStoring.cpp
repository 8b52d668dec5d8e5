/*
 * Builds a library measurement from a finished sweep and can store it. The sweep's options become
 * a JSON description of the generator, which goes with the window's context into a new
 * measurement; the CSV tables and any impulse responses are then added to it. Whether a swept-sine
 * response is present steers the method, the kind and the impulse part. StoreSweepFromWindow does
 * both steps with one LibraryStoring, so that making and storing follow the same options.
 */
#include "app/program/SweepStoring.h"

#include <algorithm>

#include "app/window/MainWindow.h"
#include "library/DataTable.h"

namespace qm::app {

library::Measurement SweepMeasurement(const LibraryStoring& storing, frmMain& window,
                                      const SweepToStore& sweep) {
    const SweepOptions& options = sweep.options;
    const measure::SweptSineResponse* response = sweep.response;
    const bool frequency = options.kind == SweepKind::kFrequency;
    // What the generator played: the sweep's settings as they were asked for.
    QJsonObject generator;
    if (frequency) {
        // The method is told by the result, not by an option: a response object exists only for a
        // swept sine, and a null pointer means the sweep was stepped.
        generator.insert(QStringLiteral("method"),
                         response != nullptr ? QStringLiteral("swept") : QStringLiteral("stepped"));
        generator.insert(QStringLiteral("from_hz"), options.frequency.fromHz);
        // An end frequency the user gave is recorded as it is. The default end is lowered to the
        // top of the band at the window's sample rate when it lies above it, so the record does
        // not name a range that this rate cannot cover.
        generator.insert(QStringLiteral("to_hz"),
                         options.frequencyToGiven
                             ? options.frequency.toHz
                             : std::min(options.frequency.toHz, measure::BandTopHz(window.sampleRate())));
        generator.insert(QStringLiteral("level_dbfs"), options.frequency.levelDbfs);
        if (response != nullptr) {
            generator.insert(QStringLiteral("seconds"), options.sweptSeconds);
            generator.insert(QStringLiteral("latency_frames"),
                             static_cast<qint64>(response->latencyFrames()));
        } else {
            generator.insert(QStringLiteral("points_per_octave"), options.frequency.pointsPerOctave);
        }
    } else {
        generator.insert(QStringLiteral("frequency_hz"), options.level.frequencyHz);
        generator.insert(QStringLiteral("from_dbfs"), options.level.fromDbfs);
        generator.insert(QStringLiteral("to_dbfs"), options.level.toDbfs);
        generator.insert(QStringLiteral("step_db"), options.level.stepDb);
        // The key is present only for a sweep with an intermodulation signal; a reader must take
        // its absence as a plain tone.
        if (options.imd) {
            const std::string_view imd = generator::ImdKindName(*options.imd);
            generator.insert(QStringLiteral("imd"),
                             QString::fromLatin1(imd.data(), static_cast<qsizetype>(imd.size())));
        }
    }
    QJsonObject extra;
    extra.insert(QStringLiteral("generator"), generator);
    // The response is tested first because a swept sine is also of the frequency kind; the other
    // way round it would be filed as a stepped frequency sweep.
    const library::MeasurementKind kind = response != nullptr ? library::MeasurementKind::kSweptSine
                                          : frequency         ? library::MeasurementKind::kFrequencySweep
                                                              : library::MeasurementKind::kLevelSweep;
    // The generator's description has to be complete by now, as it is handed over here inside
    // `extra`.
    library::Measurement m = storing.Make(kind, window, extra);
    for (const auto& [name, csv] : sweep.tables) {
        if (name == "response" && !frequency) {
            continue;  // a level sweep's gain is at one frequency: no response
        }
        library::AddTable(m.data, library::TableFromCsv(name, csv));
    }
    if (response != nullptr) {
        for (std::int32_t channel = 0; channel < 2; ++channel) {
            // Counts from 1 up to and including the highest harmonic. Number 1 is the linear
            // response, which has calls of its own for its samples and its lead; from 2 on the
            // harmonic's number is passed along.
            for (std::int32_t harmonic = 1; harmonic <= measure::kSweptHighestHarmonic; ++harmonic) {
                const std::vector<double>& samples = harmonic == 1
                                                         ? response->LinearImpulse(channel)
                                                         : response->HarmonicImpulse(channel, harmonic);
                // An empty response leaves no entry, so the list can have gaps: an entry is known
                // by its channel and harmonic, not by its position.
                if (samples.empty()) {
                    continue;
                }
                library::ImpulseResponse ir;
                ir.channel = channel;
                ir.harmonic = harmonic;
                ir.sampleRate = window.sampleRate();
                ir.onsetSamples =
                    harmonic == 1 ? response->linearPreSamples() : response->HarmonicPreSamples(harmonic);
                // The samples are copied, so the measurement does not depend on the response
                // object staying alive.
                ir.samples.assign(samples.begin(), samples.end());
                m.impulses.push_back(std::move(ir));
            }
        }
    }
    return m;
}

std::string StoreSweepFromWindow(frmMain& window, const settings::SettingsStore* store,
                                 const SweepToStore& sweep) {
    // Works on a copy, since the sweep is const. Storing is switched on here because the request
    // comes from the window, and the sweep's own options need not have asked for it.
    StoreOptions options = sweep.options.store;
    options.store = true;
    LibraryStoring storing(options, store);
    return storing.StoreQuietly(SweepMeasurement(storing, window, sweep));
}

}  // namespace qm::app
