/*
 * Builds the main window with its meter and generator pages and joins the widgets to the engine,
 * the tone records, the settings store and the sound streams. Readings written during a block go
 * into cached texts and numbers first, and a single-shot timer later copies them to the widgets.
 * Edits of the current signal pass through slider and text handlers that keep slider, box and
 * tones[0] in step, while quiet_ marks changes made by program. Form_Load has to run before the
 * handlers that use the store; closing stores the state once, then releases the streams.
 */
#include "app/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/AboutBox.h"
#include "app/HelpPages.h"
#include "app/LampWidget.h"
#include "app/ReadingsJson.h"
#include "app/ShellCommands.h"
#include "app/Version.h"
#include "audio/SoundSystem.h"
#include "audio/frmDevices.h"
#include "common/NumberText.h"
#include "errorlog/ErrorLog.h"
#include "generator/SignalMemory.h"
#include "settings/SettingValues.h"
#include "settings/WindowPlacement.h"

namespace qm::app {

namespace {

constexpr std::uint32_t kGreen = 0x00FF00;  // colour 10 of the 16-colour palette
constexpr std::uint32_t kRed = 0xFF0000;    // colour 12
constexpr int kFrequencyRefreshMs = 250;    // the automatic frequency's readout
constexpr int kDisplayRefreshMs = 100;      // readings reach the widgets at most 10 times a second

// Index i names harmonic i + 2, as the fundamental has no column of its own. lbltest_ and lblDb_
// are filled with the same index.
constexpr std::array<const char*, 8> kOrderNames = {"2nd", "3rd", "4th", "5th", "6th", "7th", "8th", "9th"};

// The length is passed along because a string_view need not end in a null character.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string S(const QString& text) {
    return text.toStdString();
}

// A text box holds a number when the whole text, blanks aside, is one number.
bool IsNumeric(const QString& text) {
    bool ok = false;
    text.trimmed().toDouble(&ok);
    return ok;
}

// Gives 0 when the text is no number, so a caller that must tell a real 0 from a bad text asks
// IsNumeric first.
double NumericValue(const QString& text) {
    return text.trimmed().toDouble();
}

// Makes the sunken readout used for the THD, order and decibel values. The caller sets the cached
// text of its Caption to the same "0", so that SetCaption's comparison is right from the first
// reading on.
QLabel* ReadingLabel(const QString& objectName, const QString& tip) {
    auto* label = new QLabel("0");
    label->setObjectName(objectName);
    // Plain text spares QLabel the test for rich text on every new reading.
    label->setTextFormat(Qt::PlainText);
    label->setToolTip(tip);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    // A fixed size: a new reading repaints the label alone and never lays the window out
    // again.
    label->setFixedSize(label->fontMetrics().horizontalAdvance("-105.2000") + 12,
                        label->fontMetrics().height() + 6);
    // Without this the Window colour chosen below would not be painted, because a child label
    // otherwise lets its parent's background show through.
    label->setAutoFillBackground(true);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, QColor(0xF4, 0xF8, 0xF0));
    label->setPalette(p);
    QFont f = label->font();
    f.setStyleHint(QFont::Monospace);
    f.setFamily("monospace");
    label->setFont(f);
    return label;
}

// All steps are in slider units. The level slider counts hundredths of a decibel, so its tick
// interval of 200 puts a mark every 2 dB.
QSlider* Slider(const QString& objectName, int minimum, int maximum, int small, int large, int tick) {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(objectName);
    slider->setRange(minimum, maximum);
    slider->setSingleStep(small);
    slider->setPageStep(large);
    slider->setTickInterval(tick);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setMinimumWidth(260);
    return slider;
}

// The box has no validator: any text can be typed, and the text handlers, LimitEntries and
// CheckEntries decide what is accepted. The first text is set before a signal is connected, so it
// triggers no handler.
QLineEdit* Box(const QString& objectName, const QString& text) {
    auto* box = new QLineEdit(text);
    box->setObjectName(objectName);
    box->setAlignment(Qt::AlignRight);
    // Room for six digits, so that 24000 and 10000 show whole with the cursor beside them.
    const int width = box->fontMetrics().horizontalAdvance("0000000") + 16;
    // A fixed size: a new text repaints the box alone and never lays the window out again.
    box->setFixedSize(width, box->sizeHint().height());
    return box;
}

}  // namespace

// Builds widgets and connections only. The store may still be null at this point, so nothing is
// read from it before Form_Load.
frmMain::frmMain(const MainWindowServices& services, QWidget* parent)
    : QMainWindow(parent), services_(services) {
    setObjectName("frmMain");
    setWindowTitle(Q(kApplicationTitle) + " & Function Generator");

    displayTimer_ = new QTimer(this);
    // Single-shot, so nothing wakes up while no reading changes. The first change starts it, and
    // one shot then covers all changes made in the meantime.
    displayTimer_->setSingleShot(true);
    displayTimer_->setInterval(kDisplayRefreshMs);
    connect(displayTimer_, &QTimer::timeout, this, &frmMain::RefreshDisplay);

    hiTimer1_ = new QTimer(this);
    hiTimer1_->setObjectName("HiTimer1");
    // Precise timing asks for millisecond accuracy, yet a tick can still come late. Each tick
    // therefore hands over the elapsed time instead of counting as one millisecond.
    hiTimer1_->setTimerType(Qt::PreciseTimer);
    hiTimer1_->setInterval(1);
    // This clock is the common time base of the sweep: the tick handler and SetSweepTimerEnabled
    // both read it, and a different clock in either place would break the elapsed time.
    monotonic_.start();
    connect(hiTimer1_, &QTimer::timeout, this, [this] { sweepClock_.Advance(monotonic_.elapsed()); });
    captureHandler_.SetOsMajorVersion(services_.osMajorVersion);

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    tabStrip1_ = new QTabWidget;
    tabStrip1_->setObjectName("TabStrip1");
    // The order of the pages fixes their numbers: 0 is the meter, which TabChanged relies on for
    // Print and Form_Load uses when the stored tab is out of range.
    tabStrip1_->addTab(BuildMeterPage(), "Quillon Meter");
    tabStrip1_->addTab(BuildGeneratorPage(), "Function Generator");
    layout->addWidget(tabStrip1_);

    // Device labels and the Exit button sit below both pages.
    auto* bottom = new QHBoxLayout;
    auto deviceLabel = [](const QString& name) {
        auto* label = new QLabel;
        label->setObjectName(name);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    lblInput_ = deviceLabel("lblInput");
    lblOutput_ = deviceLabel("lblOutput");
    lblSampleRate_ = deviceLabel("lblSampleRate");
    auto* devices = new QGridLayout;
    devices->addWidget(new QLabel("Input:"), 0, 0);
    devices->addWidget(lblInput_, 0, 1);
    devices->addWidget(new QLabel("Output:"), 1, 0);
    devices->addWidget(lblOutput_, 1, 1);
    devices->addWidget(new QLabel("Sample Rate:"), 0, 2);
    devices->addWidget(lblSampleRate_, 0, 3);
    devices->setColumnStretch(1, 1);
    bottom->addLayout(devices, 1);
    cmdExit_ = new QPushButton("E&xit");
    cmdExit_->setObjectName("cmdExit");
    // close() leads to closeEvent, which stores the settings; ending the program directly from
    // here would lose them.
    connect(cmdExit_, &QPushButton::clicked, this, [this] { close(); });
    bottom->addWidget(cmdExit_, 0, Qt::AlignBottom);
    layout->addLayout(bottom);
    setCentralWidget(central);

    // BuildMenus needs cmdExit_, which its Exit item clicks. It also has to run before the tab
    // signal is connected, because TabChanged uses mnuPrint_.
    BuildMenus();
    connect(tabStrip1_, &QTabWidget::currentChanged, this, &frmMain::TabChanged);

    // Esc presses whichever button is the cancel button at the moment.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        // The pointer is null while nothing plays, and Esc then does nothing. During play it is
        // the button that now reads "Stop", so the click ends the signal.
        if (cancelButton_ != nullptr && cancelButton_->isEnabled()) {
            cancelButton_->click();
        }
    });
}

frmMain::~frmMain() = default;

