#include "app/remote/GeneratorControl.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <cmath>

#include "app/generatorpage/GeneratorPage.h"
#include "app/meter/MeterPage.h"
#include "app/meter/StandardReadingsFrame.h"
#include "app/sweep/MeasurementSweepSession.h"
#include "app/window/MainWindow.h"
#include "audio/SoundSystem.h"
#include "common/JsonWriter.h"

namespace qm::app {

namespace {

struct PageControls {
    QComboBox* type = nullptr;
    QLineEdit* start = nullptr;
    QLineEdit* end = nullptr;
    QLineEdit* sweepTime = nullptr;
    QCheckBox* loop = nullptr;
    QSlider* level = nullptr;
    QPushButton* startCurrent = nullptr;
    QPushButton* startMemory = nullptr;
    QAction* dither = nullptr;
};

PageControls Controls(frmMain& window) {
    GeneratorPage& page = window.generatorPage();
    PageControls c;
    c.type = page.findChild<QComboBox*>("cmbType");
    c.start = page.findChild<QLineEdit*>("txtGenFreq");
    c.end = page.findChild<QLineEdit*>("txtGenEndFreq");
    c.sweepTime = page.findChild<QLineEdit*>("txtSweepTime");
    c.loop = page.findChild<QCheckBox*>("chkLoop");
    c.level = page.findChild<QSlider*>("sldLevel");
    c.startCurrent = page.command1();
    c.startMemory = page.cmdStartMemory();
    c.dither = window.findChild<QAction*>("mnuDither");
    return c;
}

bool CurrentPlays(const PageControls& c) {
    return c.startCurrent->text().startsWith("Sto");
}
bool MemoryPlays(const PageControls& c) {
    return c.startMemory->text().startsWith("Sto");
}

// Types a number into a box and leaves it, as a person does.
void Type(QLineEdit* box, double value) {
    box->setText(QString::number(value, 'g', 10));
    emit box->editingFinished();
}

void SetTone(const PageControls& c, const measure::ToneRequest& tone) {
    c.type->setCurrentIndex(tone.waveType);
    emit c.type->activated(tone.waveType);
    // The sweep time first: it enables the end frequency's box.
    Type(c.sweepTime, tone.sweepMs);
    Type(c.start, tone.startHz);
    if (tone.sweepMs != 0) {
        Type(c.end, tone.endHz);
    }
    if (c.loop->isChecked() != tone.loop) {
        c.loop->click();
    }
}

}  // namespace

std::string DeviceCaption(frmMain& window, const char* labelName) {
    const auto* label = window.findChild<QLabel*>(labelName);
    return label != nullptr ? label->text().toStdString() : std::string();
}

std::string StreamFormatText(frmMain& window) {
    const audio::WaveFormat format = audio::StereoPcm16(window.sampleRate());
    return std::to_string(format.bitsPerSample) + "-bit integer, " + std::to_string(format.channels) +
           " channels";
}

bool PathCheckRuns(frmMain& window) {
    return window.captureHandler().blockListener() != &window.meterPage().standardReadings().feed();
}

bool ApplyGeneratorRequest(frmMain& window, const measure::GeneratorRequest& request, std::string& error) {
    if (window.sweepSession().running() || PathCheckRuns(window)) {
        error = "an automatic measurement plays through the generator now";
        return false;
    }
    const double nyquist = window.sampleRate() / 2.0;
    if (request.tones) {
        if (request.tones->size() > 1) {
            error = "tones: the generator page's current signal plays one tone";
            return false;
        }
        const measure::ToneRequest& tone = request.tones->front();
        for (const auto& [field, hz] : {std::pair{"start", tone.startHz}, std::pair{"end", tone.endHz}}) {
            if (std::round(hz) < 1.0 || std::round(hz) > nyquist) {
                error = std::string("tones[0].") + field + ": must lie from 1 to " +
                        std::to_string(static_cast<int>(nyquist)) + " Hz at " +
                        std::to_string(window.sampleRate()) + " Hz";
                return false;
            }
        }
    }
    const PageControls c = Controls(window);
    const bool wasPlaying = CurrentPlays(c);
    const bool play = request.running.value_or(wasPlaying || (MemoryPlays(c) && !request.tones));
    if (MemoryPlays(c) && (request.tones || request.running)) {
        c.startMemory->click();  // stops the memory
    }
    if (request.tones) {
        if (CurrentPlays(c)) {
            c.startCurrent->click();  // a new signal starts from its beginning
        }
        SetTone(c, request.tones->front());
    }
    if (request.levelDb) {
        c.level->setValue(static_cast<int>(std::lround(*request.levelDb * 100.0)));
    }
    if (request.dither && c.dither != nullptr) {
        c.dither->setChecked(*request.dither);
    }
    if (play != CurrentPlays(c) && !MemoryPlays(c)) {
        c.startCurrent->click();
    }
    return true;
}

JsonObject GeneratorState(frmMain& window) {
    const PageControls c = Controls(window);
    const int type = std::clamp(c.type->currentIndex(), 0, 3);
    const double start = c.start->text().toDouble();
    JsonObject tone;
    tone.String("type", measure::kWaveTypeNames[type]);
    tone.Significant("start", start, 10);
    tone.Significant("end", c.sweepTime->text().toInt() != 0 ? c.end->text().toDouble() : start, 10);
    tone.Integer("sweep_ms", c.sweepTime->text().toInt());
    tone.Bool("loop", c.loop->isChecked());
    JsonObject state;
    state.Array("tones", JsonArray().Object(tone));
    state.Fixed("level", c.level->value() / 100.0, 2);
    state.Bool("dither", c.dither != nullptr && c.dither->isChecked());
    state.Bool("running", window.toneGenerator().generatorRunning);
    return state;
}

}  // namespace qm::app
