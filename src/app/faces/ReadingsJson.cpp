/*
 * Builds the readings line from the inside out. Both public overloads end in LineJson, which
 * writes the captions and conventions and then asks ChannelReadingsJson for each channel it was
 * given; that in turn nests ImdReadingsJson when the channel's extras point to a measured pair.
 * Optional parts travel as pointers down this path, and a null one leaves its key out instead of
 * writing an empty value. Nothing is kept between calls, so a line depends on its arguments alone.
 */
#include "app/faces/ReadingsJson.h"

#include <optional>
#include <string_view>

#include "engine/Calibration.h"
#include "engine/ReadingNames.h"
#include "generator/ImdSignal.h"

namespace qm::app {

namespace {
// Percentages down to a millionth of their value, in plain or exponent form.
constexpr int kPercentDigits = 6;
}  // namespace

// The kind decides which distortion keys appear: CCIF gives the d2 and d3 pairs, any other kind
// the single imd pair. A reader of the JSON should look at "kind" before it looks for them.
JsonObject ImdReadingsJson(const engine::ImdReadings& imd) {
    JsonArray products;
    // Only the first productCount entries are taken; at a count of 0 "products" is still written,
    // as an empty array.
    for (std::int32_t i = 0; i < imd.productCount; ++i) {
        const engine::ImdProduct& p = imd.products[static_cast<std::size_t>(i)];
        products.Object(JsonObject().Fixed("hz", p.hz, 4).Fixed("dbc", p.dbc, 3));
    }
    JsonObject out;
    out.String("kind", generator::ImdKindName(imd.kind))
        .Fixed("f1_hz", imd.f1Hz, 4)
        .Fixed("f2_hz", imd.f2Hz, 4);
    if (imd.kind == generator::ImdKind::kCcif) {
        out.Significant("d2_percent", imd.d2Percent, kPercentDigits)
            .Fixed("d2_db", imd.d2Db, 3)
            .Significant("d3_percent", imd.d3Percent, kPercentDigits)
            .Fixed("d3_db", imd.d3Db, 3);
    } else {
        out.Significant("imd_percent", imd.imdPercent, kPercentDigits).Fixed("imd_db", imd.imdDb, 3);
    }
    out.Array("products", products);
    return out;
}

JsonObject ChannelReadingsJson(const engine::ChannelReadings& r, const ChannelExtras& extras) {
    JsonObject out;
    // Every standard reading by its name in the one table, written as the table says.
    for (const engine::ReadingName& name : engine::StandardReadingNames()) {
        // The harmonics entry stands for a whole array, so it is written here and skips the
        // switch, which reads a single member through the entry's pointer.
        if (name.harmonics) {
            JsonArray harmonics;
            for (const double dbc : r.harmonicsDbc) {
                harmonics.Fixed(dbc, 3);
            }
            out.Array(name.json, harmonics);
            continue;
        }
        // `number` and `truth` are pointers to members of ChannelReadings, and `text` tells which
        // one is followed. There is no default: a new ReadingText value needs its own case, or its
        // readings drop out of the line without an error.
        switch (name.text) {
            case engine::ReadingText::kFixed3:
                out.Fixed(name.json, r.*name.number, 3);
                break;
            case engine::ReadingText::kFixed4:
                out.Fixed(name.json, r.*name.number, 4);
                break;
            case engine::ReadingText::kSignificant6:
                // Significant digits keep small percentages useful: 0.00123456 survives whole,
                // where three decimals would leave 0.001.
                out.Significant(name.json, r.*name.number, kPercentDigits);
                break;
            case engine::ReadingText::kTruth:
                out.Bool(name.json, r.*name.truth);
                break;
        }
    }
    if (engine::IsCalibrated(extras.fullScaleVrms)) {
        const engine::CalibratedLevel level =
            engine::CalibrateLevel(r.fundamentalDbfs, extras.fullScaleVrms, extras.loadOhms);
        out.Significant("fundamental_vrms", level.vrms, kPercentDigits)
            .Fixed("fundamental_dbv", level.dbv, 3)
            .Fixed("fundamental_dbu", level.dbu, 3);
        // The load goes through the same test as the full-scale voltage. It is nested because the
        // power comes from the calibrated level, so a load without a calibration writes nothing.
        if (engine::IsCalibrated(extras.loadOhms)) {
            out.Significant("power_w", level.powerW, kPercentDigits);
        }
    }
    if (extras.imd != nullptr) {
        out.Object("imd", ImdReadingsJson(*extras.imd));
    }
    return out;
}

namespace {

// The order of the calls below is the order of the keys in the line. `extras` goes by channel, [0]
// with `left` and [1] with `right`, and is not looked at for a channel whose readings are null.
std::string LineJson(std::int64_t block, bool locked, std::int32_t peakBin,
                     const session::CycleCaptions& captions, std::string_view format,
                     const LineConventions& conventions, const engine::ChannelReadings* left,
                     const engine::ChannelReadings* right, const std::array<ChannelExtras, 2>& extras,
                     const ReadingSpan* span) {
    JsonArray thd;
    JsonArray db;
    // One index walks both caption lists, so `captions.db` must hold at least as many entries as
    // `captions.thd`.
    for (std::size_t i = 0; i < captions.thd.size(); ++i) {
        thd.String(captions.thd[i]);
        db.String(captions.db[i]);
    }
    JsonObject out;
    out.Integer("block", block)
        .Bool("locked", locked)
        .Integer("peak_bin", peakBin)
        .String("frequency", captions.frequency)
        .String("input", captions.input)
        .String("output", captions.output)
        .Array("thd", thd)
        .Array("db", db)
        .String("total", captions.total)
        .String("format", format);
    // The band's edges as the readings used them: whole hertz but for 0.45 x 44100 Hz and the like.
    JsonArray band;
    // Low edge first, then high. Nine significant digits leave an edge below 100000 Hz at least
    // four decimals.
    band.Significant(conventions.band.lowHz, 9).Significant(conventions.band.highHz, 9);
    out.Array("bandwidth_hz", band)
        .String("weighting", engine::WeightingName(conventions.conventions.weighting))
        .String("thdn_reference", engine::ThdnReferenceName(conventions.conventions.thdnReference));
    if (left != nullptr) {
        out.Object("left", ChannelReadingsJson(*left, extras[0]));
    }
    if (right != nullptr) {
        out.Object("right", ChannelReadingsJson(*right, extras[1]));
    }
    if (span != nullptr) {
        out.Object("reading", JsonObject()
                                  .Integer("first_block", span->firstBlock)
                                  .Integer("last_block", span->lastBlock)
                                  .Fixed("monotonic_s", span->monotonicSeconds, 6)
                                  .Bool("settled", span->settled));
    }
    return out.Text();
}

}  // namespace

std::string ReadingsJson(std::int64_t block, bool locked, std::int32_t peakBin,
                         const engine::MeterControls& controls, std::string_view inputCaption,
                         std::string_view outputCaption, std::string_view format,
                         const LineConventions& conventions, const engine::ChannelReadings* left,
                         const engine::ChannelReadings* right, const std::array<ChannelExtras, 2>& extras,
                         const ReadingSpan* span) {
    // The captions are a temporary that lives until LineJson has returned its finished text.
    return LineJson(block, locked, peakBin, session::CaptionsOf(controls, inputCaption, outputCaption),
                    format, conventions, left, right, extras, span);
}

std::string ReadingsJson(const session::CycleSnapshot& cycle) {
    std::array<ChannelExtras, 2> extras{};
    for (std::size_t c = 0; c < 2; ++c) {
        const session::ChannelSnapshot& channel = cycle.channels[c];
        // Filled by position, in the order ChannelExtras declares its fields. `imd` points into
        // the snapshot itself, which outlives the call that uses it.
        extras[c] = {channel.fullScaleVrms, channel.loadOhms, channel.imd ? &*channel.imd : nullptr};
    }
    // A local copy in the line's own type; it has to stay in scope until LineJson returns, since a
    // pointer to it is passed.
    std::optional<ReadingSpan> span;
    if (cycle.span) {
        // Also by position: the two block numbers share a type, so swapping them would still
        // compile.
        span = ReadingSpan{cycle.span->firstBlock, cycle.span->lastBlock, cycle.span->monotonicSeconds,
                           cycle.span->settled};
    }
    // Without readings both pointers are null, and the extras filled above, intermodulation
    // included, stay out of the line too.
    const engine::ChannelReadings* left = cycle.withReadings ? &cycle.channels[0].readings : nullptr;
    const engine::ChannelReadings* right = cycle.withReadings ? &cycle.channels[1].readings : nullptr;
    return LineJson(cycle.block, cycle.locked, cycle.peakBin, cycle.captions, cycle.format,
                    {cycle.conventions, cycle.band}, left, right, extras, span ? &*span : nullptr);
}

}  // namespace qm::app
