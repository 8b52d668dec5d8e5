#pragma once
// The sound card's levels in the main window's life: at start-up the system's mixer and
// endpoint levels are remembered and the program's stored levels applied; the level dialog
// of the system's path opens from the Setup menu; at shutdown the program's levels are
// stored and the system's given back, and the endpoint library closed. Window thread only.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "levels/EndpointLevels.h"
#include "levels/SoundControls.h"
#include "settings/SettingsStore.h"

namespace qm::audio {
class EndpointLibraryLoader;
}

namespace qm::app {

struct CardLevelsParts {
    mixer::MixerControl& inputMixer;   // InputMixer
    mixer::MixerControl& outputMixer;  // OutputMixer
    audio::EndpointLibraryLoader& endpointLibrary;
    settings::SettingsStore& store;
    std::int32_t osMajorVersion;
    QWidget* window;  // the level dialogs' parent
    std::function<std::string()> inputDescription;
    std::function<std::string()> outputDescription;
};

class CardLevels {
  public:
    explicit CardLevels(CardLevelsParts parts);
    ~CardLevels();
    CardLevels(const CardLevels&) = delete;
    CardLevels& operator=(const CardLevels&) = delete;

    // Start-up: the mixers' snapshots taken and the stored "SoundCard" and "OutSoundCard"
    // applied; on the endpoint path also the endpoint levels remembered and the stored
    // "VistaSoundCard" applied.
    void RememberAndApply();
    // The mixer-control references (or the speaker controls of the endpoint path).
    void SetUpSoundControls();
    // "&Sound Card Levels...": the level dialog of this system's path, not modal; an open one
    // comes to the front.
    void ShowLevelDialog();
    // Unloads an open level dialog.
    void UnloadLevelDialog();
    // Before the endpoint library closes mid-session: the program's levels taken (nothing
    // before start-up's RememberAndApply or after the shutdown's give-back).
    void HoldLevels();
    // After it opened again: the levels taken applied to the endpoints.
    void ApplyHeldLevels();
    // Shutdown: the program's levels stored, the system's given back, the library closed.
    // Each step goes on whatever the one before did; runs once. `devicesAnswer` false: the
    // devices are gone (the sound server stopped answering or ended, a device was lost), so the
    // endpoint levels are neither read (a failed read gives zeros) nor given back, and their
    // stored text stays as it is.
    void SaveAndGiveBack(bool devicesAnswer = true);

    bool levelDialogOpen() const { return controls_.levelDialogOpen; }
    QWidget* levelDialog() const { return dialog_; }

  private:
    const levels::EndpointLevels& Library();

    CardLevelsParts parts_;
    levels::SoundControls controls_;
    levels::EndpointLevels library_;
    QPointer<QWidget> dialog_;
    std::string inputMixerSnapshot_;
    std::string outputMixerSnapshot_;
    std::string endpointSnapshot_;
    levels::SetLevels setLevels_;  // what the program set through the library
    std::string heldLevels_;
    bool remembered_ = false;
    bool givenBack_ = false;
};

}  // namespace qm::app
