#pragma once
// The device dialog: the output device, the capture device and the sample rate. While it is
// open, capture and playback are stopped; OK stores the choice and rebuilds the streams;
// closing it with working streams starts capture again. Qt Widgets, window thread only.

#include <QDialog>
#include <memory>
#include <string>

#include "audio/AudioStreams.h"
#include "audio/DeviceDialogHost.h"
#include "common/UserMessages.h"
#include "settings/SettingsStore.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace qm::audio {

inline constexpr int kDeviceDialogHelpContext = 302;

class frmDevices : public QDialog {
    Q_OBJECT
  public:
    // All parts outlive the dialog. `desktopFolder`: where the two diagnostics files are
    // deleted on closing. Loading runs here; see loaded().
    frmDevices(AudioStreams& streams, settings::SettingsStore& settings, UserMessages& messages,
               DeviceDialogHost& host, std::string desktopFolder, QWidget* parent = nullptr);
    ~frmDevices() override;

    // False when loading found no usable device lists: the message was shown and the
    // program ended; the dialog must not be shown.
    bool loaded() const { return loaded_; }
    // Shows the dialog modally when it loaded; the dialog's result.
    int Run();

    void done(int result) override;

    QComboBox* cmbOutputMixer;
    QComboBox* cmbInputMixer;
    QComboBox* cmbSampleRate;
    QComboBox* cmbSampleFormat;  // "16-bit", "24-bit", "32-bit float", as stored "16", "24", "32f"
    QLabel* lblVistaNote;
    QLabel* lblHint;
    QPushButton* cmdOkay;
    QPushButton* cmdCancel;
    QPushButton* cmdHelp;

  private:
    bool Load();
    void Okay();
    bool Closing();

    AudioStreams& streams_;
    settings::SettingsStore& settings_;
    UserMessages& messages_;
    DeviceDialogHost& host_;
    std::string desktopFolder_;
    std::unique_ptr<DeviceList> inputs_;
    std::unique_ptr<DeviceList> outputs_;
    bool loaded_ = false;
};

}  // namespace qm::audio
