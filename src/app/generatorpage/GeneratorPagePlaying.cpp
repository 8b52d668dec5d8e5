// The generator page's buttons and what shows that something plays: Start Current, the
// two-tone test, the lamps, the level with the play buffer's volume and "On the Meter's Bins".
// Each button is a request to the session; the captions follow what the session plays.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "app/controls/LampWidget.h"
#include "app/controls/WindowControls.h"
#include "app/generatorpage/GeneratorPage.h"
#include "common/NumberText.h"
#include "engine/MeterControls.h"
#include "measure/SweepPlan.h"
#include "settings/SettingValues.h"

namespace qm::app {

namespace {

// A refused frequency as the page's own checks name it, with the session's reason.
std::string RefusalText(const session::GeneratorAnswer& answer) {
    std::string problem = answer.problem;
    if (!problem.empty()) {
        problem[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(problem[0])));
    }
    if (answer.field.ends_with(".start")) {
        return "Invalid Start Frequency\r\r" + problem;
    }
    if (answer.field.ends_with(".end")) {
        return "Invalid End Frequency\r\r" + problem;
    }
    return answer.field.empty() ? problem : answer.error();
}

}  // namespace

void GeneratorPage::ShowRefusal(const session::GeneratorAnswer& answer) {
    messages_.Show(RefusalText(answer), MessageIcon::kInformation);
}

void GeneratorPage::RequestStop(bool quiet) {
    measure::GeneratorRequest request;
    request.running = false;
    if (const session::GeneratorAnswer answer =
            session_.Apply(request, sampleRate_, session::InstrumentUser::kPerson);
        !answer) {
        if (!quiet) {
            ShowRefusal(answer);
        }
        return;
    }
    StopWhatPlays();  // also what showed playing while the generator was stopped from elsewhere
}

void GeneratorPage::CmdStartImdClick() {
    if (cmdStartImd_->text().startsWith("Sto")) {
        RequestStop();
        return;
    }
    const auto kind = static_cast<generator::ImdKind>(cmbImdPreset_->currentData().toInt());
    if (const session::GeneratorAnswer answer = session_.PlayTwoTone(
            generator::ImdTonesFor(kind, sampleRate_), sampleRate_, session::InstrumentUser::kPerson);
        !answer) {
        ShowRefusal(answer);
    }
}

void GeneratorPage::ShowImdStopped() {
    ShowIdle();
    cmdStartImd_->setText("Start Two-Tone");
    SetCurrentSignalEnabled(true);
    // The current signal's rule holds again: no end frequency without a sweep time.
    sldEndFreq_->setEnabled(sldSweepTime_->value() != 0);
    txtGenEndFreq_->setEnabled(sldSweepTime_->value() != 0);
    memory_->setEnabled(true);
    cmbImdPreset_->setEnabled(true);
    if (links_.imdPlaying) {
        links_.imdPlaying(nullptr);
    }
}

void GeneratorPage::Command1Click() {
    if (command1_->text().startsWith("Sto")) {
        RequestStop();
    } else {
        StartCurrent();
    }
}

void GeneratorPage::StartCurrent() {
    if (!CheckEntries()) {
        return;
    }
    SetSliderQuietly(sldStartFreq_, static_cast<int>(RoundHalfEven(NumericValue(txtGenFreq_->text()))));
    CurrentSignalFromControls();
    if (const session::GeneratorAnswer answer =
            session_.PlayCurrentSignal(SignalOfControls(), sampleRate_, session::InstrumentUser::kPerson);
        !answer) {
        ShowRefusal(answer);
    }
}

void GeneratorPage::ShowCurrentStopped() {
    ShowIdle();
    command1_->setText("Start Current");
    memory_->SetCurrentSignalPlaying(false);
}

void GeneratorPage::StopWhatPlays() {
    if (cancelButton_ == command1_) {
        ShowCurrentStopped();
    } else if (cancelButton_ == cmdStartImd_) {
        ShowImdStopped();
    } else if (cancelButton_ != nullptr) {
        ShowIdle();
        memory_->ShowStopped();
    }
}

