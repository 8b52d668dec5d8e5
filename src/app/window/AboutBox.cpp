/*
 * Lays out the About dialog in a grid: the icon beside title, version and build, then the home
 * page link and the buttons. The link and System Info go through the two functions passed to the
 * constructor, and a failed start of System Info ends in a message.
 */
#include "app/window/AboutBox.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include "app/controls/Version.h"
#include "app/window/ShellCommands.h"

namespace qm::app {

frmAbout::frmAbout(const settings::SettingsStore& store, UserMessages& messages,
                   std::function<bool(const QString&)> openUrl,
                   std::function<bool(const QString&, const QStringList&)> startProgram, QWidget* parent)
    : QDialog(parent),
      store_(store),
      messages_(messages),
      openUrl_(std::move(openUrl)),
      startProgram_(std::move(startProgram)) {
    setObjectName("frmAbout");
    // The length is passed along with the pointer, so the text needs no closing zero.
    const QString title = QString::fromUtf8(kApplicationTitle.data(), kApplicationTitle.size());
    setWindowTitle("About " + title);

    auto* grid = new QGridLayout(this);
    auto* picIcon = new QLabel;
    picIcon->setObjectName("picIcon");
    picIcon->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(48, 48));
    // The icon spans the three rows of title, version and build, and stays at their top.
    grid->addWidget(picIcon, 0, 0, 3, 1, Qt::AlignTop);

    auto* lblTitle = new QLabel(title);
    lblTitle->setObjectName("lblTitle");
    QFont big = lblTitle->font();
    // A 10 point font becomes 14 point.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    lblTitle->setFont(big);
    grid->addWidget(lblTitle, 0, 1);
    auto* lblVersion =
        new QLabel("Version " + QString::fromUtf8(kVersionNumber.data(), kVersionNumber.size()));
    lblVersion->setObjectName("lblVersion");
    grid->addWidget(lblVersion, 1, 1);
    auto* lblBuild = new QLabel("Build " + QString::fromUtf8(kVersionComment.data(), kVersionComment.size()));
    lblBuild->setObjectName("lblBuild");
    grid->addWidget(lblBuild, 2, 1);

    const QString home = HomeAddress();
    // Without an address the label is plain text and has no link to activate. Escaping keeps
    // characters such as & from being read as markup.
    auto* lblLink = new QLabel(home.isEmpty() ? QString("Tarvi Software")
                                              : QString("<a href=\"%1\">%1</a>").arg(home.toHtmlEscaped()));
    lblLink->setObjectName("lblLink");
    lblLink->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // QLabel does not open links by itself unless told to, so the click is handled here. The
    // address is fetched anew instead of being taken from the label.
    connect(lblLink, &QLabel::linkActivated, this,
            [this](const QString&) { ShellOpen(messages_, openUrl_, HomeAddress(), "home page"); });
    grid->addWidget(lblLink, 3, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cmdOK = new QPushButton("OK");
    cmdOK->setObjectName("cmdOK");
    // Enter presses OK.
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::close);
    auto* cmdSysInfo = new QPushButton("&System Info...");
    cmdSysInfo->setObjectName("cmdSysInfo");
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::StartSysInfo);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdSysInfo);
    grid->addLayout(buttons, 4, 0, 1, 2);
}

void frmAbout::StartSysInfo() {
    const MixerCommand command = SystemInfoCommand(store_);
    // The tests run from left to right: an empty std::function would throw when called, so it is
    // tested before the call. No program, no function and a failed start all lead to the same
    // message.
    if (command.program.isEmpty() || !startProgram_ || !startProgram_(command.program, command.args)) {
        messages_.Show("System Information Is Unavailable At This Time");
    }
}

}  // namespace qm::app