void frmMain::BuildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("mnuFile");
    // The print report is a later addition to this menu; until then the item is shown
    // disabled and the tab rule keeps it so.
    mnuPrint_ = file->addAction("Print");
    mnuPrint_->setObjectName("mnuPrint");
    mnuPrint_->setEnabled(false);
    // The handler is looked up at the moment of the click, so SetPrintHandler can install it after
    // the menu has been built.
    connect(mnuPrint_, &QAction::triggered, this, [this] {
        if (printHandler_) {
            printHandler_();
        }
    });
    file->addSeparator()->setObjectName("mnusep10");
    mnuExit_ = file->addAction("E&xit");
    mnuExit_->setObjectName("mnuExit");
    // The item goes through the button, so a disabled Exit button would disarm the menu item too.
    connect(mnuExit_, &QAction::triggered, cmdExit_, &QPushButton::click);

    QMenu* setup = menuBar()->addMenu("&Setup");
    setup->setObjectName("mnuSetup");
    mnuSelectCard_ = setup->addAction("Select Sound Cards...");
    mnuSelectCard_->setObjectName("mnuSelectCard");
    connect(mnuSelectCard_, &QAction::triggered, this, &frmMain::SelectSoundCards);
    QMenu* mixer = setup->addMenu("Windows Mixer");
    mixer->setObjectName("mnuWindowMixer");
    mnuPlayControl_ = mixer->addAction("Output (Play Control)...");
    mnuPlayControl_->setObjectName("mnuPlayControl");
    connect(mnuPlayControl_, &QAction::triggered, this, [this] { StartMixer(true); });
    mnuInputControl_ = mixer->addAction("Input (Record Control)...");
    mnuInputControl_->setObjectName("mnuInputControl");
    connect(mnuInputControl_, &QAction::triggered, this, [this] { StartMixer(false); });

    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("mnuTopAbout");
    // A doubled ampersand is shown as one; a single ampersand marks the next letter as the access
    // key.
    QAction* contents = help->addAction("&Contents && Index...");
    contents->setObjectName("mnuHelpContents");
    connect(contents, &QAction::triggered, this, [this] { ShowHelp(kHelpContents); });
    help->addSeparator()->setObjectName("mnusep");
    QAction* check = help->addAction("Check Updates...");
    check->setObjectName("mnuCheckVersion");
    connect(check, &QAction::triggered, this, &frmMain::CheckUpdates);
    QAction* email = help->addAction("Email Tarvi Software...");
    email->setObjectName("mnuemail");
    connect(email, &QAction::triggered, this, &frmMain::EmailTarvi);
    help->addSeparator()->setObjectName("mnusep1");
    QAction* about = help->addAction("&About...");
    about->setObjectName("mnuAbout");
    connect(about, &QAction::triggered, this, &frmMain::ShowAbout);
}

// Builds the readouts as pairs of a label and a cached text. Both halves must start with the same
// value, or the first write of that value would be taken for a change, or a real change missed.
QWidget* frmMain::BuildMeterPage() {
    auto* page = new QWidget;
    page->setObjectName("meterPage");
    auto* grid = new QGridLayout(page);

    // Setup Frequency.
    auto* setupFrame = new QGroupBox("Setup Frequency");
    setupFrame->setObjectName("frameSetupFrequency");
    auto* setup = new QGridLayout(setupFrame);
    txtFreq_ = Box("txtFreq", "1000");
    // The box got its text before the signal below was connected, so the cached copy has to be set
    // by hand.
    txtFreqText_ = "1000";
    // RefreshDisplay writes this box under quiet_. Without the test its readout would come back
    // here as though the user had typed it.
    connect(txtFreq_, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!quiet_) {
            txtFreqText_ = S(t);  // the user's text is the expected frequency at once
        }
    });
    chkAuto_ = new QCheckBox("Auto");
    chkAuto_->setObjectName("chkAuto");
    chkBaseline_ = new QCheckBox("Apply Baseline");
    chkBaseline_->setObjectName("chkBaseline");
    cmdBaseline_ = new QPushButton("Set Baseline");
    cmdBaseline_->setObjectName("cmdBaseline");
    // The option handlers exist once the store is open (start-up step 6).
    connect(chkAuto_, &QCheckBox::clicked, this, [this] {
        if (meterOptions_) {
            meterOptions_->OnChkAutoClick();
        }
    });
    // The signal is clicked, not toggled: SetChkBaselineChecked and SetChkAutoChecked change the
    // boxes by program, and setChecked does not send clicked, so the option handlers are not
    // called again.
    connect(chkBaseline_, &QCheckBox::clicked, this, [this] {
        if (meterOptions_) {
            meterOptions_->OnChkBaselineClick();
        }
    });
    connect(cmdBaseline_, &QPushButton::clicked, this, [this] {
        if (meterOptions_) {
            meterOptions_->OnCmdBaselineClick();
        }
    });
    setup->addWidget(new QLabel("Frequency in Hz:"), 0, 0);
    setup->addWidget(txtFreq_, 0, 1);
    setup->addWidget(chkAuto_, 0, 2);
    setup->addWidget(chkBaseline_, 1, 0, 1, 2);
    setup->addWidget(cmdBaseline_, 1, 2);
    grid->addWidget(setupFrame, 0, 0);

    // THD %.
    auto* thdFrame = new QGroupBox("THD %");
    thdFrame->setObjectName("frameThd");
    auto* thdLayout = new QVBoxLayout(thdFrame);
    lblThd_.label = ReadingLabel("lblThd", "Total harmonic distortion in percent");
    lblThd_.text = "0";
    QFont big = lblThd_.label->font();
    big.setPointSizeF(big.pointSizeF() * 2.2);
    big.setBold(true);
    lblThd_.label->setFont(big);
    lblThd_.label->setAlignment(Qt::AlignCenter);
    // ReadingLabel fixed the size for its own smaller font. It is fixed anew for a font 2.2 times
    // as large, which would otherwise be cut off.
    lblThd_.label->setFixedSize(QFontMetrics(big).horizontalAdvance("000.0000") + 16,
                                QFontMetrics(big).height() + 12);
    thdLayout->addWidget(lblThd_.label);
    grid->addWidget(thdFrame, 0, 1);

    // Measurements: two rows of four orders.
    auto* measureFrame = new QGroupBox("Measurements");
    measureFrame->setObjectName("frameMeasurements");
    auto* m = new QGridLayout(measureFrame);
    m->setHorizontalSpacing(10);
    // Each block of orders takes four grid rows, so the second starts at row 4 and the dividing
    // line lies in row 3. The order index is row * 4 + col: row 1 and col 2 give 6, which is the
    // "8th" column.
    for (int row = 0; row < 2; ++row) {
        const int top = row * 4;
        if (row == 1) {
            auto* line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            line->setFrameShadow(QFrame::Sunken);
            m->addWidget(line, 3, 0, 1, 5);
        }
        m->addWidget(new QLabel("Order:"), top, 0);
        m->addWidget(new QLabel("Distortion Percent:"), top + 1, 0);
        m->addWidget(new QLabel("Level dB:"), top + 2, 0);
        for (int col = 0; col < 4; ++col) {
            const int i = row * 4 + col;
            auto* order = new QLabel(kOrderNames[static_cast<std::size_t>(i)]);
            order->setAlignment(Qt::AlignCenter);
            QFont bold = order->font();
            bold.setBold(true);
            order->setFont(bold);
            m->addWidget(order, top, col + 1);
            auto& test = lbltest_[static_cast<std::size_t>(i)];
            test.label = ReadingLabel(QString("lbltest_%1").arg(i), "THD up to and including this harmonic");
            test.text = "0";
            m->addWidget(test.label, top + 1, col + 1);
            auto& db = lblDb_[static_cast<std::size_t>(i)];
            db.label =
                ReadingLabel(QString("lblDb_%1").arg(i), i == 3 ? "Individual Signal Strenth in dB"
                                                                : "Individual Harmonic Strength in dB");
            db.text = "0";
            m->addWidget(db.label, top + 2, col + 1);
        }
    }
    grid->addWidget(measureFrame, 1, 0, 1, 2);

    // Levels.
    auto* levelFrame = new QGroupBox("Levels");
    levelFrame->setObjectName("frameLevels");
    auto* lv = new QGridLayout(levelFrame);
    auto bar = [](const QString& name) {
        auto* p = new QProgressBar;
        p->setObjectName(name);
        // Both bars share one scale, so their lengths can be compared. The values arrive unscaled
        // through SetPrgADCValue and SetPrgDACValue.
        p->setRange(0, 32760);
        p->setValue(0);
        p->setTextVisible(false);
        p->setMinimumWidth(240);
        return p;
    };
    auto percent = [](const QString& name, const char* text) {
        auto* label = new QLabel(text);
        label->setObjectName(name);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The width is that of the word "Muted" plus a margin, so the word fits as well as a
        // number such as 100, and a change of text does not move the layout.
        label->setFixedSize(label->fontMetrics().horizontalAdvance("Muted") + 8,
                            label->fontMetrics().height() + 4);
        return label;
    };
    prgADC_ = bar("prgADC");
    lblLevel_.label = percent("LblLevel", "1");
    lblLevel_.text = "1";
    prgDAC_ = bar("prgDAC");
    lblDACLevel_.label = percent("lblDACLevel", "100");
    lblDACLevel_.text = "100";
    lv->addWidget(new QLabel("Meter Input:"), 0, 0);
    lv->addWidget(prgADC_, 0, 1);
    lv->addWidget(lblLevel_.label, 0, 2);
    lv->addWidget(new QLabel("%"), 0, 3);
    lv->addWidget(new QLabel("Meter Out:"), 1, 0);
    lv->addWidget(prgDAC_, 1, 1);
    lv->addWidget(lblDACLevel_.label, 1, 2);
    lv->addWidget(new QLabel("%"), 1, 3);
    auto* lamps = new QHBoxLayout;
    picLocked_ = new LampWidget("picLocked");
    picGenOn_ = new LampWidget("picGenOn");
    picGenOn_->setToolTip("The function generator is playing");
    lamps->addWidget(picLocked_);
    lamps->addWidget(new QLabel("Locked"));
    lamps->addSpacing(16);
    lamps->addWidget(picGenOn_);
    lamps->addWidget(new QLabel("Gen On"));
    lamps->addSpacing(16);
    // No signal is connected to this box. Its state is read on demand through chkMuteOutputChecked
    // and stored by WriteMemoryToRegistry.
    chkMuteOutput_ = new QCheckBox("Mute Meter Ouptut");
    chkMuteOutput_->setObjectName("chkMuteOutput");
    chkMuteOutput_->setToolTip(
        " Mute Sound Card Output from Meter. Must be checked if using the Function Generator and Meter at "
        "the "
        "same time ");
    lamps->addWidget(chkMuteOutput_);
    lamps->addStretch(1);
    lv->addLayout(lamps, 2, 0, 1, 4);
    lv->setColumnStretch(1, 1);
    grid->addWidget(levelFrame, 2, 0, 1, 2);
    // Row 3 is empty and takes up the spare height, which keeps the groups together at the top
    // when the window grows.
    grid->setRowStretch(3, 1);
    return page;
}

