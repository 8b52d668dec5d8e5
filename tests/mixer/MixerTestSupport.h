#pragma once
// Finding controls of a mixer control by the kind of their destination, a part of their
// line's name and their kind, as the level dialogs find them.
#include <string>

#include "mixer/MixerControl.h"

namespace qm::mixer::test {

// Selects and returns the control; -1 fields when there is none.
inline MixerIndexes FindControl(MixerControl& mixer, MixerKind destination, const std::string& linePart,
                                MixerKind control) {
    if (mixer.SearchByKind(destination).destination < 0) {
        return {};
    }
    for (std::int32_t l = 0; l < mixer.LineCount(); ++l) {
        mixer.SelectLine(l);
        // The line's name begins its controls' names.
        if (mixer.SearchByKind(control).control >= 0 && mixer.ControlName().find(linePart) == 0) {
            return mixer.Selected();
        }
    }
    return {};
}

}  // namespace qm::mixer::test
