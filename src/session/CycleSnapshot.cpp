/*
 * Copies the texts that the meter's controls show at the moment of the call into strings of their
 * own, so that later changes to the controls leave the captions as they were.
 */
#include "session/CycleSnapshot.h"

namespace qm::session {

CycleCaptions CaptionsOf(const engine::MeterControls& controls, std::string_view input,
                         std::string_view output) {
    CycleCaptions captions;
    captions.frequency = controls.txtFreqText();
    captions.input = input;
    captions.output = output;
    for (int i = 0; i < engine::kOrders; ++i) {
        captions.thd[static_cast<std::size_t>(i)] = controls.lbltestCaption(i);
        captions.db[static_cast<std::size_t>(i)] = controls.lblDbCaption(i);
    }
    captions.total = controls.lblThdCaption();
    return captions;
}

}  // namespace qm::session
