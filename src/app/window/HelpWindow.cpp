/*
 * Shows help pages in a text browser of the program's own when no other browser takes them.
 * OpenHelpPage offers the address to openUrl first, then finds or makes a HelpWindow under the
 * window that can take input, and ShowPage loads the page there. Back and Forward follow the text
 * browser's own history, and the title follows the page shown.
 */
#include "app/window/HelpWindow.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "app/controls/ScreenFit.h"
#include "app/controls/WindowPlacing.h"
#include "app/window/HelpPages.h"

namespace qm::app {

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("frmHelp");
    setWindowTitle("Help");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    cmdBack_ = new QPushButton("&Back");
    cmdBack_->setObjectName("cmdHelpBack");
    cmdForward_ = new QPushButton("&Forward");
    cmdForward_->setObjectName("cmdHelpForward");
    auto* contents = new QPushButton("&Contents");
    contents->setObjectName("cmdHelpContents");
    auto* close = new QPushButton("Close");
    close->setObjectName("cmdHelpClose");
    row->addWidget(cmdBack_);
    row->addWidget(cmdForward_);
    row->addWidget(contents);
    row->addStretch(1);
    row->addWidget(close);
    layout->addLayout(row);
    browser_ = new QTextBrowser;
    browser_->setObjectName("txtHelp");
    // Pages and their anchors within the window; web addresses in the desktop's handler.
    browser_->setOpenLinks(true);
    browser_->setOpenExternalLinks(true);
    layout->addWidget(browser_, 1);
    contents_ = QUrl::fromLocalFile(QDir(HelpFolder()).filePath("index.html"));
    // The history is empty at first; the availability signals connected below switch these buttons
    // from then on.
    cmdBack_->setEnabled(false);
    cmdForward_->setEnabled(false);
    connect(cmdBack_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(cmdForward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(contents, &QPushButton::clicked, this, [this] { ShowPage(contents_); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(browser_, &QTextBrowser::backwardAvailable, cmdBack_, &QPushButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, cmdForward_, &QPushButton::setEnabled);
    // Links, Back and Forward change the page without ShowPage, so the title is renewed from this
    // signal too.
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] { ShowTitle(); });
    const QFontMetrics fm = fontMetrics();
    // Wide enough for a page's lines of text and the window's title beside the frame's buttons.
    const QSize wanted(100 * fm.averageCharWidth(), 36 * fm.height());
    ResizeWithinScreen(*this, wanted);
    if (parent != nullptr) {
        PlaceBesideWhenFirstShown(*this, *parent, wanted);
    }
}

void HelpWindow::ShowPage(const QUrl& url) {
    browser_->setSource(url);
    ShowTitle();
    show();
    raise();
    activateWindow();
}

void HelpWindow::ShowTitle() {
    const QString title = browser_->documentTitle();
    // A page titled "Levels" gives "Help: Levels"; one without a title gives "Help".
    setWindowTitle(title.isEmpty() ? QString("Help") : "Help: " + title);
}

void OpenHelpPage(const QString& url, const std::function<bool(const QString&)>& openUrl, QWidget& parent) {
    // An empty openUrl counts as no browser; calling it would throw.
    if (openUrl && openUrl(url)) {
        return;
    }
    // No browser: the program's own window. In front of a modal dialog it is that dialog's
    // child (others would not take input while it is open), and goes with it.
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* owner = modal != nullptr ? modal : &parent;
    HelpWindow* window = nullptr;
    // HelpWindow declares no Q_OBJECT, so it is found by the object name its constructor sets,
    // then cast. Direct children alone are searched, so the main window does not pick up a help
    // window that belongs to a dialog.
    for (QWidget* child : owner->findChildren<QWidget*>("frmHelp", Qt::FindDirectChildrenOnly)) {
        window = dynamic_cast<HelpWindow*>(child);
    }
    if (window == nullptr) {
        // Closing hides the window without deleting it, so a later call finds it again; the owner
        // deletes it.
        window = new HelpWindow(owner);
    }
    window->ShowPage(QUrl(url));
}

}  // namespace qm::app
