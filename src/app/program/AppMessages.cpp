#include "app/program/AppMessages.h"

#include <QMessageBox>
#include <algorithm>
#include <cstdio>
#include <string>

#include "common/ConsoleMessage.h"

namespace qm::app {

namespace {

// Set by StderrFatalErrorWindow and not cleared here, so it holds for the rest of the process,
// whichever object shows the next message.
bool fatalErrorShown = false;

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Must agree with the default buttons set in QtUserMessages::Show, so that a headless run takes
// the same path as a person who presses Enter.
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

// Blocks in the box's own event loop until it is answered. A parent that has been destroyed reads
// as null through the QPointer, and the box then opens without one.
MessageAnswer QtUserMessages::Show(std::string_view text, MessageIcon icon, MessageButtons buttons,
                                   std::string_view title) {
    QMessageBox box(parent_);
    box.setWindowTitle(Q(title));
    // Message texts break lines with CR, as the program's texts are written.
    QString body = Q(text);
    // CR LF goes first: "a\r\nb" becomes one line break, where replacing the lone CR first would
    // make two.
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
        // Cancel, and whatever else exec may return, counts as kCancel.
        default:
            return MessageAnswer::kCancel;
    }
}

// Once a fatal sound-card error is on standard error the headless run is ending: what the
// failing start-up says after it (the same failure again, the device dialog's messages)
// adds nothing, so the failure is one line.
void StderrFatalErrorWindow::ShowModal(const std::string& soundCardErrorMessage) {
    if (!fatalErrorShown) {
        // Printed before the flag is set, because StderrUserMessages::Show prints nothing once it
        // is.
        StderrUserMessages().Show(soundCardErrorMessage, MessageIcon::kCritical, MessageButtons::kOk,
                                  "Fatal Sound Card Error");
        fatalErrorShown = true;
    }
    // Called on a repeated error too, even though its text is not printed again. The test is
    // needed because calling an empty std::function throws.
    if (onShown_) {
        onShown_();
    }
}

MessageAnswer StderrUserMessages::Show(std::string_view text, MessageIcon /*icon*/, MessageButtons buttons,
                                       std::string_view title) {
    if (fatalErrorShown) {
        return DefaultAnswer(buttons);
    }
    std::string body(text);
    std::replace(body.begin(), body.end(), '\r', ' ');  // the texts' own line breaks
    // The program's own prefix; a title of its own (a window's) goes in front of the text.
    PrintMessage(title.empty() || title == kApplicationTitle ? body : std::string(title) + ": " + body);
    return DefaultAnswer(buttons);
}

}  // namespace qm::app
