/*
 * Sets up the caption strings with room to spare and guards the captions that are reached by
 * index: outside 0 to kOrders - 1 a read gives an empty view and a write is dropped.
 */
#include "engine/PlainMeterControls.h"

namespace qm::engine {

// The room is reserved before the text goes in; a copy of the string need not keep it, so the
// result should be moved into place.
std::string PlainMeterControls::Reserved(std::string_view initial) {
    std::string text;
    text.reserve(kReservedChars);
    text.assign(initial);
    return text;
}

PlainMeterControls::PlainMeterControls()
    : txtFreq_(Reserved("1000")),
      LblLevel_(Reserved("1")),
      lblDACLevel_(Reserved("100")),
      lblThd_(Reserved("0")) {
    for (int i = 0; i < kOrders; ++i) {
        lbltest_[static_cast<std::size_t>(i)] = Reserved("0");
        lblDb_[static_cast<std::size_t>(i)] = Reserved("0");
    }
}

// The view points into the stored string, so use it before the same caption is set again.
std::string_view PlainMeterControls::lbltestCaption(int index) const {
    return index >= 0 && index < kOrders ? std::string_view(lbltest_[static_cast<std::size_t>(index)])
                                         : std::string_view();
}

void PlainMeterControls::SetLbltestCaption(int index, std::string_view caption) {
    if (index >= 0 && index < kOrders) {
        lbltest_[static_cast<std::size_t>(index)].assign(caption);
    }
}

std::string_view PlainMeterControls::lblDbCaption(int index) const {
    return index >= 0 && index < kOrders ? std::string_view(lblDb_[static_cast<std::size_t>(index)])
                                         : std::string_view();
}

void PlainMeterControls::SetLblDbCaption(int index, std::string_view caption) {
    if (index >= 0 && index < kOrders) {
        lblDb_[static_cast<std::size_t>(index)].assign(caption);
    }
}

}  // namespace qm::engine
