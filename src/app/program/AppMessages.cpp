#include "app/program/AppMessages.h"

#include <QMessageBox>
#include <cstdio>
#include <string>

namespace qm::app {

namespace {

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

MessageAnswer DefaultAnswer(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::kOk:
        case MessageButtons::kOkCancel:
            return MessageAnswer::kOk;
        case MessageButtons::kYesNo:
        case MessageButtons::kYesNoCancel:
            return MessageAnswer::kYes;
    }
    return MessageAnswer::kOk;
}

MessageAnswer QtUserMessages::Show(std::string_view text, MessageIcon icon, MessageButtons buttons,
                                   std::string_view title) {
    QMessageBox box(parent_);
    box.setWindowTitle(Q(title));
    // Message texts break lines with CR, as the program's texts are written.
    QString body = Q(text);
    body.replace("\r\n", "\n").replace('\r', '\n');
    box.setText(body);
    switch (icon) {
        case MessageIcon::kNone:
            break;
        case MessageIcon::kInformation:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageIcon::kExclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::kQuestion:
            box.setIcon(QMessageBox::Question);
            break;
        case MessageIcon::kCritical:
            box.setIcon(QMessageBox::Critical);
            break;
    }
    switch (buttons) {
        case MessageButtons::kOk:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MessageButtons::kOkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Ok);
            break;
        case MessageButtons::kYesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            break;
        case MessageButtons::kYesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Yes);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Ok:
            return MessageAnswer::kOk;
        case QMessageBox::Yes:
            return MessageAnswer::kYes;
        case QMessageBox::No:
            return MessageAnswer::kNo;
        default:
            return MessageAnswer::kCancel;
    }
}

void StderrFatalErrorWindow::ShowModal(const std::string& soundCardErrorMessage) {
    StderrUserMessages().Show(soundCardErrorMessage, MessageIcon::kCritical, MessageButtons::kOk,
                              "Fatal Sound Card Error");
    if (onShown_) {
        onShown_();
    }
}

MessageAnswer StderrUserMessages::Show(std::string_view text, MessageIcon /*icon*/, MessageButtons buttons,
                                       std::string_view title) {
    std::string line(title);
    line += ": ";
    for (char c : text) {
        line += (c == '\r' || c == '\n') ? ' ' : c;
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
    return DefaultAnswer(buttons);
}

}  // namespace qm::app
