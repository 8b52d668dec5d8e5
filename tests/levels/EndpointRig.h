#pragma once
// The built libTarviVista.so, loaded by the program's loader from its folder, and its level
// accessors, opened on the built-in loopback card's endpoints (no sound server needed: the
// card is always there, with every kind of control).
#include <gtest/gtest.h>

#include <string>

#include "audio/EndpointLibraryLoader.h"
#include "common/DeviceGuid.h"
#include "levels/EndpointLevels.h"

namespace qm::levels::test {

class EndpointRig {
  public:
    EndpointRig() : library(TARVI_LIBRARY_FOLDER) {
        EXPECT_TRUE(library.Load()) << library.LoadError();
        levels = EndpointLevels(library.Handle());
    }
    ~EndpointRig() { library.CloseSoundCard(); }
    // The input opened as the microphone or as the line input.
    void Open(bool inputAsMic) {
        library.CloseSoundCard();
        const std::string output = DeviceGuid(kLoopbackOutputName);
        const std::string input = DeviceGuid(kLoopbackInputName);
        library.OpenSoundCard(output, inputAsMic ? input : "", inputAsMic ? "" : input);
    }
    audio::DlopenEndpointLibraryLoader library;
    EndpointLevels levels;
};

}  // namespace qm::levels::test
