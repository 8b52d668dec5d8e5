#pragma once
// Runs of the built program (QM_PROGRAM_PATH) as a separate process, in folders of the test's
// own: a home with the configuration folder in it, and a runtime folder, where the
// single-instance lock lives. Without a test sound server (PULSE_SERVER unset, pulseServer
// empty) the program is pointed at none, so that nothing starts one.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "common/DeviceGuid.h"
#include "settings/QtSettingsStore.h"

namespace qm::test {

class ProgramRun {
  public:
    struct Result {
        bool finished = false;
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };

    ProgramRun() { EXPECT_TRUE(folder.isValid() && runtime.isValid()); }

    // Chooses the built-in card, its input and output at 48000 Hz, in the settings file.
    void ChooseBuiltInCard() const {
        settings::QtSettingsStore store(settingsPath.toStdString());
        store.SaveSetting("SoundCard", "SampleRate", "0");
        store.SaveSetting("SoundCard", "Input", DeviceGuid(kLoopbackInputName));
        store.SaveSetting("SoundCard", "Output", DeviceGuid(kLoopbackOutputName));
    }

    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", folder.path());
        env.insert("XDG_CONFIG_HOME", folder.filePath("config"));
        env.insert("XDG_CACHE_HOME", folder.filePath("cache"));  // no kept plans of the user's
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        if (!pulseServer.isEmpty()) {
            env.insert("PULSE_SERVER", pulseServer);
        } else if (!env.contains("PULSE_SERVER")) {
            env.insert("PULSE_SERVER", "unix:" + folder.filePath("no-server"));
        }
        for (const QString& name : extraEnvironment.keys()) {
            env.insert(name, extraEnvironment.value(name));
        }
        return env;
    }

    std::unique_ptr<QProcess> Start(const QStringList& args) const {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(Environment());
        if (!workingDirectory.isEmpty()) {
            process->setWorkingDirectory(workingDirectory);
        }
        process->start(QM_PROGRAM_PATH, args);
        return process;
    }

    // Runs the program to its end; a run that does not end in `timeoutMs` fails the test.
    Result Run(const QStringList& args, int timeoutMs = 60000) const {
        const std::unique_ptr<QProcess> process = Start(args);
        Result result;
        result.finished =
            process->waitForFinished(timeoutMs) && process->exitStatus() == QProcess::NormalExit;
        EXPECT_TRUE(result.finished) << "the program did not end by itself: " << args.join(' ').toStdString();
        result.exitCode = process->exitCode();
        result.out = process->readAllStandardOutput();
        result.err = process->readAllStandardError();
        return result;
    }

    QTemporaryDir folder;
    QTemporaryDir runtime;
    QString settingsPath = folder.filePath("settings.ini");
    QString pulseServer;                   // the server the program reaches, when set
    QProcessEnvironment extraEnvironment;  // set on top of the rest
    QString workingDirectory;              // the test's own when empty
};

}  // namespace qm::test