// Widgets first, connections last. setRange(1, ...) moves a new slider from 0 to 1, and with a
// connection already in place that would call StartFreqChange before txtGenFreq_ exists.
QWidget* frmMain::BuildGeneratorPage() {
    auto* page = new QWidget;
    page->setObjectName("generatorPage");
    auto* outer = new QVBoxLayout(page);

    auto* frame = new QGroupBox("Frequency && Signal Type");
    frame->setObjectName("frameFrequency");
    auto* g = new QGridLayout(frame);
    // The maximum rests on the rate known so far; SetSampleRate sets it again once Form_Load has
    // read the stored rate.
    sldStartFreq_ = Slider("sldStartFreq", 1, sampleRate_ / 2, 5, 100, 500);
    txtGenFreq_ = Box("txtGenFreq", "1000");
    sldEndFreq_ = Slider("sldEndFreq", 1, sampleRate_ / 2, 10, 100, 500);
    txtGenEndFreq_ = Box("txtGenEndFreq", "0");
    // The unit is milliseconds, and 0 means no sweep: SweepTimeChange then clears sweeping and
    // disables the end frequency and the loop box.
    sldSweepTime_ = Slider("sldSweepTime", 0, 10000, 100, 500, 1000);
    txtSweepTime_ = Box("txtSweepTime", "0");
    chkLoop_ = new QCheckBox("Loop ");
    chkLoop_->setObjectName("chkLoop");
    cmbType_ = new QComboBox;
    cmbType_->setObjectName("cmbType");
    // The position in this list is the wave type kept in the records and in the store, so 2 means
    // Triangle. A new order would change the meaning of signals already stored.
    cmbType_->addItems({"Sine", "Square", "Triangle", "Sawtooth"});
    // The unit is a hundredth of a decibel, so -7000 stands for -70 dB. The same number goes to
    // SetVolume without conversion.
    sldLevel_ = Slider("sldLevel", -7000, 0, 10, 100, 200);
    lblGenLevel_ = new QLabel("Level");
    lblGenLevel_->setObjectName("lblGenLevel");
    lblGenLevel_->setMinimumWidth(lblGenLevel_->fontMetrics().horizontalAdvance("-70.00 dB") + 8);
    g->addWidget(new QLabel("Start Freq:"), 0, 0);
    g->addWidget(sldStartFreq_, 0, 1);
    g->addWidget(txtGenFreq_, 0, 2);
    g->addWidget(new QLabel("Hz"), 0, 3);
    g->addWidget(new QLabel("End Freq:"), 1, 0);
    g->addWidget(sldEndFreq_, 1, 1);
    g->addWidget(txtGenEndFreq_, 1, 2);
    g->addWidget(new QLabel("Hz"), 1, 3);
    g->addWidget(new QLabel("Sweep Time:"), 2, 0);
    g->addWidget(sldSweepTime_, 2, 1);
    g->addWidget(txtSweepTime_, 2, 2);
    g->addWidget(new QLabel("ms"), 2, 3);
    g->addWidget(chkLoop_, 2, 4);
    g->addWidget(new QLabel("Signal Type:"), 3, 0);
    g->addWidget(cmbType_, 3, 1, Qt::AlignLeft);
    g->addWidget(new QLabel("Level:"), 4, 0);
    g->addWidget(sldLevel_, 4, 1);
    g->addWidget(lblGenLevel_, 4, 2, 1, 3);
    g->setColumnStretch(1, 1);
    outer->addWidget(frame);

    auto* run = new QHBoxLayout;
    command1_ = new QPushButton("Start Current");
    command1_->setObjectName("Command1");
    command1_->setToolTip(" Start signal generator ");
    picGenRunning_ = new LampWidget("picGenRunning");
    genLocked_ = new LampWidget("GenLocked");
    run->addWidget(command1_);
    run->addSpacing(12);
    run->addWidget(picGenRunning_);
    run->addWidget(new QLabel("Gen On"));
    run->addStretch(1);
    run->addWidget(new QLabel("Quillon Meter Locked:"));
    run->addWidget(genLocked_);
    outer->addLayout(run);

    auto* memoryFrame = new QGroupBox;
    memoryFrame->setObjectName("frameMemory");
    auto* mem = new QGridLayout(memoryFrame);
    mem->addWidget(new QLabel("Memory : \"Start / Stop / Type / Time / Loop\""), 0, 0, 1, 2);
    toneList_ = new QListWidget;
    toneList_->setObjectName("ToneList");
    toneList_->setToolTip(" Memory ");
    // In this mode a plain click switches one row on or off without touching the others, so
    // several entries can be chosen to play together.
    toneList_->setSelectionMode(QAbstractItemView::MultiSelection);
    toneList_->setMinimumHeight(toneList_->fontMetrics().height() * 8 + 8);
    toneList_->setMinimumWidth(
        toneList_->fontMetrics().horizontalAdvance("24000Hz / 24000Hz  / Sawtooth / 10000ms / No Loop") + 24);
    mem->addWidget(toneList_, 1, 0, 4, 1);
    cmdGenAdd_ = new QPushButton("&Add Signal");
    cmdGenAdd_->setObjectName("cmdGenAdd");
    cmdGenAdd_->setToolTip(" Add signal to Memory ");
    cmdRemove_ = new QPushButton("Remove");
    cmdRemove_->setObjectName("cmdRemove");
    cmdRemove_->setToolTip(" Remove selected entry ");
    cmdStartMemory_ = new QPushButton("Start Memory(s)");
    cmdStartMemory_->setObjectName("cmdStartMemory");
    cmdStartMemory_->setToolTip(" Generate Signal from memory ");
    mem->addWidget(cmdGenAdd_, 1, 1);
    mem->addWidget(cmdRemove_, 2, 1);
    mem->addWidget(cmdStartMemory_, 3, 1);
    // The list spans rows 1 to 4 and the buttons fill rows 1 to 3. The stretch in row 4 holds the
    // buttons at the top.
    mem->setRowStretch(4, 1);
    mem->setColumnStretch(0, 1);
    outer->addWidget(memoryFrame, 1);

    // Slider notifications: every value change runs the change handling; a change the user
    // made (drag, click, keys, wheel) also runs the click/scroll handling.
    connect(sldStartFreq_, &QSlider::valueChanged, this, [this](int v) {
        // Under quiet_ only this change step runs, which sets the start and the sweep position.
        // The click step is what moves the frequency of a single tone in play.
        StartFreqChange(v);
        if (!quiet_) {
            StartFreqClick(v);
        }
    });
    connect(sldEndFreq_, &QSlider::valueChanged, this, [this](int v) {
        EndFreqChange(v);
        if (!quiet_) {
            EndFreqClick(v);
        }
    });
    connect(sldSweepTime_, &QSlider::valueChanged, this, [this](int v) {
        SweepTimeChange(v);
        if (!quiet_) {
            SweepTimeClick(v);
        }
    });
    // The level has no change step, so a quiet move of the slider has no effect by itself.
    // InitGenerator calls LevelScroll after such a move for this reason.
    connect(sldLevel_, &QSlider::valueChanged, this, [this](int v) {
        if (!quiet_) {
            LevelScroll(v);
        }
    });
    connect(txtGenFreq_, &QLineEdit::textChanged, this, [this] { GenFreqTextChanged(); });
    connect(txtGenEndFreq_, &QLineEdit::textChanged, this, [this] { GenEndFreqTextChanged(); });
    connect(txtSweepTime_, &QLineEdit::textChanged, this, [this] { SweepTimeTextChanged(); });
    for (QLineEdit* box : {txtGenFreq_, txtGenEndFreq_, txtSweepTime_}) {
        connect(box, &QLineEdit::editingFinished, this, [this] { LimitEntries(); });
    }
    // activated is sent only for a choice by the user, so the setCurrentIndex in InitGenerator
    // does not write to the store.
    connect(cmbType_, &QComboBox::activated, this, [this](int index) {
        generator_.tones[0].waveType = static_cast<std::int16_t>(index);
        settings::WriteNumberText(*services_.store, settings::kToneType, index);
    });
    // The loop choice goes into the record only and reaches the store with SaveCurrentSignal,
    // whereas the wave type above is stored at once.
    connect(chkLoop_, &QCheckBox::clicked, this,
            [this] { generator_.tones[0].looping = chkLoop_->isChecked(); });
    connect(command1_, &QPushButton::clicked, this, &frmMain::Command1Click);
    connect(cmdGenAdd_, &QPushButton::clicked, this, &frmMain::cmdGenAddClick);
    connect(cmdRemove_, &QPushButton::clicked, this, &frmMain::cmdRemoveClick);
    connect(cmdStartMemory_, &QPushButton::clicked, this, &frmMain::cmdStartMemoryClick);
    connect(toneList_, &QListWidget::itemSelectionChanged, this, &frmMain::ToneListClick);
    return page;
}

