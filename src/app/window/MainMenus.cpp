/*
 * Builds the main window's menu bar and passes the user's choices on to callbacks in actions_, to
 * services_ or to help and about windows. The constructor makes the menus, and the owner then
 * connects the dither and the reading conventions with their present values. The conventions have
 * one copy here, conventions_, from which the check marks are derived: a choice changes a copy of
 * it, ShowConventions ticks the items to match, and the callback hears of it last. Check marks set
 * from code are kept from being reported as user choices where that matters.
 */
#include "app/window/MainMenus.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "app/controls/WindowControls.h"
#include "app/window/AboutBox.h"
#include "app/window/HelpPages.h"
#include "app/window/HelpWindow.h"
#include "app/window/ShellCommands.h"

namespace qm::app {

MainMenus::MainMenus(QMainWindow& window, const MainWindowServices& services, MainMenuActions actions)
    : QObject(&window), window_(window), services_(services), actions_(std::move(actions)) {
    // BuildMeasureMenu comes last because it inserts its menu before mnuHelp_, which BuildHelpMenu
    // sets. The menus stand in the bar as File, Setup, View, Measure, Help.
    BuildFileMenu();
    BuildSetupMenu();
    BuildViewMenu();
    BuildHelpMenu();
    BuildMeasureMenu();
}

void MainMenus::BuildFileMenu() {
    QMenu* file = window_.menuBar()->addMenu("&File");
    file->setObjectName("mnuFile");
    mnuPrint_ = file->addAction("Print");
    mnuPrint_->setObjectName("mnuPrint");
    // Stays off until SetPrintEnabled turns it on.
    mnuPrint_->setEnabled(false);
    connect(mnuPrint_, &QAction::triggered, this, [this] {
        // Calling an empty std::function throws, so optional actions are tested first. Those
        // called without a test, such as exit, selectSoundCards and mixerIndex, must be set by the
        // owner.
        if (actions_.print) {
            actions_.print();
        }
    });
    file->addSeparator()->setObjectName("mnusep10");
    QAction* exit = file->addAction("E&xit");
    exit->setObjectName("mnuExit");
    connect(exit, &QAction::triggered, this, [this] { actions_.exit(); });
}

void MainMenus::BuildSetupMenu() {
    QMenu* setup = window_.menuBar()->addMenu("&Setup");
    setup->setObjectName("mnuSetup");
    QAction* levels = setup->addAction("&Sound Card Levels...");
    levels->setObjectName("mnuSoundCard");
    connect(levels, &QAction::triggered, this, [this] {
        if (actions_.soundCardLevels) {
            actions_.soundCardLevels();
        }
    });
    QAction* selectCard = setup->addAction("Select Sound Cards...");
    selectCard->setObjectName("mnuSelectCard");
    connect(selectCard, &QAction::triggered, this, [this] { actions_.selectSoundCards(); });
    QAction* checkPath = setup->addAction("Check Sound &Path...");
    checkPath->setObjectName("mnuCheckPath");
    checkPath->setToolTip("Play a known sequence through the output and input and say what the path changes");
    connect(checkPath, &QAction::triggered, this, [this] {
        if (actions_.checkSoundPath) {
            actions_.checkSoundPath();
        }
    });
    QAction* calibration = setup->addAction("Ca&libration...");
    calibration->setObjectName("mnuCalibration");
    calibration->setToolTip(
        "Volts at full scale of the input and the output, and the load, for readings in volts and watts");
    connect(calibration, &QAction::triggered, this, [this] {
        if (actions_.calibration) {
            actions_.calibration();
        }
    });
    QMenu* mixer = setup->addMenu("Windows Mixer");
    mixer->setObjectName("mnuWindowMixer");
    QAction* play = mixer->addAction("Output (Play Control)...");
    play->setObjectName("mnuPlayControl");
    // True stands for the output's mixer, false for the input's, here and in mixerIndex.
    connect(play, &QAction::triggered, this, [this] { StartMixer(true); });
    QAction* input = mixer->addAction("Input (Record Control)...");
    input->setObjectName("mnuInputControl");
    connect(input, &QAction::triggered, this, [this] { StartMixer(false); });
    mnuDither_ = setup->addAction("&Dither Output");
    mnuDither_->setObjectName("mnuDither");
    mnuDither_->setCheckable(true);
    mnuDither_->setToolTip("TPDF dither of one LSB of the stream's format, at the output's one rounding");
    // toggled comes with a user's click and with setChecked from code, so a change made by
    // SetDither reaches the callback as well; ConnectDither has to silence it for that reason.
    connect(mnuDither_, &QAction::toggled, this, [this](bool on) {
        if (ditherToggled_) {
            ditherToggled_(on);
        }
    });
    BuildReadingsMenu(setup);
}

// One item per choice, each checked while the conventions hold it: the band, the high-pass, the
// weighting, THD+N's reference. A choice made replaces that part of the conventions alone.
void MainMenus::BuildReadingsMenu(QMenu* setup) {
    using engine::Bandwidth;
    using engine::ReadingConventions;
    using engine::ThdnReference;
    using engine::Weighting;
    QMenu* menu = setup->addMenu("Standard &Readings");
    menu->setObjectName("mnuStandardReadings");
    menu->setToolTipsVisible(true);
    // Makes one checkable item from two functions: holds tells whether given conventions match the
    // item, and apply writes the item's part into them. holds is kept in conventionChecks_ for
    // ShowConventions. Both are captured by copy, as they are parameters that end with this call
    // while the item lives on.
    const auto add = [&](const QString& text, const QString& name, const QString& tip,
                         std::function<bool(const ReadingConventions&)> holds,
                         std::function<void(ReadingConventions&, bool)> apply) {
        QAction* action = menu->addAction(text);
        action->setObjectName(name);
        action->setCheckable(true);
        action->setToolTip(tip);
        conventionChecks_.emplace_back(action, holds);
        // triggered comes from the user's choice and not from setChecked, so the ticks that
        // ShowConventions sets do not lead back here.
        connect(action, &QAction::triggered, this, [this, apply](bool checked) {
            // The change starts from the present conventions, so the other parts stay. With the 22
            // kHz band and A-weighting in force, choosing "Unweighted" gives the 22 kHz band
            // unweighted.
            ReadingConventions next = conventions_;
            apply(next, checked);
            // This also puts back a tick that Qt has just removed. A click on an item already
            // checked, say "Unweighted", arrives with checked false; apply ignores that and sets
            // kNone again, and ShowConventions ticks the item again.
            ChooseConventions(next);
        });
    };
    struct BandItem {
        Bandwidth band;
        const char* text;
        const char* name;
    };
    // No action group is needed for the single choice: bandwidth holds one value, so at most one
    // of the five tests is true.
    for (const BandItem& b : {BandItem{Bandwidth::k20k, "20 Hz to 20 kHz", "mnuBand20k"},
                              BandItem{Bandwidth::k22k, "22 Hz to 22 kHz", "mnuBand22k"},
                              BandItem{Bandwidth::k40k, "20 Hz to 40 kHz", "mnuBand40k"},
                              BandItem{Bandwidth::k80k, "20 Hz to 80 kHz", "mnuBand80k"},
                              BandItem{Bandwidth::kFull, "Full Band (0.45 x Rate)", "mnuBandFull"}}) {
        // A copy for the two functions to capture, since b refers to an element of a list that
        // ends with the loop.
        const Bandwidth band = b.band;
        add(
            b.text, b.name,
            "The band of THD+N, noise, SNR, SINAD, ENOB and the harmonics; where the rate does not "
            "allow it, the full band",
            [band](const ReadingConventions& c) { return c.bandwidth == band; },
            [band](ReadingConventions& c, bool) { c.bandwidth = band; });
    }
    menu->addSeparator();
    // The one item here that uses the checked state: it turns a part on and off by itself, while
    // the others pick one value out of several.
    add(
        "400 Hz High-Pass", "mnuHighPass400", "The band's low edge at 400 Hz instead of 20 Hz",
        [](const ReadingConventions& c) { return c.highPass400; },
        [](ReadingConventions& c, bool checked) { c.highPass400 = checked; });
    menu->addSeparator();
    struct WeightingItem {
        Weighting weighting;
        const char* text;
        const char* name;
    };
    for (const WeightingItem& w :
         {WeightingItem{Weighting::kNone, "Unweighted", "mnuWeightingNone"},
          WeightingItem{Weighting::kA, "A-Weighted (IEC 61672-1)", "mnuWeightingA"},
          WeightingItem{Weighting::kCcir468, "CCIR-468 Weighted (ITU-R BS.468-4, RMS)",
                        "mnuWeightingCcir468"}}) {
        const Weighting weighting = w.weighting;
        add(
            w.text, w.name, "The weighting of the noise and SNR readings",
            [weighting](const ReadingConventions& c) { return c.weighting == weighting; },
            [weighting](ReadingConventions& c, bool) { c.weighting = weighting; });
    }
    menu->addSeparator();
    // These two items set the same field, so choosing one unticks the other through
    // ShowConventions.
    add(
        "THD+N re Fundamental", "mnuThdnFundamental", "THD+N and SINAD referred to the fundamental",
        [](const ReadingConventions& c) { return c.thdnReference == ThdnReference::kFundamental; },
        [](ReadingConventions& c, bool) { c.thdnReference = ThdnReference::kFundamental; });
    add(
        "THD+N re Whole Signal", "mnuThdnTotal",
        "THD+N and SINAD referred to the whole signal in the band (fundamental, harmonics and noise)",
        [](const ReadingConventions& c) { return c.thdnReference == ThdnReference::kTotal; },
        [](ReadingConventions& c, bool) { c.thdnReference = ThdnReference::kTotal; });
    // Ticks the items for the initial conventions, so the menu is right even before
    // ConnectConventions is called.
    ShowConventions(conventions_);
}

// The menu and conventions_ are up to date before the callback runs, so it may call
// ShowConventions itself with other conventions and those remain. Until ConnectConventions gives a
// callback, a choice changes just the menu.
void MainMenus::ChooseConventions(const engine::ReadingConventions& conventions) {
    ShowConventions(conventions);
    if (conventionsChanged_) {
        conventionsChanged_(conventions);
    }
}

// Takes over conventions without reporting them, so it suits a change that comes from outside the
// menu.
void MainMenus::ShowConventions(const engine::ReadingConventions& conventions) {
    conventions_ = conventions;
    // With the 40 kHz band in force, the test of "mnuBand40k" is true and those of the other four
    // bands are false, which clears an older tick.
    for (const auto& [action, holds] : conventionChecks_) {
        action->setChecked(holds(conventions));
    }
}

// The callback is not called for the conventions given here, although it is stored first, because
// setChecked does not emit triggered.
void MainMenus::ConnectConventions(const engine::ReadingConventions& conventions,
                                   std::function<void(const engine::ReadingConventions&)> changed) {
    conventionsChanged_ = std::move(changed);
    ShowConventions(conventions);
}

// Reports through the callback when this changes the state; setting the state it already has emits
// no signal.
void MainMenus::SetDither(bool on) {
    mnuDither_->setChecked(on);
}

void MainMenus::ConnectDither(bool checked, std::function<void(bool on)> toggled) {
    // The callback is taken out while the first state is set, so that this state is not reported
    // as a change. The new one goes in afterwards.
    ditherToggled_ = nullptr;
    mnuDither_->setChecked(checked);
    ditherToggled_ = std::move(toggled);
}

void MainMenus::BuildViewMenu() {
    QMenu* view = window_.menuBar()->addMenu("&View");
    view->setObjectName("mnuView");
    QAction* spectrum = view->addAction("&Spectrum and Scope...");
    spectrum->setObjectName("mnuSpectrumScope");
    spectrum->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    connect(spectrum, &QAction::triggered, this, [this] {
        if (actions_.spectrumAndScope) {
            actions_.spectrumAndScope();
        }
    });
    QAction* readout = view->addAction("&Large Readout...");
    readout->setObjectName("mnuLargeReadout");
    connect(readout, &QAction::triggered, this, [this] {
        if (actions_.largeReadout) {
            actions_.largeReadout();
        }
    });
    QAction* dark = view->addAction("&Dark Plots");
    dark->setObjectName("mnuDarkPlots");
    dark->setCheckable(true);
    // toggled and not triggered, so a check set from code has the same effect as a click. The item
    // for the readout in the main window works the same way.
    connect(dark, &QAction::toggled, this, [this](bool on) {
        if (actions_.darkPlots) {
            actions_.darkPlots(on);
        }
    });
    QAction* mode = view->addAction("Large Readout in the &Main Window");
    mode->setObjectName("mnuLargeReadoutMode");
    mode->setCheckable(true);
    connect(mode, &QAction::toggled, this, [this](bool on) {
        if (actions_.largeReadoutMode) {
            actions_.largeReadoutMode(on);
        }
    });
}

void MainMenus::BuildHelpMenu() {
    QMenu* help = window_.menuBar()->addMenu("&Help");
    help->setObjectName("mnuTopAbout");
    // Kept as the place before which BuildMeasureMenu inserts.
    mnuHelp_ = help;
    QAction* contents = help->addAction("&Contents && Index...");
    contents->setObjectName("mnuHelpContents");
    connect(contents, &QAction::triggered, this, [this] { ShowHelp(kHelpContents); });
    help->addSeparator()->setObjectName("mnusep");
    QAction* check = help->addAction("Check Updates...");
    check->setObjectName("mnuCheckVersion");
    connect(check, &QAction::triggered, this, &MainMenus::CheckUpdates);
    QAction* email = help->addAction("Email Tarvi Software...");
    email->setObjectName("mnuemail");
    connect(email, &QAction::triggered, this, &MainMenus::EmailTarvi);
    help->addSeparator()->setObjectName("mnusep1");
    QAction* about = help->addAction("&About...");
    about->setObjectName("mnuAbout");
    connect(about, &QAction::triggered, this, &MainMenus::ShowAbout);
}

// Just before Help, so that it follows whatever menus come before Help.
void MainMenus::BuildMeasureMenu() {
    // Made by hand because addMenu on the bar would append it after Help. Inserting does not pass
    // ownership to the bar, so the window is given as the parent that deletes it.
    auto* measure = new QMenu("&Measure", &window_);
    measure->setObjectName("mnuMeasure");
    window_.menuBar()->insertMenu(mnuHelp_->menuAction(), measure);
    QAction* frequency = measure->addAction("&Frequency Sweep...");
    frequency->setObjectName("mnuFrequencySweep");
    connect(frequency, &QAction::triggered, this, [this] {
        // The one sweep action serves two items: true asks for the frequency sweep, false for the
        // level sweep.
        if (actions_.sweep) {
            actions_.sweep(true);
        }
    });
    QAction* level = measure->addAction("&Level Sweep...");
    level->setObjectName("mnuLevelSweep");
    connect(level, &QAction::triggered, this, [this] {
        if (actions_.sweep) {
            actions_.sweep(false);
        }
    });
    QAction* figures = measure->addAction("&Converter Figures...");
    figures->setObjectName("mnuConverterFigures");
    connect(figures, &QAction::triggered, this, [this] {
        if (actions_.figures) {
            actions_.figures();
        }
    });
    measure->addSeparator();
    QAction* library = measure->addAction("Li&brary...");
    library->setObjectName("mnuLibrary");
    connect(library, &QAction::triggered, this, [this] {
        if (actions_.library) {
            actions_.library();
        }
    });
}

void MainMenus::SetPrintEnabled(bool enabled) {
    // Without a print action the item stays off even when enabled is true.
    mnuPrint_->setEnabled(enabled && static_cast<bool>(actions_.print));
}

void MainMenus::StartMixer(bool output) {
    const int index = actions_.mixerIndex(output);
    const MixerCommand command = MixerCommandFor(*services_.store, services_.osMajorVersion, output, index);
    // An empty program name goes straight to the message without a start being tried, and a start
    // that returns false ends in the same message.
    if (command.program.isEmpty() || !services_.startProgram(command.program, command.args)) {
        services_.messages->Show("Unable to start the system mixer \"" + S(command.program) + "\"",
                                 MessageIcon::kExclamation);
    }
}

void MainMenus::CheckUpdates() {
    // An answer other than yes stops here, before an address is opened.
    if (services_.messages->Show(
            "You must be connected to the Internet to continue.\r\rProceed with update check ?",
            MessageIcon::kQuestion, MessageButtons::kYesNo) != MessageAnswer::kYes) {
        return;
    }
    ShellOpen(*services_.messages, services_.openUrl, VersionCheckAddress(), "version-check page");
}

void MainMenus::EmailTarvi() {
    if (services_.messages->Show("You must be connected to the Internet to continue.\r\rContinue ?",
                                 MessageIcon::kQuestion, MessageButtons::kYesNo) != MessageAnswer::kYes) {
        return;
    }
    // Opens a contact page through openUrl, as the update check does with its own page; no mail is
    // written here.
    ShellOpen(*services_.messages, services_.openUrl, ContactAddress(), "contact page");
}

// In the browser, or in the program's own help window where there is none.
void MainMenus::ShowHelp(int helpContext) {
    OpenHelpPage(HelpContextUrl(helpContext), services_.openUrl, window_);
}

void MainMenus::ShowAbout() {
    // Made when about_ is null; otherwise the same window is shown again. show does not block, so
    // the main window stays usable, and raise brings forward a window that was already open behind
    // others.
    if (about_ == nullptr) {
        about_ = new frmAbout(*services_.store, *services_.messages, services_.openUrl,
                              services_.startProgram, &window_);
    }
    about_->show();
    about_->raise();
}

}  // namespace qm::app
