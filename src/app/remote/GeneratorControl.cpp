#include "app/remote/GeneratorControl.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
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
#include "generator/SignalMemory.h"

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
    QListWidget* memory = nullptr;
    QPushButton* addSignal = nullptr;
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
    c.memory = page.findChild<QListWidget*>("ToneList");
    c.addSignal = page.findChild<QPushButton*>("cmdGenAdd");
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
    return std::string(SampleFormatCaption(window.sampleFormat()));
}

bool PathCheckRuns(frmMain& window) {
    return window.captureHandler().blockListener() != &window.meterPage().standardReadings().feed();
}

bool ApplyGeneratorRequest(frmMain& window, const measure::GeneratorRequest& request, std::string& error) {
    if (window.sweepSession().running() || PathCheckRuns(window)) {
        error = "an automatic measurement plays through the generator now";
        return false;
    }
    const PageControls c = Controls(window);
    const double nyquist = window.sampleRate() / 2.0;
    if (request.tones) {
        for (std::size_t i = 0; i < request.tones->size(); ++i) {
            const measure::ToneRequest& tone = (*request.tones)[i];
            for (const auto& [field, hz] : {std::pair{"start", tone.startHz}, std::pair{"end", tone.endHz}}) {
                if (std::round(hz) < 1.0 || std::round(hz) > nyquist) {
                    error = "tones[" + std::to_string(i) + "]." + field + ": must lie from 1 to " +
                            std::to_string(static_cast<int>(nyquist)) + " Hz at " +
                            std::to_string(window.sampleRate()) + " Hz";
                    return false;
                }
            }
        }
        // More than one tone plays from the signal memory, as a person adds and starts them there.
        const int room = generator::kMemoryCapacity - c.memory->count();
        if (request.tones->size() > 1 && static_cast<int>(request.tones->size()) > room) {
            error = "tones: the signal memory has room for " + std::to_string(room) +
                    " more signals; remove some on the generator page";
            return false;
        }
    }
    // First, so that a tone started now starts on the bins (one playing already moves to them).
    if (request.meterBins) {
        window.generatorPage().SetMeterBins(*request.meterBins);
    }
    const bool wasPlaying = CurrentPlays(c) || MemoryPlays(c);
    const bool fromMemory = request.tones ? request.tones->size() > 1 : MemoryPlays(c);
    const bool play = request.running.value_or(wasPlaying);
    // A new signal starts from its beginning; a change of "running" alone stops or starts it.
    if (request.tones || play != wasPlaying) {
        if (MemoryPlays(c)) {
            c.startMemory->click();
        }
        if (CurrentPlays(c)) {
            c.startCurrent->click();
        }
    }
    if (request.tones && request.tones->size() == 1) {
        SetTone(c, request.tones->front());
    } else if (request.tones) {
        for (const measure::ToneRequest& tone : *request.tones) {
            SetTone(c, tone);
            c.addSignal->click();
        }
        c.memory->clearSelection();
        for (int row = c.memory->count() - static_cast<int>(request.tones->size()); row < c.memory->count();
             ++row) {
            c.memory->item(row)->setSelected(true);
        }
    }
    if (request.levelDb) {
        c.level->setValue(static_cast<int>(std::lround(*request.levelDb * 100.0)));
    }
    if (request.dither && c.dither != nullptr) {
        c.dither->setChecked(*request.dither);
    }
    if (play && !CurrentPlays(c) && !MemoryPlays(c)) {
        (fromMemory ? c.startMemory : c.startCurrent)->click();
    }
    return true;
}

JsonObject GeneratorState(frmMain& window) {
    const PageControls c = Controls(window);
    JsonArray tones;
    const auto addTone = [&tones](int type, double start, double end, int sweepMs, bool loop) {
        JsonObject tone;
        tone.String("type", measure::kWaveTypeNames[std::clamp(type, 0, 3)]);
        tone.Significant("start", start, 10);
        tone.Significant("end", sweepMs != 0 ? end : start, 10);
        tone.Integer("sweep_ms", sweepMs);
        tone.Bool("loop", loop);
        tones.Object(tone);
    };
    if (MemoryPlays(c)) {
        // The stored signals that play, as the generator holds them.
        const generator::ToneGenerator& generator = window.toneGenerator();
        for (std::int32_t i = 0; i < generator.toneCount; ++i) {
            const generator::ToneRecord& r = generator.tones[static_cast<std::size_t>(i)];
            addTone(r.waveType, r.startFrequency, r.endFrequency, r.sweepTimeMs, r.looping);
        }
    } else {
        addTone(c.type->currentIndex(), c.start->text().toDouble(), c.end->text().toDouble(),
                c.sweepTime->text().toInt(), c.loop->isChecked());
    }
    JsonObject state;
    state.Array("tones", tones);
    state.Fixed("level", c.level->value() / 100.0, 2);
    state.Bool("dither", c.dither != nullptr && c.dither->isChecked());
    state.Bool("meter_bins", window.generatorPage().meterBins());
    state.Bool("running", window.toneGenerator().generatorRunning);
    return state;
}

}  // namespace qm::app
