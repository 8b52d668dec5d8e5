#pragma once
// The two ways the program shows a message: real message boxes on the desktop, and in the
// headless run a line on standard error with the default button taken, so that nothing
// waits for a person.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

#include "common/UserMessages.h"
#include "errorlog/FatalErrorWindow.h"

namespace qm::app {

class QtUserMessages : public UserMessages {
  public:
    using UserMessages::Show;
    // Message boxes are owned by `parent` when it is set.
    void SetParent(QWidget* parent) { parent_ = parent; }
    MessageAnswer Show(std::string_view text, MessageIcon icon, MessageButtons buttons,
                       std::string_view title) override;

  private:
    QPointer<QWidget> parent_;
};

class StderrUserMessages : public UserMessages {
  public:
    using UserMessages::Show;
    // Prints "QuillonMeter: text" ("QuillonMeter: title: text" when the title is not the
    // program's), line breaks as blanks, and answers with the first button.
    MessageAnswer Show(std::string_view text, MessageIcon icon, MessageButtons buttons,
                       std::string_view title) override;
};

// The headless form of the fatal sound-card error window: its text on standard error, then
// `onShown` (the headless run ends with a failure).
class StderrFatalErrorWindow : public errorlog::FatalErrorWindow {
  public:
    explicit StderrFatalErrorWindow(std::function<void()> onShown = {}) : onShown_(std::move(onShown)) {}
    void ShowModal(const std::string& soundCardErrorMessage) override;

  private:
    std::function<void()> onShown_;
};

// The button a message box takes when nobody chooses: its first one.
MessageAnswer DefaultAnswer(MessageButtons buttons);

}  // namespace qm::app
