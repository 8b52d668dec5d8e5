// The generator page's current signal: its sliders, boxes, wave list and loop box, each edit
// forwarded to the session, and the checks of what is typed.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "app/controls/WindowControls.h"
#include "app/generatorpage/GeneratorPage.h"
#include "common/NumberText.h"
#include "settings/SettingValues.h"

namespace qm::app {

// Every slider value change runs the change handling; a change the user made (drag, click,
// keys, wheel) also runs the click/scroll handling and goes to the session.
void GeneratorPage::ConnectSignalControls() {
    // valueChanged also fires when the program calls setValue, so quiet_ is what separates the
    // page's own writes from a person's move. Without that test, a value the page sets to show
    // what plays would go back to the session as a new edit.
    connect(sldStartFreq_, &QSlider::valueChanged, this, [this](int v) {
        StartFreqChange(v);
        if (!quiet_) {
            StartFreqClick(v);
            ForwardEdit(session::SignalEdit::kStart);
        }
    });
    connect(sldEndFreq_, &QSlider::valueChanged, this, [this](int v) {
        EndFreqChange(v);
        if (!quiet_) {
            EndFreqClick(v);
            ForwardEdit(session::SignalEdit::kEnd);
        }
    });
    connect(sldSweepTime_, &QSlider::valueChanged, this, [this](int v) {
        SweepTimeChange(v);
        if (!quiet_) {
            SweepTimeClick(v);
            ForwardEdit(session::SignalEdit::kSweepTime);
        }
    });
    // Nothing runs here while quiet_ is set, because ShowLevel moves the slider quietly and writes
    // the level text itself.
    connect(sldLevel_, &QSlider::valueChanged, this, [this](int v) {
        if (!quiet_) {
            LevelScroll(v);
        }
    });
    connect(txtGenFreq_, &QLineEdit::textChanged, this, [this] { GenFreqTextChanged(); });
    connect(txtGenEndFreq_, &QLineEdit::textChanged, this, [this] { GenEndFreqTextChanged(); });
    connect(txtSweepTime_, &QLineEdit::textChanged, this, [this] { SweepTimeTextChanged(); });
    // editingFinished comes on Return or when the box loses focus. The refusal is copied and
    // cleared before it is shown, so if showing it takes the focus from a box, the nested call
    // finds nothing left to show.
    for (QLineEdit* box : {txtGenFreq_, txtGenEndFreq_, txtSweepTime_}) {
        connect(box, &QLineEdit::editingFinished, this, [this] {
            LimitEntries();
            if (typedRefusal_) {
                const session::GeneratorAnswer refused = *typedRefusal_;
                typedRefusal_.reset();
                ShowRefusal(refused);
                ShowPlayingSignal();
            }
        });
    }
    // activated comes only from a person's choice, not from setCurrentIndex, so no quiet_ test is
    // needed. The same holds for clicked on the loop box below.
    connect(cmbType_, &QComboBox::activated, this, [this](int index) {
        current_.waveType = static_cast<std::int16_t>(index);
        settings::WriteNumberText(*store_, settings::kToneType, index);
        ForwardEdit(session::SignalEdit::kType);
    });
    connect(chkLoop_, &QCheckBox::clicked, this, [this] {
        current_.looping = chkLoop_->isChecked();
        ForwardEdit(session::SignalEdit::kLoop);
    });
    connect(command1_, &QPushButton::clicked, this, &GeneratorPage::Command1Click);
    connect(chkMeterBins_, &QCheckBox::clicked, this, [this] { MeterBinsClick(); });
}

// The old flag is put back instead of false, so a call made inside another quiet section does not
// end it early. setValue limits the value to the slider's range and emits nothing when the value
// stays the same. Callers therefore read the slider back and run the click handling themselves.
void GeneratorPage::SetSliderQuietly(QSlider* slider, int value) {
    const bool was = quiet_;
    quiet_ = true;
    slider->setValue(value);
    quiet_ = was;
}

void GeneratorPage::SetTextQuietly(QLineEdit* box, int value) {
    const QString text = QString::number(value);
    if (box->text() == text) {
        return;
    }
    // A box that holds the same number in another spelling ("1000.0" while typing) keeps
    // the user's text; the limiting at the end of the edit tidies it.
    if (box->hasFocus() && IsNumeric(box->text()) && RoundHalfEven(NumericValue(box->text())) == value) {
        return;
    }
    const bool was = quiet_;
    quiet_ = true;
    box->setText(text);
    quiet_ = was;
}

// The step is in hertz per millisecond and is negative for a falling sweep: 2000 Hz to 1000 Hz in
// 1000 ms gives -1. A sweep time of zero leaves the old step, which avoids the division by zero.
void GeneratorPage::RecomputeSweepStep() {
    auto& r = current_;
    if (r.sweepTimeMs != 0) {
        r.sweepStep = (r.endFrequency - r.startFrequency) / r.sweepTimeMs;
    }
}

void GeneratorPage::StartFreqClick(int value) {
    SetTextQuietly(txtGenFreq_, value);
    current_.startFrequency = value;
    current_.frequency = value;
    ShowPlayedFrequency();
}

// Runs for quiet changes too, so current_ follows the slider whoever moved it. sweepFrequency goes
// back to the new start along with it, and a sweeping record needs a new step because the distance
// to the end has changed.
void GeneratorPage::StartFreqChange(int value) {
    SetTextQuietly(txtGenFreq_, value);
    ShowPlayedFrequency();
    auto& r = current_;
    r.startFrequency = value;
    r.sweepFrequency = value;
    if (r.sweeping) {
        RecomputeSweepStep();
    }
}

void GeneratorPage::EndFreqClick(int value) {
    SetTextQuietly(txtGenEndFreq_, value);
    current_.endFrequency = value;
}

void GeneratorPage::EndFreqChange(int value) {
    EndFreqClick(value);
    if (current_.sweeping) {
        RecomputeSweepStep();
    }
}

// A sweep time of zero means a fixed tone, so the end frequency has no effect and its slider and
// box are disabled.
void GeneratorPage::SweepTimeClick(int value) {
    SetTextQuietly(txtSweepTime_, value);
    current_.sweepTimeMs = value;
    sldEndFreq_->setEnabled(value != 0);
    txtGenEndFreq_->setEnabled(value != 0);
}

// SweepTimeClick has to come first: it stores the new sweepTimeMs that RecomputeSweepStep divides
// by.
void GeneratorPage::SweepTimeChange(int value) {
    SweepTimeClick(value);
    chkLoop_->setEnabled(value != 0);
    auto& r = current_;
    r.sweeping = value != 0;
    if (value != 0) {
        RecomputeSweepStep();
    }
}

// Text that is not a number yet, as in the middle of typing, leaves the slider at its last value.
// A number is rounded, limited by the slider and read back from it, so 1000.4 gives 1000, and
// 30000 becomes 22050 when the slider ends there.
void GeneratorPage::GenFreqTextChanged() {
    if (quiet_ || !IsNumeric(txtGenFreq_->text())) {
        return;
    }
    const auto value = static_cast<int>(RoundHalfEven(NumericValue(txtGenFreq_->text())));
    SetSliderQuietly(sldStartFreq_, value);
    StartFreqClick(sldStartFreq_->value());
    ForwardEdit(session::SignalEdit::kStart, true);
}

void GeneratorPage::GenEndFreqTextChanged() {
    if (quiet_ || !IsNumeric(txtGenEndFreq_->text())) {
        return;
    }
    const auto value = static_cast<int>(RoundHalfEven(NumericValue(txtGenEndFreq_->text())));
    SetSliderQuietly(sldEndFreq_, value);
    EndFreqClick(sldEndFreq_->value());
    ForwardEdit(session::SignalEdit::kEnd, true);
}

void GeneratorPage::SweepTimeTextChanged() {
    if (quiet_) {
        return;
    }
    // Unlike the frequency boxes, this one turns text that is not a number into 0, which makes the
    // signal a fixed tone. The text is set quietly so that this handler does not start again from
    // inside itself.
    if (!IsNumeric(txtSweepTime_->text())) {
        const bool was = quiet_;
        quiet_ = true;
        txtSweepTime_->setText("0");
        quiet_ = was;
    }
    const auto value = static_cast<int>(RoundHalfEven(NumericValue(txtSweepTime_->text())));
    SetSliderQuietly(sldSweepTime_, value);
    SweepTimeClick(sldSweepTime_->value());
    // A sweep time brings the end frequency into use, so the record and the end box take the end
    // slider's value again.
    EndFreqClick(sldEndFreq_->value());
    ForwardEdit(session::SignalEdit::kSweepTime, true);
}

measure::ToneRequest GeneratorPage::SignalOfControls() const {
    measure::ToneRequest tone;
    // currentIndex is -1 when nothing is chosen; the clamp makes that 0 and keeps the type within
    // 0 to 3.
    tone.waveType = static_cast<std::int16_t>(std::clamp(cmbType_->currentIndex(), 0, 3));
    tone.startHz = sldStartFreq_->value();
    tone.sweepMs = sldSweepTime_->value();
    // Without a sweep the end equals the start, whatever the disabled end slider still holds.
    tone.endHz = tone.sweepMs != 0 ? sldEndFreq_->value() : tone.startHz;
    tone.loop = chkLoop_->isChecked();
    return tone;
}

// The whole signal is sent each time, and `edit` tells the session which control changed. An
// accepted edit also drops a refusal kept from an earlier keystroke, so only the last state of the
// typing counts when the edit ends.
void GeneratorPage::ForwardEdit(session::SignalEdit edit, bool typing) {
    const session::GeneratorAnswer answer =
        session_.EditCurrentSignal(SignalOfControls(), edit, sampleRate_, session::InstrumentUser::kPerson);
    if (answer) {
        typedRefusal_.reset();
        return;
    }
    if (typing) {
        typedRefusal_ = answer;  // the person may be on the way to a number that plays
        return;
    }
    ShowRefusal(answer);
    ShowPlayingSignal();
}

// The frequency sliders, boxes and sweep time back to the first tone that plays.
void GeneratorPage::ShowPlayingSignal() {
    // With no current signal playing there is nothing to go back to, and the controls keep what
    // the person set.
    if (!session_.currentSignalPlays()) {
        return;
    }
    const measure::ToneRequest playing = session::ToneOf(generator_.tones[0]);
    // The sweep time goes first because it decides whether the end controls are enabled. Each
    // quiet set is followed by the click handling, since a slider that already holds the value
    // emits nothing and its box could keep the refused text.
    SetSliderQuietly(sldSweepTime_, playing.sweepMs);
    SweepTimeClick(sldSweepTime_->value());
    SetSliderQuietly(sldStartFreq_, static_cast<int>(RoundHalfEven(playing.startHz)));
    StartFreqClick(sldStartFreq_->value());
    // For a fixed tone the end slider is left alone, so the person's end frequency is still there
    // when a sweep time is set again.
    if (playing.sweepMs != 0) {
        SetSliderQuietly(sldEndFreq_, static_cast<int>(RoundHalfEven(playing.endHz)));
        EndFreqClick(sldEndFreq_->value());
    }
}

// The typed number is compared unrounded: with a slider that ends at 22050, "22050.4" has already
// set the slider to 22050 and is replaced by "22050" here. Text that is not a number stays for
// CheckEntries to report. The box is set quietly, so no edit goes to the session.
void GeneratorPage::LimitEntries() {
    const auto limit = [this](QLineEdit* box, QSlider* slider) {
        const QString text = box->text();
        if (!IsNumeric(text)) {
            return;
        }
        const double value = NumericValue(text);
        if (value < slider->minimum() || value > slider->maximum()) {
            const bool was = quiet_;
            quiet_ = true;
            box->setText(QString::number(slider->value()));
            quiet_ = was;
        }
    };
    limit(txtGenFreq_, sldStartFreq_);
    limit(txtGenEndFreq_, sldEndFreq_);
    limit(txtSweepTime_, sldSweepTime_);
}

// Limiting comes first, so numbers outside the slider ranges are replaced before the checks. The
// first box that fails gets the message and the focus, and the later ones are not looked at. The
// upper limit is half the sample rate, 22050 Hz at 44100.
bool GeneratorPage::CheckEntries() {
    LimitEntries();
    const int limitHz = sampleRate_ / 2;
    const std::string suffix = "\r\rValue has to be 20 to " + std::to_string(limitHz);
    const auto bad = [limitHz](QLineEdit* box) {
        if (!IsNumeric(box->text())) {
            return true;
        }
        const double value = NumericValue(box->text());
        return value > limitHz || value < 20;
    };
    if (bad(txtGenFreq_)) {
        messages_.Show("Invalid Start Frequency" + suffix, MessageIcon::kInformation);
        txtGenFreq_->setFocus();
        return false;
    }
    // The end frequency is checked only for a sweep, because its box is disabled and unused
    // otherwise.
    if (sldSweepTime_->value() > 0 && bad(txtGenEndFreq_)) {
        messages_.Show("Invalid End Frequency" + suffix, MessageIcon::kInformation);
        txtGenEndFreq_->setFocus();
        return false;
    }
    // Exactly 10000 ms still passes.
    if (!IsNumeric(txtSweepTime_->text()) || NumericValue(txtSweepTime_->text()) > 10000) {
        messages_.Show("Invalid Sweep Time", MessageIcon::kInformation);
        txtSweepTime_->setFocus();
        return false;
    }
    return true;
}

}  // namespace qm::app
