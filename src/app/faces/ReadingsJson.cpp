#include "app/faces/ReadingsJson.h"

#include <string_view>

namespace qm::app {

JsonObject ChannelReadingsJson(const engine::ChannelReadings& r) {
    JsonArray harmonics;
    for (const double dbc : r.harmonicsDbc) {
        harmonics.Fixed(dbc, 3);
    }
    // Percentages down to a millionth of their value, in plain or exponent form.
    constexpr int kPercentDigits = 6;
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
        .Bool("settled", r.settled);
    return out;
}

std::string ReadingsJson(std::int64_t block, bool locked, std::int32_t peakBin,
                         const engine::MeterControls& controls, std::string_view inputCaption,
                         std::string_view outputCaption, std::string_view format,
                         const engine::ChannelReadings* left, const engine::ChannelReadings* right) {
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
        out.Object("left", ChannelReadingsJson(*left));
    }
    if (right != nullptr) {
        out.Object("right", ChannelReadingsJson(*right));
    }
    return out.Text();
}

}  // namespace qm::app
