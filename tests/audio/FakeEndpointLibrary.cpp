// A stand-in libTarviVista.so for the audio-stream tests: it records the calls the program
// makes, in order, and FakeEndpointCalls returns them as text.
#include <string>

namespace {
std::string calls;
}

extern "C" {
__attribute__((visibility("default"))) int CloseSoundCard() {
    calls += "Close;";
    return 0;
}
__attribute__((visibility("default"))) int OpenSoundCard(const char* playback, const char* mic,
                                                         const char* line) {
    calls += std::string("Open(") + playback + "|" + mic + "|" + line + ");";
    return 0;
}
__attribute__((visibility("default"))) const char* FakeEndpointCalls() {
    return calls.c_str();
}
}