// --- Meter controls -----------------------------------------------------------------------

// The engine writes the readings during every block; the widgets show them at the next
// display refresh, at most kDisplayRefreshMs apart, so that a block costs no repaint. Reads
// of the controls see the written values at once.
void frmMain::ScheduleDisplay() {
    // A running timer is left alone. Starting it again with each reading would push the refresh
    // back for as long as readings keep coming faster than the interval.
    if (!displayTimer_->isActive()) {
        displayTimer_->start();
    }
}

// Shows what was written last. Values that came and went between two refreshes are not drawn.
void frmMain::RefreshDisplay() {
    const auto show = [](Caption& caption) {
        if (caption.dirty) {
            caption.dirty = false;
            caption.label->setText(Q(caption.text));
        }
    };
    for (auto& c : lbltest_) {
        show(c);
    }
    for (auto& c : lblDb_) {
        show(c);
    }
    show(lblThd_);
    show(lblLevel_);
    show(lblDACLevel_);
    // The frequency box follows the strongest bin in every block while a sweep plays: as a
    // readout it changes at most four times a second, which is also what a person can read.
    if (txtFreqDirty_) {
        // With refreshes 100 ms apart, a change seen 100 or 200 ms after the last showing is put
        // off by asking for another refresh, and the text then current appears at about 300 ms.
        // isValid is false before the first showing, which therefore happens without delay.
        if (txtFreqShown_.isValid() && txtFreqShown_.elapsed() < kFrequencyRefreshMs) {
            ScheduleDisplay();
        } else {
            txtFreqDirty_ = false;
            txtFreqShown_.start();
            // A box that already shows the text is skipped, because setText moves the cursor and
            // drops the selection even when the text is equal.
            if (S(txtFreq_->text()) != txtFreqText_) {
                const bool was = quiet_;
                quiet_ = true;
                txtFreq_->setText(Q(txtFreqText_));
                quiet_ = was;
            }
        }
    }
    // QProgressBar ignores a value outside its range, so a negative one would leave the old bar
    // standing. It is shown as an empty bar instead.
    prgADC_->setValue(prgADCValue_ < 0 ? 0 : prgADCValue_);
    prgDAC_->setValue(prgDACValue_ < 0 ? 0 : prgDACValue_);
    picLocked_->SetColor(lockedColor_);
    genLocked_->SetColor(genLockedColor_);
}

// The comparison is with the cached text, not with the label, so an unchanged reading costs no
// copy and no timer start. A changed text is copied, and the caller's view need not outlive the
// call.
void frmMain::SetCaption(Caption& caption, std::string_view text) {
    if (caption.text == text) {
        return;
    }
    caption.text.assign(text);
    caption.dirty = true;
    ScheduleDisplay();
}

// The view points into txtFreqText_ and holds only until the next SetTxtFreqText or the next key
// typed in the box.
std::string_view frmMain::txtFreqText() const {
    return txtFreqText_;
}

// Uses a flag of its own and not a Caption, because the box has a slower limit than the labels and
// may stay marked over several refreshes.
void frmMain::SetTxtFreqText(std::string_view text) {
    if (txtFreqText_ != text) {
        txtFreqText_.assign(text);
        txtFreqDirty_ = true;
        ScheduleDisplay();
    }
}

void frmMain::SetTxtFreqEnabled(bool enabled) {
    txtFreq_->setEnabled(enabled);
}
bool frmMain::chkAutoChecked() const {
    return chkAuto_->isChecked();
}
bool frmMain::chkBaselineChecked() const {
    return chkBaseline_->isChecked();
}
void frmMain::SetChkAutoChecked(bool checked) {
    chkAuto_->setChecked(checked);
}
void frmMain::SetChkBaselineChecked(bool checked) {
    chkBaseline_->setChecked(checked);
}
void frmMain::SetCmdBaselineEnabled(bool enabled) {
    cmdBaseline_->setEnabled(enabled);
}
bool frmMain::chkMuteOutputChecked() const {
    return chkMuteOutput_->isChecked();
}

// The bars and the two lock lamps carry no mark: a change of the cached number starts the timer,
// and RefreshDisplay then sets all four.
void frmMain::SetPrgADCValue(std::int32_t value) {
    if (value != prgADCValue_) {
        prgADCValue_ = value;
        ScheduleDisplay();
    }
}

void frmMain::SetLblLevelCaption(std::string_view caption) {
    SetCaption(lblLevel_, caption);
}

void frmMain::SetPrgDACValue(std::int32_t value) {
    if (value != prgDACValue_) {
        prgDACValue_ = value;
        ScheduleDisplay();
    }
}

void frmMain::SetLblDACLevelCaption(std::string_view caption) {
    SetCaption(lblDACLevel_, caption);
}
void frmMain::SetPicLockedColor(std::uint32_t rgb) {
    if (rgb != lockedColor_) {
        lockedColor_ = rgb;
        ScheduleDisplay();
    }
}
void frmMain::SetGenLockedColor(std::uint32_t rgb) {
    if (rgb != genLockedColor_) {
        genLockedColor_ = rgb;
        ScheduleDisplay();
    }
}

// at() throws std::out_of_range for a bad index; a negative one turns into a huge size_t and is
// caught in the same way. The view holds until this caption is next changed.
std::string_view frmMain::lbltestCaption(int index) const {
    return lbltest_.at(static_cast<std::size_t>(index)).text;
}

void frmMain::SetLbltestCaption(int index, std::string_view caption) {
    SetCaption(lbltest_.at(static_cast<std::size_t>(index)), caption);
}

std::string_view frmMain::lblDbCaption(int index) const {
    return lblDb_.at(static_cast<std::size_t>(index)).text;
}

void frmMain::SetLblDbCaption(int index, std::string_view caption) {
    SetCaption(lblDb_.at(static_cast<std::size_t>(index)), caption);
}

std::string_view frmMain::lblThdCaption() const {
    return lblThd_.text;
}
void frmMain::SetLblThdCaption(std::string_view caption) {
    SetCaption(lblThd_, caption);
}

void frmMain::SetDeviceLabels(const QString& input, const QString& output, const QString& sampleRate) {
    lblInput_->setText(input);
    lblOutput_->setText(output);
    lblSampleRate_->setText(sampleRate);
}

// --- Current signal -----------------------------------------------------------------------

void frmMain::SetSampleRate(std::int32_t sampleRate) {
    sampleRate_ = sampleRate;
    generator_.sampleRate = sampleRate;
    // Half the sample rate is the highest frequency offered: 22050 gives 11025 Hz. A slider above
    // the new maximum is moved down by Qt, and its valueChanged handler then corrects the box and
    // tones[0].
    sldStartFreq_->setMaximum(sampleRate / 2);
    sldEndFreq_->setMaximum(sampleRate / 2);
}

// The old flag is put back instead of being cleared, so a quiet change inside another one does not
// end the outer quiet section. setValue keeps the number within the slider's range, which is why
// callers read slider->value() afterwards.
void frmMain::SetSliderQuietly(QSlider* slider, int value) {
    const bool was = quiet_;
    quiet_ = true;
    slider->setValue(value);
    quiet_ = was;
}

void frmMain::SetTextQuietly(QLineEdit* box, int value) {
    const QString text = QString::number(value);
    // An equal text is left alone, which keeps the cursor where the user is typing.
    if (box->text() == text) {
        return;
    }
    // A box that holds the same number in another spelling ("1000.0" while typing) keeps
    // the user's text; the limiting at the end of the edit tidies it.
    if (box->hasFocus() && IsNumeric(box->text()) && RoundHalfEven(NumericValue(box->text())) == value) {
        // The rounding is the one the text handlers use: "1000.4" gives 1000 in both places, so
        // the box is left as typed. Without this return, the point in "1000." would vanish as soon
        // as it was entered.
        return;
    }
    const bool was = quiet_;
    quiet_ = true;
    box->setText(text);
    quiet_ = was;
}

// The step is in Hz per millisecond: 1000 to 3000 Hz in 500 ms gives 4, and a downward sweep gives
// a negative step. A time of 0 leaves the old step in place and avoids the division.
void frmMain::RecomputeSweepStep() {
    auto& r = generator_.tones[0];
    if (r.sweepTimeMs != 0) {
        r.sweepStep = (r.endFrequency - r.startFrequency) / r.sweepTimeMs;
    }
}

// With exactly one tone in the records its frequency follows the start at once. With any other
// count only startFrequency changes.
void frmMain::StartFreqClick(int value) {
    SetTextQuietly(txtGenFreq_, value);
    generator_.tones[0].startFrequency = value;
    if (generator_.toneCount == 1) {
        generator_.tones[0].frequency = value;
    }
}

// Puts the sweep back to the new start. If the signal sweeps, the step is worked out again so that
// the new range is covered in the same time.
void frmMain::StartFreqChange(int value) {
    SetTextQuietly(txtGenFreq_, value);
    auto& r = generator_.tones[0];
    r.startFrequency = value;
    r.sweepFrequency = value;
    if (r.sweeping) {
        RecomputeSweepStep();
    }
}

