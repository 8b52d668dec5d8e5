#pragma once
// The program's own window for its help pages, for a system that has no browser to show them:
// a text browser over the installed HTML pages, their links and anchors followed within it,
// with Back, Forward and Contents. Addresses outside the pages go to the desktop's handler.
// Window thread only.

#include <QUrl>
#include <QWidget>
#include <functional>

class QPushButton;
class QTextBrowser;

namespace qm::app {

class HelpWindow : public QWidget {
  public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows the page at `url` (a file:// address of a help page, an anchor after "#").
    void ShowPage(const QUrl& url);
    QTextBrowser* browser() const { return browser_; }

  private:
    void ShowTitle();

    QTextBrowser* browser_ = nullptr;
    QPushButton* cmdBack_ = nullptr;
    QPushButton* cmdForward_ = nullptr;
    QUrl contents_;
};

// Opens a help page: in the user's browser through `openUrl` where it opens one, else in the
// program's help window (made under `parent` the first time; under the modal dialog in front,
// when there is one, so that it can be used while that dialog is open).
void OpenHelpPage(const QString& url, const std::function<bool(const QString&)>& openUrl, QWidget& parent);

}  // namespace qm::app
