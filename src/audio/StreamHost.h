#pragma once
// What the audio streams need of the main window, the engine and the capture handler. The
// Qt main window implements it; tests use a plain implementation. Window thread only.

#include <array>
#include <cstdint>
#include <string>

#include "audio/SoundSystem.h"

namespace qm::audio {

// The captions of the main window's labels lblInput, lblOutput and lblSampleRate, and beside
// lblSampleRate "Hz, " and the streams' sample format ("Hz, 24-bit"), empty while stopped.
struct StreamCaptions {
    std::string input;
    std::string output;
    std::string sampleRate;
    std::string sampleFormat;
};

class StreamHost {
  public:
    virtual ~StreamHost() = default;

    // Writes the four captions into their labels.
    virtual void ShowStreamCaptions(const StreamCaptions& captions) = 0;
    // Maximum of the sliders sldStartFreq and sldEndFreq, Hz.
    virtual void SetFrequencySlidersMaximum(std::int32_t hz) = 0;
    virtual void SetWaitCursor(bool wait) = 0;
    // Lets pending window events run.
    virtual void DoEvents() = 0;

    // The engine's SetupFilter with the current sample rate, edges in Hz.
    virtual void SetupFilter(std::int32_t low, std::int32_t high) = 0;
    // The capture handler's play-ring restart (OutPtr 0, FirstPass, Pass 0).
    virtual void ResetPlayRing() = 0;
    // The buffers and notification handles the capture handler uses from now on; null
    // buffers before they are released. Not owned.
    virtual void UseBuffers(CaptureBuffer* dscb, PlayBuffer* dsb,
                            const std::array<EventHandle, 4>& handles) = 0;

    // Unloads the main window (its closing path runs) and ends the program.
    virtual void UnloadMainWindow() = 0;
    // The devices failed while running and nothing plays or records now: the window says so
    // and shows no device or level until new buffers are used.
    virtual void SoundStopped() {}
    // Around CreateDevices' close and reopen of the endpoint library (which gives the system's
    // levels back): the program's levels are taken before and applied again after.
    virtual void EndpointLibraryClosing() {}
    virtual void EndpointLibraryOpened() {}
    // Ends the process at once with `exitCode`, saving nothing. Does not return in the
    // program; tests record it.
    virtual void EndProcess(int exitCode) = 0;
};

}  // namespace qm::audio