void frmMain::EndFreqClick(int value) {
    SetTextQuietly(txtGenEndFreq_, value);
    generator_.tones[0].endFrequency = value;
}

// Unlike StartFreqChange this leaves sweepFrequency where it is; only the step takes a new value.
void frmMain::EndFreqChange(int value) {
    EndFreqClick(value);
    if (generator_.tones[0].sweeping) {
        RecomputeSweepStep();
    }
}

// The end frequency matters only for a sweep, so its slider and box are open to the user only when
// the time is not 0.
void frmMain::SweepTimeClick(int value) {
    SetTextQuietly(txtSweepTime_, value);
    generator_.tones[0].sweepTimeMs = value;
    sldEndFreq_->setEnabled(value != 0);
    txtGenEndFreq_->setEnabled(value != 0);
}

// SweepTimeClick goes first because RecomputeSweepStep divides by the sweepTimeMs it stores. At 0
// the old step stays in the record, but sweeping is cleared.
void frmMain::SweepTimeChange(int value) {
    SweepTimeClick(value);
    chkLoop_->setEnabled(value != 0);
    auto& r = generator_.tones[0];
    r.sweeping = value != 0;
    if (value != 0) {
        RecomputeSweepStep();
    }
}

// A value of -1250 stands for -12.5 dB. It is stored at once, so the store must be open. There is
// no play buffer before UseBuffers has run, and SetPlayVolume applies the level later, when a
// signal starts.
void frmMain::LevelScroll(int value) {
    lblGenLevel_->setText(Q(FormatTwoDecimals(value / 100.0)) + " dB");
    settings::WriteNumberText(*services_.store, settings::kLevel, value);
    if (dsb_ != nullptr) {
        dsb_->SetVolume(value);  // a refused volume leaves the level as it was
    }
}

// An empty or unfinished number is ignored and the slider keeps its last value. The slider limits
// what is typed, and its value, not the typed one, is passed on: with a maximum of 11025, typing
// 20000 puts 11025 into slider, box and record.
void frmMain::GenFreqTextChanged() {
    if (quiet_ || !IsNumeric(txtGenFreq_->text())) {
        return;
    }
    const auto value = static_cast<int>(RoundHalfEven(NumericValue(txtGenFreq_->text())));
    SetSliderQuietly(sldStartFreq_, value);
    StartFreqClick(sldStartFreq_->value());
}

// The slider sends no signal when it already holds the value, and under quiet_ the click step is
// left out, so EndFreqClick is called outright to bring box and record into line.
void frmMain::GenEndFreqTextChanged() {
    if (quiet_ || !IsNumeric(txtGenEndFreq_->text())) {
        return;
    }
    const auto value = static_cast<int>(RoundHalfEven(NumericValue(txtGenEndFreq_->text())));
    SetSliderQuietly(sldEndFreq_, value);
    EndFreqClick(sldEndFreq_->value());
}

void frmMain::SweepTimeTextChanged() {
    if (quiet_) {
        return;
    }
    // A text that is no number counts as 0 here, unlike in the frequency boxes, so emptying this
    // box turns the sweep off.
    if (!IsNumeric(txtSweepTime_->text())) {
        const bool was = quiet_;
        quiet_ = true;
        txtSweepTime_->setText("0");
        quiet_ = was;
    }
    const auto value = static_cast<int>(RoundHalfEven(NumericValue(txtSweepTime_->text())));
    SetSliderQuietly(sldSweepTime_, value);
    SweepTimeClick(sldSweepTime_->value());
    // An end box left empty or with a text that is no number gets its slider's value back here.
    EndFreqClick(sldEndFreq_->value());
}

