#include "mixer/AlsaMixer.h"

#include <alsa/asoundlib.h>

namespace qm::mixer {

struct AlsaMixer::Data {
    std::vector<int> cards;  // ALSA card numbers, read by DeviceCount
    int selectedCard = -1;
    std::string selectedName;
};

namespace {

std::vector<int> Cards() {
    std::vector<int> cards;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        cards.push_back(card);
    }
    return cards;
}

[[noreturn]] void NotAvailable(const char* operation) {
    throw MixerError(std::string("The ALSA mixer's ") + operation +
                     " is not available: only the device operations are implemented so far");
}

}  // namespace

AlsaMixer::AlsaMixer() : data_(std::make_unique<Data>()) {}
AlsaMixer::~AlsaMixer() = default;

std::int32_t AlsaMixer::DeviceCount() {
    data_->cards = Cards();
    return static_cast<std::int32_t>(data_->cards.size());
}

void AlsaMixer::SelectDevice(std::int32_t index) {
    if (data_->cards.empty()) {
        data_->cards = Cards();
    }
    if (index < 0 || index >= static_cast<std::int32_t>(data_->cards.size())) {
        throw MixerError("No mixer device " + std::to_string(index));
    }
    const int card = data_->cards[static_cast<std::size_t>(index)];
    // The card's mixer must open: a card without one is no mixer device.
    snd_mixer_t* mixer = nullptr;
    const std::string hw = "hw:" + std::to_string(card);
    int error = snd_mixer_open(&mixer, 0);
    if (error == 0) {
        error = snd_mixer_attach(mixer, hw.c_str());
        snd_mixer_close(mixer);
    }
    if (error < 0) {
        throw MixerError("The mixer of " + hw + " cannot be opened: " + snd_strerror(error));
    }
    char* name = nullptr;
    if (snd_card_get_name(card, &name) < 0 || name == nullptr) {
        throw MixerError("The name of " + hw + " cannot be read");
    }
    data_->selectedName = name;
    free(name);
    data_->selectedCard = card;
}

std::string AlsaMixer::DeviceName() {
    if (data_->selectedCard < 0) {
        throw MixerError("No mixer device is selected");
    }
    return data_->selectedName;
}

std::int32_t AlsaMixer::LineCount() {
    NotAvailable("line count");
}
void AlsaMixer::SelectLine(std::int32_t) {
    NotAvailable("line selection");
}
std::int32_t AlsaMixer::ControlCount() {
    NotAvailable("control count");
}
void AlsaMixer::SelectControl(std::int32_t) {
    NotAvailable("control selection");
}
void AlsaMixer::SelectByIndexes(const MixerIndexes&) {
    NotAvailable("selection by indexes");
}
std::string AlsaMixer::ControlName() {
    NotAvailable("control name");
}
MixerIndexes AlsaMixer::SearchByKind(MixerKind) {
    NotAvailable("search by kind");
}
std::int32_t AlsaMixer::GetValue(std::int32_t) {
    NotAvailable("value");
}
void AlsaMixer::SetValue(std::int32_t, std::int32_t) {
    NotAvailable("value");
}
void AlsaMixer::Apply() {
    NotAvailable("apply");
}
void AlsaMixer::SetRecordSource(std::int32_t) {
    NotAvailable("record source");
}
std::string AlsaMixer::TakeSnapshot() {
    NotAvailable("snapshot");
}
void AlsaMixer::ApplySnapshot(const std::string&) {
    NotAvailable("snapshot");
}

}  // namespace qm::mixer
