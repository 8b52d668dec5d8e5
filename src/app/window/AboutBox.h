#pragma once
// frmAbout: the about box with the version, the maker's web address and the
// system-information launcher. Not modal.

#include <QDialog>
#include <QStringList>
#include <functional>

#include "common/UserMessages.h"
#include "settings/SettingsStore.h"

class QLabel;
class QPushButton;

namespace qm::app {

class frmAbout : public QDialog {
  public:
    frmAbout(const settings::SettingsStore& store, UserMessages& messages,
             std::function<bool(const QString&)> openUrl,
             std::function<bool(const QString&, const QStringList&)> startProgram, QWidget* parent = nullptr);

    // "&System Info...": starts the system-information tool, or says that there is none.
    void StartSysInfo();

  private:
    const settings::SettingsStore& store_;
    UserMessages& messages_;
    std::function<bool(const QString&)> openUrl_;
    std::function<bool(const QString&, const QStringList&)> startProgram_;
};

}  // namespace qm::app
