/*
 * Shows the fatal error in a modal dialog whose buttons run the caller's actions or a diagnostics
 * tool. For the tool, the command is resolved from the settings, the old report is deleted, the
 * process is started detached, and short nested event loops run until the report file exists or
 * the time is up. ShowModal wraps the dialog in one blocking call.
 */
#include "errorlog/frmError.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "errorlog/ErrorLog.h"
#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"

namespace qm::errorlog {

DiagnosticsCommand ResolveDiagnosticsCommand(const settings::SettingsStore& settings,
                                             const QString& reportPath) {
    const QString configured =
        QString::fromStdString(settings::ReadSetting(settings, settings::kDiagnosticsCommand)).trimmed();
    DiagnosticsCommand command;
    // A blank setting makes this program its own tool, run with --sound-report.
    if (configured.isEmpty()) {
        command.program = QCoreApplication::applicationFilePath();
        command.arguments = {QStringLiteral("--sound-report")};
    } else {
        // Double quotes keep a path with spaces together: "/opt/my tool" -v gives the program
        // /opt/my tool and the argument -v. A setting that splits into nothing leaves the program
        // empty, which RunDiagnostics reports as (none).
        QStringList parts = QProcess::splitCommand(configured);
        command.program = parts.isEmpty() ? QString() : parts.takeFirst();
        command.arguments = parts;
    }
    // The report path comes last for either kind of command, as one argument, so spaces in it need
    // no quoting.
    command.arguments.append(reportPath);
    return command;
}

frmError::frmError(const std::string& soundCardErrorMessage, settings::SettingsStore& settings,
                   UserMessages& messages, FatalErrorActions actions, std::string folder, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      messages_(messages),
      actions_(std::move(actions)),
      folder_(std::move(folder)) {
    // RunDiagnostics joins the folder and the file name directly, so the slash must be there. An
    // empty folder stays empty instead of turning into the root.
    if (!folder_.empty() && folder_.back() != '/') {
        folder_ += '/';
    }
    setObjectName("frmError");
    setWindowTitle("Tarvi Quillon Meter");
    setModal(true);

    auto* heading = new QLabel("Fatal Sound Card Error", this);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);

    // The message's CR line breaks are shown as line breaks.
    lblErrorMessage = new QLabel(QString::fromStdString(soundCardErrorMessage).replace('\r', '\n'), this);
    lblErrorMessage->setObjectName("lblErrorMessage");
    lblErrorMessage->setWordWrap(true);
    lblErrorMessage->setMinimumWidth(420);

    cmdDirectX = new QPushButton("Run DirectX Diag", this);
    cmdDirectX->setObjectName("cmdDirectX");
    cmdNewSoundCard = new QPushButton("Select New Sound Devices", this);
    cmdNewSoundCard->setObjectName("cmdNewSoundCard");
    Command1 = new QPushButton("End Program", this);
    Command1->setObjectName("Command1");
    Command2 = new QPushButton("Help", this);
    Command2->setObjectName("Command2");

    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {cmdDirectX, cmdNewSoundCard, Command1, Command2}) {
        // Push buttons in a dialog are auto-default unless told otherwise; turning this off keeps
        // Enter from clicking one the user did not choose.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(lblErrorMessage);
    layout->addLayout(buttons);

    connect(cmdDirectX, &QPushButton::clicked, this, [this] { RunDiagnostics(); });
    // The action runs while this dialog is still open; the dialog then closes even when no action
    // was given.
    connect(cmdNewSoundCard, &QPushButton::clicked, this, [this] {
        if (actions_.selectNewSoundDevices) {
            actions_.selectNewSoundDevices();
        }
        accept();
    });
    // Unlike the button before it, this one does not close the dialog itself; that is left to the
    // action.
    connect(Command1, &QPushButton::clicked, this, [this] {
        if (actions_.endProgram) {
            actions_.endProgram();
        }
    });
    connect(Command2, &QPushButton::clicked, this, [this] {
        if (actions_.showHelp) {
            actions_.showHelp(kFatalErrorHelpContext);
        }
    });

    // On loading: normal cursor and a beep.
    QApplication::restoreOverrideCursor();
    QApplication::beep();
}

// The setting is read at each click, so a changed command counts from the next run.
void frmError::RunDiagnostics() {
    const QString reportPath = QString::fromStdString(folder_) + kDiagnosticsFileName;
    const DiagnosticsCommand command = ResolveDiagnosticsCommand(settings_, reportPath);
    // The old report goes before the tool starts, so that a quick tool's new file survives.
    QFile::remove(reportPath);
    // An empty program and a failed start share one message. The return comes before the button
    // and cursor change, so there is nothing to restore.
    if (command.program.isEmpty() || !QProcess::startDetached(command.program, command.arguments)) {
        const QString name =
            command.program.isEmpty() ? QStringLiteral("(none)") : QFileInfo(command.program).fileName();
        messages_.Show(("Unable to find '" + name + "'").toStdString(), MessageIcon::kInformation);
        return;
    }
    const QString caption = cmdDirectX->text();
    // The wait below still delivers clicks; a second one would start a nested run that deletes the
    // report this run waits for.
    cmdDirectX->setEnabled(false);
    cmdDirectX->setText("Running " + QFileInfo(command.program).fileName() + "...");
    // Override cursors stack, so this call needs exactly one matching restore after the loop.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QElapsedTimer waited;
    waited.start();
    // The window stays responsive: events run between the looks at the file.
    while (!QFileInfo::exists(reportPath) && waited.elapsed() < diagnosticsTimeoutMs_) {
        // Each pass handles events for about 50 ms and then looks again, so the wait can overrun
        // its limit by about one pass, or longer if a handler is slow.
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Reached both when the report appears and when the time runs out.
    QApplication::restoreOverrideCursor();
    cmdDirectX->setEnabled(true);
    cmdDirectX->setText(caption);
    // Disabling the button took the keyboard focus from it, so it is given back.
    cmdDirectX->setFocus();
}

void QtFatalErrorWindow::ShowModal(const std::string& soundCardErrorMessage) {
    // A new dialog is built for each call and destroyed on return; exec blocks until it closes.
    frmError window(soundCardErrorMessage, settings_, messages_, actions_, folder_, parent_);
    window.exec();
}

}  // namespace qm::errorlog