// The text handlers already replace whole numbers outside the range. What remains are fractions
// that round into it: 0.6 pasted into a frequency box puts the slider at 1 but may stay in the
// box, and since 0.6 is below the minimum, the box becomes "1" here.
void frmMain::LimitEntries() {
    const auto limit = [this](QLineEdit* box, QSlider* slider) {
        const QString text = box->text();
        // A text that is no number is not repaired; CheckEntries decides whether it matters.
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

// Guards both starting the current signal and adding it to the memory. It stops at the first bad
// entry, shows one message and puts the focus into that box; the entries are limited first, so
// that what can be corrected is not reported.
bool frmMain::CheckEntries() {
    LimitEntries();
    const int limitHz = sampleRate_ / 2;
    const std::string suffix = "\r\rValue has to be 20 to " + std::to_string(limitHz);
    // The sliders reach down to 1 Hz, but a signal needs at least 20 Hz, so 10 passes LimitEntries
    // and is refused here. Both bounds are allowed: at a rate of 44100, 20 and 22050 are accepted.
    const auto bad = [limitHz](QLineEdit* box) {
        if (!IsNumeric(box->text())) {
            return true;
        }
        const double value = NumericValue(box->text());
        return value > limitHz || value < 20;
    };
    if (bad(txtGenFreq_)) {
        services_.messages->Show("Invalid Start Frequency" + suffix, MessageIcon::kInformation);
        txtGenFreq_->setFocus();
        return false;
    }
    // With a sweep time of 0 the end frequency is left unchecked, so a value below 20 in its box
    // does not block a plain tone.
    if (sldSweepTime_->value() > 0 && bad(txtGenEndFreq_)) {
        services_.messages->Show("Invalid End Frequency" + suffix, MessageIcon::kInformation);
        txtGenEndFreq_->setFocus();
        return false;
    }
    if (!IsNumeric(txtSweepTime_->text()) || NumericValue(txtSweepTime_->text()) > 10000) {
        services_.messages->Show("Invalid Sweep Time", MessageIcon::kInformation);
        txtSweepTime_->setFocus();
        return false;
    }
    return true;
}

// Each page has a lamp for the running generator. They are set directly, not through the display
// timer, because they change only at a start or stop.
void frmMain::SetGenRunningColor(std::uint32_t rgb) {
    picGenRunning_->SetColor(rgb);
    picGenOn_->SetColor(rgb);
}

void frmMain::SetSweepTimerEnabled(bool enabled) {
    if (enabled) {
        // An idle timer hands sweepClock_ the present time before the first tick calls Advance. A
        // timer that is already running keeps the start it was given.
        if (!hiTimer1_->isActive()) {
            sweepClock_.Start(monotonic_.elapsed());
        }
        hiTimer1_->start();
    } else {
        hiTimer1_->stop();
    }
}

// The level may have been moved while there was no play buffer, so both kinds of start apply it
// again.
void frmMain::SetPlayVolume() {
    if (dsb_ != nullptr) {
        dsb_->SetVolume(sldLevel_->value());
    }
}

void frmMain::SetCancelButton(QPushButton* button) {
    cancelButton_ = button;
}

void frmMain::Command1Click() {
    // The caption doubles as the state: text that begins with "Sto" means a signal is playing. A
    // new wording, or a translation, has to keep this test working.
    if (command1_->text().startsWith("Sto")) {
        StopCurrent();
    } else {
        StartCurrent();
    }
}

// Fills tones[0] from the controls, prepares it and then turns the generator on. Nothing is
// changed when CheckEntries refuses the entries, apart from the limits it puts on the boxes.
void frmMain::StartCurrent() {
    if (!CheckEntries()) {
        return;
    }
    SetGenRunningColor(kGreen);
    generator_.toneCount = 1;
    auto& r = generator_.tones[0];
    // StartMemory loads its entries from record 0 upwards, so tones[0] may still hold one of them.
    // The wave type, both frequencies and the sweep time are therefore taken from the controls
    // again.
    r.waveType = static_cast<std::int16_t>(cmbType_->currentIndex());
    StartFreqClick(sldStartFreq_->value());
    SweepTimeClick(sldSweepTime_->value());
    EndFreqClick(sldEndFreq_->value());
    SetSliderQuietly(sldStartFreq_, static_cast<int>(RoundHalfEven(NumericValue(txtGenFreq_->text()))));
    r.frequency = sldStartFreq_->value();
    r.endFrequency = sldEndFreq_->value();
    r.sweeping = r.sweepTimeMs != 0;
    SetSweepTimerEnabled(r.sweeping);
    r.preparedFrequency = 0;
    // A plain tone gets a step of 0 here, where RecomputeSweepStep would leave the one from an
    // earlier sweep.
    r.sweepStep = r.sweeping ? (r.endFrequency - r.startFrequency) / r.sweepTimeMs : 0.0;
    r.sweepFrequency = r.startFrequency;
    SetPlayVolume();
    // PrepareTones needs toneCount and the finished record, and generatorRunning turns true only
    // after it, so the running state is not announced with half-filled tones.
    generator_.PrepareTones();
    generator_.generatorRunning = true;
    command1_->setText("Stop Current");
    SetCancelButton(command1_);
    // The memory controls are locked during play because a memory start would write to the same
    // tone records. Command1 stays enabled, as it is now the stop button.
    cmdGenAdd_->setEnabled(false);
    toneList_->setEnabled(false);
    cmdRemove_->setEnabled(false);
    cmdStartMemory_->setEnabled(false);
}

void frmMain::StopCurrent() {
    SetGenRunningColor(kRed);
    generator_.generatorRunning = false;
    command1_->setText("Start Current");
    toneList_->setEnabled(true);
    // Adding comes back only while the list has room; a full list has to lose an entry first.
    cmdGenAdd_->setEnabled(toneList_->count() < generator::kMemoryCapacity);
    SetCancelButton(nullptr);
    SetSweepTimerEnabled(false);
    // The list was locked during play, so the selection is asked anew to decide whether there is
    // something to start.
    cmdStartMemory_->setEnabled(!toneList_->selectedItems().isEmpty());
}

// The sliders are the source, not the boxes: they hold a whole number within range even when a box
// is empty or unfinished. The step is derived again from these values before the record is stored.
void frmMain::SaveCurrentSignal() {
    auto& r = generator_.tones[0];
    r.startFrequency = sldStartFreq_->value();
    r.endFrequency = sldEndFreq_->value();
    r.sweepTimeMs = sldSweepTime_->value();
    r.looping = chkLoop_->isChecked();
    r.sweeping = r.sweepTimeMs != 0;
    r.sweepStep = generator::SweepStepOf(r);
    generator::WriteCurrentSignal(*services_.store, r);
}

// Needs an open store and the final slider maxima, so Form_Load calls it after SetSampleRate. In
// the other order a stored frequency above the old maximum would be cut down to it.
void frmMain::InitGenerator() {
    auto& store = *services_.store;
    // The slider limits a stored level to -7000 to 0, and LevelScroll then shows and stores the
    // limited value.
    SetSliderQuietly(sldLevel_, settings::ReadWholeNumber(store, settings::kLevel));
    LevelScroll(sldLevel_->value());
    command1_->setText("Start Current");
    mnuPrint_->setEnabled(false);

    auto& r = generator_.tones[0];
    generator::ReadCurrentSignal(store, r);
    // Local copies, because the slider handlers called below write to this same record while it is
    // being shown.
    const double start = r.startFrequency;
    const double end = r.endFrequency;
    const std::int32_t sweepTime = r.sweepTimeMs;
    chkLoop_->setChecked(r.looping);
    SetSliderQuietly(sldStartFreq_, static_cast<int>(RoundHalfEven(start)));
    StartFreqClick(sldStartFreq_->value());
    SetSliderQuietly(sldEndFreq_, static_cast<int>(RoundHalfEven(end)));
    EndFreqClick(sldEndFreq_->value());
    SetSliderQuietly(sldSweepTime_, sweepTime);
    SweepTimeClick(sldSweepTime_->value());
    // A stored type outside the list selects the first entry, Sine. StartCurrent takes the type
    // from this box, so it plays what is shown.
    cmbType_->setCurrentIndex(r.waveType >= 0 && r.waveType < cmbType_->count() ? r.waveType : 0);
    LevelScroll(sldLevel_->value());

    // The memory: entry n passes through record n.
    toneList_->clear();
    const int count = generator::ReadNumberOfTones(store);
    // Entries count from 1 and list rows from 0, so entry n is row n - 1. Record 0 is left to the
    // current signal.
    for (int n = 1; n <= count; ++n) {
        auto& rec = generator_.tones[static_cast<std::size_t>(n)];
        generator::ReadMemoryEntry(store, n, settings::MemoryReader::kStartUp, rec);
        toneList_->addItem(
            Q(generator::MemoryEntryText(rec.startFrequency, rec.endFrequency, rec.sweeping, rec.sweepTimeMs,
                                         generator::WaveName(rec.waveType), rec.looping)));
        toneList_->item(n - 1)->setSelected(generator::ReadMemorySelected(store, n));
    }
    // With no entry selected the list sends no selection signal, so ToneListClick would not run;
    // the buttons are set here outright.
    const bool anySelected = !toneList_->selectedItems().isEmpty();
    cmdStartMemory_->setEnabled(anySelected);
    cmdRemove_->setEnabled(anySelected);
    cmdGenAdd_->setEnabled(toneList_->count() < generator::kMemoryCapacity);

    sldEndFreq_->setEnabled(sldSweepTime_->value() != 0);
    txtGenEndFreq_->setEnabled(sldSweepTime_->value() != 0);
}

// --- Signal memory ------------------------------------------------------------------------

void frmMain::cmdGenAddClick() {
    // A refused entry leaves the list and the store as they were.
    if (!CheckEntries()) {
        return;
    }
    // Brings tones[0] back into line with the controls before its values are turned into the text
    // of the entry.
    StartFreqClick(sldStartFreq_->value());
    SweepTimeClick(sldSweepTime_->value());
    EndFreqClick(sldEndFreq_->value());
    const auto& r = generator_.tones[0];
    const bool sweeping = r.sweepTimeMs != 0;
    toneList_->addItem(
        Q(generator::MemoryEntryText(r.startFrequency, r.endFrequency, sweeping, r.sweepTimeMs,
                                     S(cmbType_->currentText()), r.looping && chkLoop_->isChecked())));
    if (toneList_->count() >= generator::kMemoryCapacity) {
        cmdGenAdd_->setEnabled(false);
    }
    // The text just added is the only copy of the entry; this call parses it back into a record
    // and stores it, so MemoryEntryText and ParseMemoryEntry must agree on the format.
    WriteMemoryToRegistry();
}

void frmMain::cmdRemoveClick() {
    // Runs from the last row to the first, because taking out a row moves the later ones up; going
    // forward would skip the row after each removal. takeItem gives the item to the caller, hence
    // the delete.
    for (int i = toneList_->count() - 1; i >= 0; --i) {
        if (toneList_->item(i)->isSelected()) {
            delete toneList_->takeItem(i);
        }
    }
    // All selected rows have just gone, so nothing is left to remove or to start.
    cmdRemove_->setEnabled(false);
    cmdStartMemory_->setEnabled(false);
    cmdGenAdd_->setEnabled(true);
    // Later entries have moved to lower numbers, so the whole memory is written again and not only
    // the removed entries deleted.
    WriteMemoryToRegistry();
}

void frmMain::ToneListClick() {
    // The list is disabled during play. A selection changed by program must not open the buttons
    // that the start has locked.
    if (!toneList_->isEnabled()) {
        return;
    }
    const bool anySelected = !toneList_->selectedItems().isEmpty();
    cmdRemove_->setEnabled(anySelected);
    cmdStartMemory_->setEnabled(anySelected);
}

// The list is the master copy and the store is rebuilt from it. Run at each add and remove and
// when the window unloads.
void frmMain::WriteMemoryToRegistry() {
    auto& store = *services_.store;
    // Deleting the section first drops entries beyond the present count: after a cut from 5
    // entries to 3, numbers 4 and 5 would otherwise stay behind. Whatever the section held lasts
    // only if it is written again.
    store.DeleteSetting(settings::kSignalGeneratorSection);
    SaveCurrentSignal();
    for (int n = 1; n <= toneList_->count(); ++n) {
        auto& rec = generator_.tones[static_cast<std::size_t>(n)];
        // Record n serves as a workspace and loses what StartMemory may have loaded into it. The
        // add and remove buttons that lead here are disabled during play.
        generator::ParseMemoryEntry(S(toneList_->item(n - 1)->text()), rec);
        generator::WriteMemoryEntry(store, n, rec, toneList_->item(n - 1)->isSelected());
    }
    settings::WriteNumberText(store, settings::kNumberOfTones, toneList_->count());
    settings::WriteNumberText(store, settings::kLevel, sldLevel_->value());
    settings::WriteNumberText(store, settings::kMuteMeter, chkMuteOutput_->isChecked() ? 1 : 0);
}

void frmMain::cmdStartMemoryClick() {
    // The same test as in Command1Click. The page is built with "Start Memory(s)" and StopMemory
    // sets "Start Memory"; neither begins with "Sto".
    if (cmdStartMemory_->text().startsWith("Sto")) {
        StopMemory();
    } else {
        StartMemory();
    }
}

// Plays the selected entries together. They are read from the store by number, not from the list's
// text, which works because WriteMemoryToRegistry keeps the two alike after each add and remove.
void frmMain::StartMemory() {
    SetGenRunningColor(kGreen);
    generator_.toneCount = 0;
    bool anySweeping = false;
    for (int n = 1; n <= toneList_->count(); ++n) {
        // Entries are packed without gaps: with 2 and 5 selected, entry 2 goes to tones[0] and
        // entry 5 to tones[1]. Selected entries beyond kMaxPlayingTones are passed over.
        if (!toneList_->item(n - 1)->isSelected() || generator_.toneCount >= generator::kMaxPlayingTones) {
            continue;
        }
        auto& rec = generator_.tones[static_cast<std::size_t>(generator_.toneCount)];
        generator::ReadMemoryEntry(*services_.store, n, settings::MemoryReader::kStartMemory, rec);
        anySweeping = anySweeping || rec.sweeping;
        rec.preparedFrequency = 0;
        rec.frequency = rec.startFrequency;
        rec.sweepFrequency = rec.frequency;
        generator_.toneCount += 1;
    }
    // One timer serves all tones, so a single sweeping entry is enough to need it.
    if (anySweeping) {
        SetSweepTimerEnabled(true);
    }
    // These controls write to tones[0], which now holds a memory entry; moving one during play
    // would alter that entry's tone.
    for (QWidget* w : std::initializer_list<QWidget*>{sldStartFreq_, sldSweepTime_, sldEndFreq_, txtGenFreq_,
                                                      txtSweepTime_, txtGenEndFreq_}) {
        w->setEnabled(false);
    }
    SetPlayVolume();
    generator_.PrepareTones();
    generator_.generatorRunning = true;
    cmdStartMemory_->setText("Stop Memory");
    SetCancelButton(cmdStartMemory_);
    cmdGenAdd_->setEnabled(false);
    toneList_->setEnabled(false);
    cmdRemove_->setEnabled(false);
    // The two starts share records and the running flag, so the other start button is locked and
    // only the one that now stops is left.
    command1_->setEnabled(false);
}

// Undoes the locks of StartMemory. The records keep the memory entries, and StartCurrent fills
// tones[0] again before it plays.
void frmMain::StopMemory() {
    for (QWidget* w : std::initializer_list<QWidget*>{sldStartFreq_, sldSweepTime_, sldEndFreq_, txtGenFreq_,
                                                      txtSweepTime_, txtGenEndFreq_}) {
        w->setEnabled(true);
    }
    SetGenRunningColor(kRed);
    generator_.generatorRunning = false;
    cmdStartMemory_->setText("Start Memory");
    toneList_->setEnabled(true);
    cmdGenAdd_->setEnabled(toneList_->count() < generator::kMemoryCapacity);
    SetSweepTimerEnabled(false);
    SetCancelButton(nullptr);
    command1_->setEnabled(true);
    // The list was locked during play, so the selection that started it still stands and there is
    // something to remove.
    cmdRemove_->setEnabled(true);
}

// --- Start-up and shutdown ----------------------------------------------------------------

bool frmMain::Form_Load() {
    // 1. Single instance.
    if (services_.acquireInstance && !services_.acquireInstance()) {
        services_.messages->Show("Another instance of Tarvi Quillon Meter is running",
                                 MessageIcon::kCritical);
        // Returning here, before the store is opened, keeps a second instance from reading or
        // writing settings. An unset acquireInstance means that no such test is made.
        return false;
    }
    // A store supplied with the services is kept, and openStore is used only without one. One of
    // the two has to be given, because the reference below needs a store.
    if (services_.store == nullptr && services_.openStore) {
        services_.store = services_.openStore();
    }
    auto& store = *services_.store;
    // 2. The help pages are found beside the program (HelpPages).
    // 3. Position, in twips of the screen the window opens on.
    PlaceWindow();
    // 4. osMajorVersion came with the services. 5. Caption.
    setWindowTitle(Q(kApplicationTitle) + " & Function Generator");

    // 6. Check boxes.
    meterOptions_ =
        std::make_unique<settings::MeterOptions>(*this, engine_.baseline(), store, *services_.messages);
    meterOptions_->ApplyStoredOptions();
    chkMuteOutput_->setChecked(settings::ReadWholeNumber(store, settings::kMuteMeter) != 0);

    // 7. Sample rate.
    const std::int32_t index =
        settings::ReadWholeNumber(store, settings::SampleRateAtStartUp(services_.osMajorVersion));
    std::int32_t rate = 22050;
    // The setting is a position in kSampleRates, not a rate in Hz. A negative or too large
    // position keeps the 22050 set above and tells the user.
    if (index >= 0 && index < static_cast<std::int32_t>(settings::kSampleRates.size())) {
        rate = settings::kSampleRates[static_cast<std::size_t>(index)];
    } else {
        settings::WriteSetting(store, settings::kSampleRateStartUp6OrAbove, settings::kSampleRateResetText);
        services_.messages->Show("Invalid Sampling Rate. Resetting to 22050.", MessageIcon::kInformation);
    }
    // 8. Slider maxima.
    SetSampleRate(rate);
    // 9. Generator.
    InitGenerator();

    // 10. to 19.
    if (!StartAudio()) {
        // False means that the program is already ending, so the tab is not restored and the
        // caller must not go on with start-up.
        return false;
    }

    // 20. Last tab; an unusable value selects the meter.
    const std::int32_t tab = settings::ReadWholeNumber(store, settings::kLastTab);
    tabStrip1_->setCurrentIndex(tab >= 0 && tab < tabStrip1_->count() ? static_cast<int>(tab) : 0);
    // setCurrentIndex sends no signal when the tab is already the current one, so the rule for
    // Print is applied directly.
    TabChanged(tabStrip1_->currentIndex());
    return true;
}

// Used to convert between pixels and twips. A twip is 1/1440 inch, so at the fallback of 96 dots
// per inch one pixel is 15 twips.
double frmMain::DotsPerInch() const {
    const QScreen* screen = this->screen();
    return screen != nullptr ? screen->logicalDotsPerInch() : 96.0;
}

void frmMain::PlaceWindow() {
    const QScreen* screen = this->screen();
    if (screen == nullptr) {
        return;
    }
    // The window has not been shown yet, so it is given its layout size first; the position is
    // worked out from that size.
    adjustSize();
    const double dpi = DotsPerInch();
    const QRect area = screen->availableGeometry();
    // Takes the larger width and the larger height of the two, since the frame can still be
    // smaller than what the layout asks for.
    const QSize frame = frameGeometry().size().expandedTo(sizeHint());
    const settings::TwipSize screenTwips{settings::TwipsFromPixels(area.width(), dpi),
                                         settings::TwipsFromPixels(area.height(), dpi)};
    const settings::TwipSize windowTwips{settings::TwipsFromPixels(frame.width(), dpi),
                                         settings::TwipsFromPixels(frame.height(), dpi)};
    const settings::WindowPosition position =
        settings::GetWindowPosition(*services_.store, settings::kFrmMain, screenTwips, windowTwips);
    // The stored position counts from the usable area, not from the screen's corner: with a 40
    // pixel bar along the top, a stored top of 0 puts the window at y = 40. Form_QueryUnload
    // subtracts the same origin.
    move(area.left() + settings::PixelsFromTwips(position.left, dpi),
         area.top() + settings::PixelsFromTwips(position.top, dpi));
}

// Opens the devices, then sets up the play ring and the filter, and starts capture. The filter
// band follows the rate: at 44100 it runs from 25 to 21950 Hz. False is returned only when the
// program is ending, not when a device merely failed to open.
bool frmMain::StartAudio() {
    auto& store = *services_.store;
    // Without makeAudio the window works with no sound at all: streams_ stays null, and later uses
    // test for that.
    if (services_.makeAudio) {
        audioParts_ = services_.makeAudio(store, *this);
        AudioParts& p = *audioParts_;
        const audio::AudioStreamsParts parts{
            *p.system,          store, *p.inputMixer, *p.outputMixer, *services_.messages, *p.errorLog,
            *p.endpointLibrary, *this, *this};
        streams_ = std::make_unique<audio::AudioStreams>(parts, services_.osMajorVersion, sampleRate_);
        streams_->WatchForDeviceLoss(*p.hub);
        // 10. The devices; when they cannot be opened the user chooses others (the device
        // dialog), and start-up goes on.
        const bool ok = streams_->CreateDevices();
        // Two outcomes are told apart: ended() means the program is closing and start-up stops,
        // while a plain false lets the user pick other devices.
        if (streams_->ended()) {
            return false;
        }
        if (!ok) {
            // In headless mode this returns at once and start-up goes on without opened devices.
            ShowDeviceDialog();
            // Form_QueryUnload sets unloaded_, so it shows that the window was closed while the
            // dialog was up.
            if (unloaded_) {
                return false;  // the dialog ended the program
            }
        }
        // 11.
        streams_->SetEvents();
        if (streams_->ended()) {
            return false;
        }
    }
    // 12.
    captureHandler_.ResetPlayRing();
    // 13. The analysis filter from 25 Hz to 100 Hz below half the rate.
    engine_.SetupFilter(25, sampleRate_ / 2 - 100, sampleRate_);
    // 17. Capture and play state from the start.
    captureHandler_.ResetPlayRing();
    // The count moves only in DirectXEvent8_DXCallback, for blocks that went through the engine.
    blocksProcessed_ = 0;
    // 18. Sweep timer: 1 ms, disabled.
    hiTimer1_->setInterval(1);
    hiTimer1_->stop();
    // 19. Capture, looping; playback follows seven blocks later.
    if (streams_ && streams_->dscb() != nullptr) {
        // Capture starts last, since notifications may come from here on and they need the ring,
        // the filter and the counter ready.
        streams_->dscb()->Start(1);
    }
    return true;
}

// --- Sound streams' host ------------------------------------------------------------------

void frmMain::SetLblInput(std::string_view caption) {
    lblInput_->setText(Q(caption));
}
void frmMain::SetLblOutput(std::string_view caption) {
    lblOutput_->setText(Q(caption));
}
void frmMain::SetLblSampleRate(std::string_view caption) {
    lblSampleRate_->setText(Q(caption));
}

// A slider above the new maximum is pulled down and takes its box and tones[0] with it, as in
// SetSampleRate.
void frmMain::SetFrequencySlidersMaximum(std::int32_t hz) {
    sldStartFreq_->setMaximum(hz);
    sldEndFreq_->setMaximum(hz);
}

void frmMain::SetWaitCursor(bool wait) {
    // Qt keeps override cursors on a stack, so each one set needs exactly one restore. Ignoring a
    // repeated request keeps the two in balance.
    if (wait == waitCursor_) {
        return;
    }
    waitCursor_ = wait;
    if (wait) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

// Pending events run inside this call, closeEvent among them, so a caller has to test its state
// again afterwards.
void frmMain::DoEvents() {
    QCoreApplication::processEvents();
}

// The object's address serves as a number that identifies this window; it is not a native window
// handle.
std::intptr_t frmMain::WindowHandle() {
    return reinterpret_cast<std::intptr_t>(this);
}

void frmMain::SetupFilter(std::int32_t low, std::int32_t high) {
    // A restart may bring a new rate: the generator and the window follow it.
    if (streams_) {
        sampleRate_ = streams_->sampleRate();
        generator_.sampleRate = sampleRate_;
    }
    // The limits come from the caller but the rate from the member, so the rate has to be brought
    // up to date before this call.
    engine_.SetupFilter(low, high, sampleRate_);
}

void frmMain::ResetPlayRing() {
    captureHandler_.ResetPlayRing();
}

// dsb_ is a second, unowned pointer to the play buffer, used for volume changes. It has to be
// replaced together with the handler's pointers, or the level would go to an old buffer.
void frmMain::UseBuffers(audio::CaptureBuffer* dscb, audio::PlayBuffer* dsb,
                         const std::array<audio::EventHandle, 4>& handles) {
    captureHandler_.SetBuffers(dscb, dsb);
    captureHandler_.SetEventHandles(handles);
    dsb_ = dsb;
}

// close() runs closeEvent, and with it the saving, before the event loop is told to end.
void frmMain::UnloadMainWindow() {
    close();
    QCoreApplication::exit(0);
}

void frmMain::EndProcess(int exitCode) {
    // std::_Exit runs no destructors and need not flush open streams, so output still waiting in
    // stdout is written first.
    std::fflush(stdout);
    if (services_.endProcess) {
        services_.endProcess(exitCode);
    } else {
        std::_Exit(exitCode);
    }
}

void frmMain::closeEvent(QCloseEvent* event) {
    // The event is accepted whatever happens here, so a close cannot be refused. On a second close
    // this call returns at once.
    Form_QueryUnload();
    event->accept();
    // The program ends when the main window has unloaded, also when it was hidden already.
    QCoreApplication::quit();
}

// Stops the sound before WriteMemoryToRegistry, which overwrites the tone records, and releases
// the streams after it. The store must still be open for the last step, the window position.
void frmMain::Form_QueryUnload() {
    if (unloaded_ || services_.store == nullptr) {
        return;  // closed already, or never loaded
    }
    // Set before the work starts, so that a second close arriving during the steps below does not
    // store everything again.
    unloaded_ = true;
    // The position is taken before the window hides; it is stored last.
    const QScreen* screen = this->screen();
    const QPoint origin = screen != nullptr ? screen->availableGeometry().topLeft() : QPoint();
    const double dpi = DotsPerInch();
    // The reverse of PlaceWindow: at 96 dots per inch, a window 100 pixels below the top of the
    // usable area is stored as 1500 twips.
    const std::int32_t top = settings::TwipsFromPixels(y() - origin.y(), dpi);
    const std::int32_t left = settings::TwipsFromPixels(x() - origin.x(), dpi);
    // 1., 2.
    hide();
    hiTimer1_->stop();
    // 3. Capture, then playback.
    if (streams_) {
        if (streams_->dscb() != nullptr) {
            streams_->dscb()->Stop();
        }
        if (streams_->dsb() != nullptr) {
            streams_->dsb()->Stop();
        }
    }
    // 4., 5.
    WriteMemoryToRegistry();
    settings::WriteNumberText(*services_.store, settings::kLastTab, tabStrip1_->currentIndex());
    // 9., 10. Queued notifications run, then the events and the audio objects go.
    if (streams_) {
        streams_->Release();
        // The handler and dsb_ both hold plain pointers to the buffers. They are cleared once the
        // streams are released, so a later level change finds null and skips the volume.
        captureHandler_.SetBuffers(nullptr, nullptr);
        dsb_ = nullptr;
    }
    // 11.
    settings::SaveWindowPosition(*services_.store, settings::kFrmMain, top, left);
}

void frmMain::DirectXEvent8_DXCallback(audio::EventHandle eventid) {
    // Every block through the engine moves its cycle counter (0..18); a notification whose
    // capture read failed leaves it where it was.
    const std::int32_t before = engine_.blockCounter();
    captureHandler_.DirectXEvent8_DXCallback(eventid);
    // A cycle has 19 steps, so one block cannot bring the counter back to the same value; an equal
    // counter means that no block was processed.
    if (engine_.blockCounter() == before) {
        return;
    }
    ++blocksProcessed_;
    // The observer is called when the counter returns to 0, once per cycle, and is given the total
    // number of blocks so far.
    if (cycleObserver_ && engine_.blockCounter() == 0) {
        cycleObserver_(blocksProcessed_);
    }
}

// Works from the cached values, not the widgets, so the line is up to date even before the next
// refresh. Whether the meter is locked is read from the lamp's colour.
std::string frmMain::ReadingsLine(std::int64_t block) const {
    return ReadingsJson(block, lockedColor_ == engine::kLampGreen, engine_.peakBin(), *this, lblLevel_.text,
                        lblDACLevel_.text);
}

// Reports false for a disabled button, where click() would silently do nothing. The buttons
// toggle, so a press during play stops the signal.
bool frmMain::PressStart(bool current) {
    QPushButton* button = current ? command1_ : cmdStartMemory_;
    if (!button->isEnabled()) {
        return false;
    }
    button->click();
    return true;
}

// --- Menus and tabs -----------------------------------------------------------------------

void frmMain::TabChanged(int index) {
    // Print needs both the meter page, index 0, and an installed handler. SetPrintHandler calls
    // this too, so the item is right whichever of the two changes last.
    mnuPrint_->setEnabled(index == 0 && static_cast<bool>(printHandler_));
}

void frmMain::SetPrintHandler(std::function<void()> print) {
    printHandler_ = std::move(print);
    TabChanged(tabStrip1_->currentIndex());
}

void frmMain::SelectSoundCards() {
    // These texts stand until the labels are set again, for example through SetLblInput and
    // SetLblOutput.
    SetDeviceLabels("Stopped", "Stopped", "Stopped");
    ShowDeviceDialog();
}

void frmMain::ShowDeviceDialog() {
    // Without streams there is nothing to choose for, and in headless mode nobody could answer the
    // dialog.
    if (!streams_ || services_.headless) {
        return;
    }
    audio::frmDevices dialog(*streams_, *services_.store, *services_.messages, *this,
                             errorlog::DesktopFolder(), this);
    // A dialog that did not load is dropped without being run; it lives on the stack and goes with
    // this function.
    if (dialog.loaded()) {
        dialog.Run();
    }
}

// Returned by value, because the converted text is a temporary and a view of it would dangle.
std::string frmMain::Command1Caption() {
    return S(command1_->text());
}
// click() does nothing on a disabled button, so this has no effect while a memory plays.
void frmMain::PressCommand1() {
    command1_->click();
}
std::string frmMain::cmdStartMemoryCaption() {
    return S(cmdStartMemory_->text());
}
void frmMain::PressCmdStartMemory() {
    cmdStartMemory_->click();
}

void frmMain::StartMixer(bool output) {
    // The mixer device the sound devices were matched to when they were opened.
    const int index = !streams_ ? 0 : (output ? streams_->outputMixerIndex() : streams_->inputMixerIndex());
    const MixerCommand command = MixerCommandFor(*services_.store, services_.osMajorVersion, output, index);
    // An empty program name is not handed to startProgram; it leads to the same message as a start
    // that failed.
    if (command.program.isEmpty() || !services_.startProgram(command.program, command.args)) {
        services_.messages->Show("Unable to start the system mixer \"" + S(command.program) + "\"",
                                 MessageIcon::kExclamation);
    }
}

// Asks first and opens the page only on Yes. EmailTarvi follows the same pattern.
void frmMain::CheckUpdates() {
    if (services_.messages->Show(
            "You must be connected to the Internet to continue.\r\rProceed with update check ?",
            MessageIcon::kQuestion, MessageButtons::kYesNo) != MessageAnswer::kYes) {
        return;
    }
    ShellOpen(*services_.messages, services_.openUrl, VersionCheckAddress(), "version-check page");
}

void frmMain::EmailTarvi() {
    if (services_.messages->Show("You must be connected to the Internet to continue.\r\rContinue ?",
                                 MessageIcon::kQuestion, MessageButtons::kYesNo) != MessageAnswer::kYes) {
        return;
    }
    ShellOpen(*services_.messages, services_.openUrl, ContactAddress(), "contact page");
}

void frmMain::ShowHelp(int helpContext) {
    OpenHelpPage(HelpContextUrl(helpContext));
}

void frmMain::OpenHelpPage(const QString& page) {
    ShellOpen(*services_.messages, services_.openUrl, page, "help page");
}

void frmMain::ShowAbout() {
    // Built at first use and then kept, with this window as its parent; later calls show the same
    // box again.
    if (about_ == nullptr) {
        about_ = new frmAbout(*services_.store, *services_.messages, services_.openUrl,
                              services_.startProgram, this);
    }
    about_->show();
    // Brings the box to the front when it was already open behind another window.
    about_->raise();
}

}  // namespace qm::app
