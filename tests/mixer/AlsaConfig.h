#pragma once
// An ALSA configuration of the mixer tests' own: the control device "tarvi_mixer" is the
// endpoint library tests' control plugin with its common-codec set, its values in a state file
// that every handle shares; "tarvi_codec" is the plugin's default set. Raw reads the value an
// element holds on the card, through a control handle of its own.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qm::mixer::test {

class AlsaConfig : public ::testing::Environment {
  public:
    void SetUp() override {
        namespace fs = std::filesystem;
        dir = fs::path(::testing::TempDir()) / ("qm-mixer-alsa-" + std::to_string(getpid()));
        fs::create_directories(dir);
        state = dir / "mixer.state";
        const fs::path conf = dir / "asound.conf";
        std::ofstream out(conf);
        out << "ctl_type.tarvi_codec { lib \"" << TARVI_CODEC_PLUGIN << "\" }\n"
            << "ctl.tarvi_mixer { type tarvi_codec set \"mixer\" state \"" << state.string() << "\" }\n"
            << "ctl.tarvi_codec { type tarvi_codec state \"" << (dir / "codec.state").string() << "\" }\n";
        out.close();
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // Every test starts from the card's initial values.
    static void ResetCard() {
        std::error_code ignored;
        std::filesystem::remove(state, ignored);
    }
    static inline std::filesystem::path dir;
    static inline std::filesystem::path state;
};

inline long Raw(const char* element, unsigned channel = 0) {
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, "tarvi_mixer", 0) < 0) {
        return -1000;
    }
    snd_ctl_elem_info_t* info = nullptr;
    snd_ctl_elem_info_alloca(&info);
    snd_ctl_elem_info_set_interface(info, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_info_set_name(info, element);
    snd_ctl_elem_value_t* value = nullptr;
    snd_ctl_elem_value_alloca(&value);
    snd_ctl_elem_value_set_interface(value, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_value_set_name(value, element);
    long result = -1000;
    if (snd_ctl_elem_info(ctl, info) >= 0 && snd_ctl_elem_read(ctl, value) >= 0) {
        result = snd_ctl_elem_info_get_type(info) == SND_CTL_ELEM_TYPE_ENUMERATED
                     ? static_cast<long>(snd_ctl_elem_value_get_enumerated(value, channel))
                     : snd_ctl_elem_value_get_integer(value, channel);
    }
    snd_ctl_close(ctl);
    return result;
}

}  // namespace qm::mixer::test
