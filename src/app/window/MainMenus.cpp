#include "app/window/MainMenus.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "app/controls/WindowControls.h"
#include "app/window/AboutBox.h"
#include "app/window/HelpPages.h"
#include "app/window/ShellCommands.h"

namespace qm::app {

MainMenus::MainMenus(QMainWindow& window, const MainWindowServices& services, MainMenuActions actions)
    : QObject(&window), window_(window), services_(services), actions_(std::move(actions)) {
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
    mnuPrint_->setEnabled(false);
    connect(mnuPrint_, &QAction::triggered, this, [this] {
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
    connect(play, &QAction::triggered, this, [this] { StartMixer(true); });
    QAction* input = mixer->addAction("Input (Record Control)...");
    input->setObjectName("mnuInputControl");
    connect(input, &QAction::triggered, this, [this] { StartMixer(false); });
    mnuDither_ = setup->addAction("&Dither Output");
    mnuDither_->setObjectName("mnuDither");
    mnuDither_->setCheckable(true);
    mnuDither_->setToolTip("TPDF dither of one LSB of the stream's format, at the output's one rounding");
    connect(mnuDither_, &QAction::toggled, this, [this](bool on) {
        if (ditherToggled_) {
            ditherToggled_(on);
        }
    });
}

void MainMenus::ConnectDither(bool checked, std::function<void(bool on)> toggled) {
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
}

void MainMenus::BuildHelpMenu() {
    QMenu* help = window_.menuBar()->addMenu("&Help");
    help->setObjectName("mnuTopAbout");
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
    auto* measure = new QMenu("&Measure", &window_);
    measure->setObjectName("mnuMeasure");
    window_.menuBar()->insertMenu(mnuHelp_->menuAction(), measure);
    QAction* frequency = measure->addAction("&Frequency Sweep...");
    frequency->setObjectName("mnuFrequencySweep");
    connect(frequency, &QAction::triggered, this, [this] {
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
    mnuPrint_->setEnabled(enabled && static_cast<bool>(actions_.print));
}

void MainMenus::StartMixer(bool output) {
    const int index = actions_.mixerIndex(output);
    const MixerCommand command = MixerCommandFor(*services_.store, services_.osMajorVersion, output, index);
    if (command.program.isEmpty() || !services_.startProgram(command.program, command.args)) {
        services_.messages->Show("Unable to start the system mixer \"" + S(command.program) + "\"",
                                 MessageIcon::kExclamation);
    }
}

void MainMenus::CheckUpdates() {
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
    ShellOpen(*services_.messages, services_.openUrl, ContactAddress(), "contact page");
}

void MainMenus::ShowHelp(int helpContext) {
    ShellOpen(*services_.messages, services_.openUrl, HelpContextUrl(helpContext), "help page");
}

void MainMenus::ShowAbout() {
    if (about_ == nullptr) {
        about_ = new frmAbout(*services_.store, *services_.messages, services_.openUrl,
                              services_.startProgram, &window_);
    }
    about_->show();
    about_->raise();
}

}  // namespace qm::app
