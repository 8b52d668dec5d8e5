#include "app/faces/ReadingsJson.h"

#include <string_view>

#include "engine/Calibration.h"
#include "generator/ImdSignal.h"

namespace qm::app {

namespace {
// Percentages down to a millionth of their value, in plain or exponent form.
constexpr int kPercentDigits = 6;
}  // namespace

JsonObject ImdReadingsJson(const engine::ImdReadings& imd) {
    JsonArray products;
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
    JsonArray harmonics;
    for (const double dbc : r.harmonicsDbc) {
        harmonics.Fixed(dbc, 3);
    }
    JsonObject out;
    out.Fixed("fundamental_hz", r.fundamentalHz, 4)
        .Fixed("fundamental_dbfs", r.fundamentalDbfs, 3)
        .Array("harmonics_dbc", harmonics)
        .Significant("thd_percent", r.thdPercent, kPercentDigits)
        .Fixed("noise_dbfs", r.noiseDbfs, 3)
        .Significant("thdn_percent", r.thdnPercent, kPercentDigits)
        .Fixed("thdn_db", r.thdnDb, 3)
        .Fixed("sinad_db", r.sinadDb, 3)
        .Fixed("snr_db", r.snrDb, 3)
        .Fixed("enob", r.enob, 3)
        .Bool("settled", r.settled)
        .Bool("multitone", r.multitone);
    if (engine::IsCalibrated(extras.fullScaleVrms)) {
        const engine::CalibratedLevel level =
            engine::CalibrateLevel(r.fundamentalDbfs, extras.fullScaleVrms, extras.loadOhms);
        out.Significant("fundamental_vrms", level.vrms, kPercentDigits)
            .Fixed("fundamental_dbv", level.dbv, 3)
            .Fixed("fundamental_dbu", level.dbu, 3);
        if (engine::IsCalibrated(extras.loadOhms)) {
            out.Significant("power_w", level.powerW, kPercentDigits);
        }
    }
    if (extras.imd != nullptr) {
        out.Object("imd", ImdReadingsJson(*extras.imd));
    }
    return out;
}

std::string ReadingsJson(std::int64_t block, bool locked, std::int32_t peakBin,
                         const engine::MeterControls& controls, std::string_view inputCaption,
                         std::string_view outputCaption, std::string_view format,
                         const engine::ChannelReadings* left, const engine::ChannelReadings* right,
                         const std::array<ChannelExtras, 2>& extras) {
    JsonArray thd;
    JsonArray db;
    for (int i = 0; i < engine::kOrders; ++i) {
        thd.String(controls.lbltestCaption(i));
        db.String(controls.lblDbCaption(i));
    }
    JsonObject out;
    out.Integer("block", block)
        .Bool("locked", locked)
        .Integer("peak_bin", peakBin)
        .String("frequency", controls.txtFreqText())
        .String("input", inputCaption)
        .String("output", outputCaption)
        .Array("thd", thd)
        .Array("db", db)
        .String("total", controls.lblThdCaption())
        .String("format", format);
    if (left != nullptr) {
        out.Object("left", ChannelReadingsJson(*left, extras[0]));
    }
    if (right != nullptr) {
        out.Object("right", ChannelReadingsJson(*right, extras[1]));
    }
    return out.Text();
}

}  // namespace qm::app
