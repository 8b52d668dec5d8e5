/*
 * Puts the program's sound levels in place of the system's and later hands the system's back.
 * RememberAndApply reads the system's levels before it applies the stored ones, and
 * SaveAndGiveBack reads and stores the program's before it restores the remembered ones. Both
 * mixers take part on every system version, the endpoint levels from major version 6 on.
 * HoldLevels and ApplyHeldLevels carry the program's levels over a closing and reopening of the
 * endpoint library.
 */
#include "app/window/CardLevels.h"

#include "audio/EndpointLibraryLoader.h"
#include "levels/VistaSound.h"
#include "levels/frmSound.h"
#include "levels/frmSoundVista.h"
#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"

namespace qm::app {
namespace {

// A mixer's snapshot; empty when it has no device (no card matched, or none at all).
std::string Snapshot(mixer::MixerControl& m) {
    try {
        return m.TakeSnapshot();
    } catch (const mixer::MixerError&) {
        return "";
    }
}

void Apply(mixer::MixerControl& m, const std::string& snapshot) {
    // An empty text, as Snapshot gives for a mixer without a device, leaves the mixer as it is.
    if (snapshot.empty()) {
        return;
    }
    try {
        m.ApplySnapshot(snapshot);
    } catch (const mixer::MixerError&) {
        // No device to give the levels to.
    }
}

}  // namespace

// controls_ is built from parts_, as the parameter is moved from by then; parts_ must stay
// declared before controls_.
CardLevels::CardLevels(CardLevelsParts parts)
    : parts_(std::move(parts)), controls_(parts_.inputMixer, parts_.outputMixer, parts_.osMajorVersion) {}

// Levels are not given back here; that takes a call of SaveAndGiveBack before.
CardLevels::~CardLevels() {
    UnloadLevelDialog();
}

// The accessors of the library as loaded now: the streams load it when they open the devices.
const levels::EndpointLevels& CardLevels::Library() {
    // A loader of another type gives a null handle. The new wrapper needs the recorder attached
    // again, while setLevels_ itself outlives the wrappers.
    auto* loaded = dynamic_cast<audio::DlopenEndpointLibraryLoader*>(&parts_.endpointLibrary);
    library_ = levels::EndpointLevels(loaded != nullptr ? loaded->Handle() : nullptr);
    library_.RecordSetsIn(&setLevels_);
    return library_;
}

void CardLevels::RememberAndApply() {
    settings::SettingsStore& store = parts_.store;
    inputMixerSnapshot_ = Snapshot(parts_.inputMixer);
    Apply(parts_.inputMixer, settings::ReadSetting(store, settings::kSoundCard));
    outputMixerSnapshot_ = Snapshot(parts_.outputMixer);
    Apply(parts_.outputMixer, settings::ReadSetting(store, settings::kOutSoundCard));
    if (parts_.osMajorVersion >= 6) {
        endpointSnapshot_ = levels::ReadEndpointLevels(Library());
        const std::string stored = settings::ReadSetting(store, settings::kVistaSoundCard);
        if (!stored.empty()) {
            levels::ApplyEndpointLevels(Library(), stored);
        }
    }
    // Until this is set, HoldLevels and SaveAndGiveBack do nothing, so snapshots not yet taken are
    // not used.
    remembered_ = true;
}

void CardLevels::SetUpSoundControls() {
    controls_.SetUpSoundControls();
}

void CardLevels::ShowLevelDialog() {
    if (dialog_ != nullptr) {
        dialog_->raise();
        dialog_->activateWindow();
        return;
    }
    levels::LevelDialogParts parts{controls_, Library(), parts_.store, parts_.inputDescription,
                                   parts_.outputDescription};
    if (parts_.osMajorVersion < 6) {
        dialog_ = new levels::frmSound(std::move(parts), parts_.window);
    } else {
        dialog_ = new levels::frmSoundVista(std::move(parts), parts_.window);
    }
    dialog_->show();
}

void CardLevels::UnloadLevelDialog() {
    if (dialog_ != nullptr) {
        dialog_->close();  // deletes itself: its closing saves its position
        // If close() has deleted the dialog already, the QPointer is null and this does nothing.
        delete dialog_.data();
    }
}

void CardLevels::HoldLevels() {
    if (remembered_ && !givenBack_ && parts_.osMajorVersion >= 6) {
        heldLevels_ = levels::ReadProgramLevels(Library(), setLevels_);
    }
}

void CardLevels::ApplyHeldLevels() {
    if (!heldLevels_.empty()) {
        levels::ApplyEndpointLevels(Library(), heldLevels_);
        heldLevels_.clear();
    }
}

void CardLevels::SaveAndGiveBack(bool devicesAnswer) {
    if (givenBack_ || !remembered_) {
        return;
    }
    // Set before the work, so that a second call returns at once.
    givenBack_ = true;
    settings::SettingsStore& store = parts_.store;
    UnloadLevelDialog();
    if (parts_.osMajorVersion >= 6 && devicesAnswer) {
        settings::WriteSetting(store, settings::kVistaSoundCard,
                               levels::ReadProgramLevels(Library(), setLevels_));
        levels::ApplyEndpointLevels(Library(), endpointSnapshot_);
        parts_.endpointLibrary.CloseSoundCard();
    }
    // Both mixers are read before either gets its old levels back. An empty snapshot leaves the
    // stored text alone.
    const std::string outputNow = Snapshot(parts_.outputMixer);
    const std::string inputNow = Snapshot(parts_.inputMixer);
    if (!outputNow.empty()) {
        settings::WriteSetting(store, settings::kOutSoundCard, outputNow);
    }
    if (!inputNow.empty()) {
        settings::WriteSetting(store, settings::kSoundCard, inputNow);
    }
    Apply(parts_.outputMixer, outputMixerSnapshot_);
    Apply(parts_.inputMixer, inputMixerSnapshot_);
}

}  // namespace qm::app
