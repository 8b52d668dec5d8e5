/*
 * Builds a three-row grid of sliders, loads each one from the library and from then on sends every
 * move straight back to it. Loading and moving share Moved, which writes the slider's whole-dB
 * value to the library and shows it in the row's value label. The constructor's order matters:
 * widgets, then the range, then the levels, then the signal connections. Nothing is held back for
 * closing, so the Close button has no values to apply.
 */
#include "levels/frmVistaTone.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "common/NumberText.h"

namespace qm::levels {
namespace {

QSlider* ToneSlider(QWidget* parent, const char* name, const char* tip) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(name);
    slider->setToolTip(tip);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setMinimumWidth(220);
    return slider;
}

QLabel* Label(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

}  // namespace

frmVistaTone::frmVistaTone(const EndpointLevels& library, QWidget* parent)
    : QDialog(parent), library_(library) {
    setObjectName("frmVistaTone");
    setWindowTitle("Tone Controls");
    sldBass = ToneSlider(this, "sldBass", " Adjust Bass Response ");
    sldMid = ToneSlider(this, "sldMid", " Adjust Midrange Response ");
    sldTreble = ToneSlider(this, "sldTreble", " Adjust Treble Response ");
    lblBass = Label(this, "lblBass", "Bass : ");
    lblMid = Label(this, "lblMid", "Mid Range : ");
    lblTreble = Label(this, "lblTreble", "Treble : ");
    lblBassValue = Label(this, "lblBassValue", "");
    lblMidValue = Label(this, "lblMidValue", "");
    lblTrebleValue = Label(this, "lblTrebleValue", "");
    cmdClose = new QPushButton("Close", this);
    cmdClose->setObjectName("cmdClose");

    auto* grid = new QGridLayout(this);
    // These three arrays run in parallel: index 0 is bass, 1 midrange, 2 treble. The load loop
    // below picks its getter by the same index, so a reordering has to change all of them
    // together.
    QSlider* const all[] = {sldBass, sldMid, sldTreble};
    QLabel* const captions[] = {lblBass, lblMid, lblTreble};
    QLabel* const values[] = {lblBassValue, lblMidValue, lblTrebleValue};
    for (int row = 0; row < 3; ++row) {
        grid->addWidget(captions[row], row, 0);
        grid->addWidget(all[row], row, 1);
        grid->addWidget(values[row], row, 2);
        // Reserves room for a long text so that the column keeps its width while a slider moves
        // between, say, "0 dB" and "-10 dB".
        values[row]->setMinimumWidth(values[row]->fontMetrics().horizontalAdvance("-12 dB  "));
    }
    grid->addWidget(cmdClose, 3, 2);

    // Load: the range, then each level with its move handling.
    EqRange range;
    library_.GetEQRange(range);
    // Has to come before setValue: a QSlider starts with the range 0 to 99 and clamps to it, so a
    // level of -6 dB would load as 0.
    for (QSlider* slider : {sldBass, sldMid, sldTreble}) {
        slider->setRange(static_cast<int>(RoundHalfEven(range.minDb)),
                         static_cast<int>(RoundHalfEven(range.maxDb)));
    }
    for (int i = 0; i < 3; ++i) {
        std::int32_t status = 0;
        const double db = i == 0   ? library_.GetBass(status)
                          : i == 1 ? library_.GetMidRange(status)
                                   : library_.GetTreble(status);
        all[i]->setValue(static_cast<int>(RoundHalfEven(db)));
        // Called by hand because no signal is connected yet, and because setValue emits nothing
        // when the value stays the same: a level of 0 dB would leave the label blank.
        Moved(all[i]);
        if (status != 0) {
            all[i]->setEnabled(false);
            captions[i]->setEnabled(false);
            values[i]->setEnabled(false);
        }
    }
    // Connected after loading, otherwise a setValue that changes the slider would run Moved a
    // second time.
    for (QSlider* slider : all) {
        connect(slider, &QSlider::valueChanged, this, [this, slider] { Moved(slider); });
    }
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);
}

void frmVistaTone::Moved(QSlider* slider) {
    std::int32_t status = 0;
    const double db = slider->value();
    // Treble is the fallback: a slider that is neither bass nor midrange ends in the last branch,
    // which keeps this label.
    QLabel* label = lblTrebleValue;
    if (slider == sldBass) {
        library_.SetBass(db, status);
        label = lblBassValue;
    } else if (slider == sldMid) {
        library_.SetMidRange(db, status);
        label = lblMidValue;
    } else {
        library_.SetTreble(db, status);
    }
    label->setText(QString::number(slider->value()) + " dB");
}

}  // namespace qm::levels
