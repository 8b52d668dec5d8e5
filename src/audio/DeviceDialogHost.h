#pragma once
// What the device dialog needs of the main window beyond the audio streams. The Qt main
// window implements it; tests use a plain implementation. Window thread only.

#include <cstdint>
#include <string>

namespace qm::audio {

class DeviceDialogHost {
  public:
    virtual ~DeviceDialogHost() = default;
    // The program-wide sample rate, Hz, chosen in the dialog.
    virtual void SetSampleRate(std::int32_t sampleRate) = 0;
    // The generator's state and the captions and clicks of its two start buttons (the
    // current-signal button Command1 and the memory button cmdStartMemory).
    virtual bool generatorRunning() = 0;
    virtual std::string Command1Caption() = 0;
    virtual void PressCommand1() = 0;
    virtual std::string cmdStartMemoryCaption() = 0;
    virtual void PressCmdStartMemory() = 0;
    // The level controls for the new devices.
    virtual void SetUpSoundControls() = 0;
    virtual void DoEvents() = 0;
    // Opens the help at a context.
    virtual void ShowHelp(int helpContext) = 0;
    // Unloads the main window (its closing path runs) and ends the program.
    virtual void UnloadMainWindow() = 0;
};

}  // namespace qm::audio