// --- Lamps and level -------------------------------------------------------------------------

void GeneratorPage::SetGenRunningColor(std::uint32_t rgb) {
    picGenRunning_->SetColor(rgb);
    links_.showGenOn(rgb);
}

void GeneratorPage::ShowStarted(QPushButton* cancel) {
    cmdStartImd_->setEnabled(cancel == cmdStartImd_);
    SetGenRunningColor(engine::kLampGreen);
    SetPlayVolume();
    cancelButton_ = cancel;
}

void GeneratorPage::ShowIdle() {
    cmdStartImd_->setEnabled(true);
    SetGenRunningColor(engine::kLampRed);
    cancelButton_ = nullptr;
}

void GeneratorPage::PressCancelButton() {
    if (cancelButton_ != nullptr && cancelButton_->isEnabled()) {
        cancelButton_->click();
    }
}

void GeneratorPage::SetPlayVolume() {
    if (dsb_ != nullptr && dsb_->SetVolume(sldLevel_->value()) == audio::kOk) {
        playVolume_ = sldLevel_->value();
    }
}

void GeneratorPage::RestorePlayVolume() {
    if (dsb_ != nullptr) {
        dsb_->SetVolume(playVolume_);
    }
}

// The person moved the level: a request; refused, the slider shows the session's level again.
void GeneratorPage::LevelScroll(int value) {
    measure::GeneratorRequest request;
    request.levelDb = value / 100.0;
    if (const session::GeneratorAnswer answer =
            session_.Apply(request, sampleRate_, session::InstrumentUser::kPerson);
        !answer) {
        ShowRefusal(answer);
        ShowLevel(session_.levelCentiDb());
    }
}

void GeneratorPage::ShowLevelText(std::int32_t centiDb) {
    lblGenLevel_->setText(Q(FormatTwoDecimals(centiDb / 100.0)) + " dB");
    lblGenLevelDbfs_->setText(Q(FormatTwoDecimals(centiDb / 100.0 + measure::kMaxToneDbfs)) + " dBFS");
}

void GeneratorPage::ShowLevel(std::int32_t centiDb) {
    SetSliderQuietly(sldLevel_, centiDb);
    ShowLevelText(centiDb);
    if (store_ != nullptr) {
        settings::WriteNumberText(*store_, settings::kLevel, centiDb);
    }
    // A refused volume leaves the level as it was.
    if (dsb_ != nullptr && dsb_->SetVolume(centiDb) == audio::kOk) {
        playVolume_ = centiDb;
    }
}

// --- On the Meter's Bins ---------------------------------------------------------------------

void GeneratorPage::SetMeterBins(bool on) {
    if (chkMeterBins_->isChecked() != on) {
        chkMeterBins_->setChecked(on);
        MeterBinsClick();
    }
}

void GeneratorPage::MeterBinsClick() {
    measure::GeneratorRequest request;
    request.meterBins = chkMeterBins_->isChecked();
    if (const session::GeneratorAnswer answer =
            session_.Apply(request, sampleRate_, session::InstrumentUser::kPerson);
        !answer) {
        ShowRefusal(answer);
        chkMeterBins_->setChecked(session_.meterBins());
    }
}

// The session has moved the fixed tones that play; the box, the store and the meter page follow.
void GeneratorPage::ShowMeterBins(bool on) {
    chkMeterBins_->setChecked(on);
    if (store_ != nullptr) {
        settings::WriteSetting(*store_, settings::kMeterBins, on ? "1" : "0");
    }
    ShowPlayedFrequency();
    if (meterBinsChanged_) {
        meterBinsChanged_(on);
    }
}

// Beside the check box: what the start frequency plays at while it is on.
void GeneratorPage::ShowPlayedFrequency() {
    if (lblMeterBinsHz_ == nullptr) {
        return;
    }
    if (!session_.meterBins()) {
        lblMeterBinsHz_->clear();
        return;
    }
    const double hz = session_.PlayedFrequency(sldStartFreq_->value(), false);
    lblMeterBinsHz_->setText("plays " + QString::number(hz, 'f', 4) + " Hz");
}

}  // namespace qm::app
