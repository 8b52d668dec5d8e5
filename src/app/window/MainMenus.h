#pragma once
// The main window's menu bar: File (Print, Exit), Setup (the level dialog, the device dialog, the
// sound-path check, the calibration, the system's mixer, the output's dither, the standard
// readings' band, weighting and THD+N reference), View (the spectrum and scope
// window), Measure (the automatic sweeps) and Help (the help pages, the maker's pages, the about
// box). The shell commands run here; what belongs to the window comes in as actions. Window
// thread only.

#include <QObject>
#include <QPointer>
#include <functional>
#include <utility>
#include <vector>

#include "app/window/MainWindowServices.h"
#include "engine/ReadingConventions.h"

class QAction;
class QMenu;
class QMainWindow;

namespace qm::app {

class frmAbout;

// What the menu items do in the window.
struct MainMenuActions {
    std::function<void()> print;                    // the print report of the meter page
    std::function<void()> exit;                     // presses the Exit button
    std::function<void()> soundCardLevels;          // the level dialog
    std::function<void()> selectSoundCards;         // the device dialog
    std::function<void()> checkSoundPath;           // the sound-path check's window
    std::function<void()> calibration;              // the calibration dialog
    std::function<void()> spectrumAndScope;         // opens (or raises) the spectrum and scope window
    std::function<void()> largeReadout;             // opens (or raises) the large readout
    std::function<void(bool on)> largeReadoutMode;  // the main window shows the large readout alone
    std::function<void(bool on)> darkPlots;         // every plot in the dark theme, or the light
    // The mixer device the output (true) or input (false) device was matched to.
    std::function<int(bool output)> mixerIndex;
    // Measure > Frequency Sweep (true) or Level Sweep (false): opens (or raises) its window.
    std::function<void(bool frequency)> sweep;
    std::function<void()> figures;  // Measure > Converter Figures...
    std::function<void()> library;  // Measure > Library...
};

class MainMenus : public QObject {
  public:
    // `services` belongs to the window and outlives the menus; the store in it is read when
    // a command runs, so it may be opened after the menus are built.
    MainMenus(QMainWindow& window, const MainWindowServices& services, MainMenuActions actions);

    // Setup > Dither Output: shows `checked` and calls `toggled` with each change by the user.
    void ConnectDither(bool checked, std::function<void(bool on)> toggled);
    // Checks or clears it as the user does (the toggle's handling runs on a change).
    void SetDither(bool on);

    // Setup > Standard Readings: shows `conventions` and calls `changed` with each choice the
    // user makes there.
    void ConnectConventions(const engine::ReadingConventions& conventions,
                            std::function<void(const engine::ReadingConventions&)> changed);
    // Shows `conventions` (chosen elsewhere: the command line) without calling `changed`.
    void ShowConventions(const engine::ReadingConventions& conventions);

    // File > Print is enabled only while the meter page is shown and printing is possible.
    void SetPrintEnabled(bool enabled);
    void ShowHelp(int helpContext);

  private:
    void BuildFileMenu();
    void BuildSetupMenu();
    void BuildReadingsMenu(QMenu* setup);
    void ChooseConventions(const engine::ReadingConventions& conventions);
    void BuildViewMenu();
    void BuildHelpMenu();
    void BuildMeasureMenu();
    void StartMixer(bool output);
    void CheckUpdates();
    void EmailTarvi();
    void ShowAbout();

    QMainWindow& window_;
    const MainWindowServices& services_;
    MainMenuActions actions_;
    QAction* mnuPrint_ = nullptr;
    QAction* mnuDither_ = nullptr;
    QMenu* mnuHelp_ = nullptr;
    std::function<void(bool)> ditherToggled_;
    // Setup > Standard Readings: one checkable item per band, the high-pass, per weighting and
    // per reference.
    std::vector<std::pair<QAction*, std::function<bool(const engine::ReadingConventions&)>>>
        conventionChecks_;
    engine::ReadingConventions conventions_;
    std::function<void(const engine::ReadingConventions&)> conventionsChanged_;
    QPointer<frmAbout> about_;
};

}  // namespace qm::app
