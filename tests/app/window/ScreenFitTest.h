#pragma once
// The screen-fit tests' fixture: a window on a small screen at its natural size, or on a larger one
// at 1.5 times, checked for fitting within the screen with every text whole and apart.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "CardWindowTest.h"
#include "app/controls/ScreenFit.h"
#include "app/library/LibraryWindow.h"
#include "app/meter/MeterPage.h"
#include "app/meter/StandardReadingsFrame.h"
#include "app/pathcheck/PathCheckWindow.h"
#include "app/remote/RemoteControl.h"
#include "app/signalview/SignalViewWindow.h"
#include "app/sweep/MeasurementSweepWindow.h"
#include "app/window/CalibrationDialog.h"
#include "audio/LoopbackSoundCard.h"
#include "audio/frmDevices.h"
#include "common/DeviceGuid.h"
#include "library/DataTable.h"
#include "settings/SettingKeys.h"
#include "settings/SettingValues.h"
#include "views/FrequencyPlot.h"
#include "views/PlotStyle.h"
#include "views/SweepPlot.h"

namespace qm::app {

class ScreenFitTest : public test::CardWindowTest {
  protected:
    void SetUp() override {
        // Before the application exists: the platform reads its screens and scale at start.
        const bool large = Large();
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QM_SCREEN_FOLDER +
                                       (large ? "/screen-1920x1080.json" : "/screen-1366x768.json"));
        if (large) {
            qputenv("QT_SCALE_FACTOR", "1.5");
        }
        CardWindowTest::SetUp();
        natural_ = QApplication::font();
        if (large) {
            QFont font = natural_;
            font.setPointSizeF(natural_.pointSizeF() * 1.5);
            QApplication::setFont(font);
        }
    }
    static bool Large() {
        const char* fit = std::getenv("QM_SCREEN_FIT");
        return fit != nullptr && std::string(fit) == "large";
    }
    void TearDown() override { QApplication::setFont(natural_); }

    // The window's frame within the screen's free area, its texts whole and apart.
    static void ExpectFits(QWidget& window, const std::string& name) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << name;
        QApplication::processEvents();
        const QRect area = window.screen()->availableGeometry();
        EXPECT_TRUE(area.contains(window.frameGeometry()))
            << name << ": frame " << Text(window.frameGeometry()) << " on " << Text(area);
        std::vector<std::pair<QRect, QString>> texts;
        for (QLabel* label : window.findChildren<QLabel*>()) {
            if (!label->isVisibleTo(&window) || label->text().isEmpty() || !label->pixmap().isNull()) {
                continue;
            }
            const QRect inside = label->contentsRect();
            const QFontMetrics fm = label->fontMetrics();
            const bool rich = Qt::mightBeRichText(label->text());
            QString plain = rich ? PlainText(label->text()) : label->text();
            if (label->buddy() != nullptr) {
                plain.remove(QRegularExpression("&(?!&)"));  // a mnemonic's mark is not drawn
            }
            if (label->wordWrap()) {
                EXPECT_LE(label->heightForWidth(label->width()), label->height() + 1)
                    << name << ": " << plain.toStdString();
            } else {
                for (const QString& line : plain.split('\n')) {
                    EXPECT_LE(fm.horizontalAdvance(line), inside.width() + 1)
                        << name << ": \"" << line.toStdString() << "\" in " << inside.width() << " px";
                }
            }
            // Where it shows: a page scrolled up and down hides what lies outside its view.
            if (const QRect shown = Shown(*label, window); !shown.isEmpty()) {
                texts.emplace_back(shown, plain);
            }
        }
        for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
            if (button->isVisibleTo(&window) && !button->text().isEmpty()) {
                EXPECT_GE(button->width(), button->minimumSizeHint().width())
                    << name << ": button \"" << button->text().toStdString() << "\"";
                if (const QRect shown = Shown(*button, window); !shown.isEmpty()) {
                    texts.emplace_back(shown, button->text());
                }
            }
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            for (std::size_t j = i + 1; j < texts.size(); ++j) {
                EXPECT_FALSE(texts[i].first.intersects(texts[j].first))
                    << name << ": \"" << texts[i].second.toStdString() << "\" " << Text(texts[i].first)
                    << " and \"" << texts[j].second.toStdString() << "\" " << Text(texts[j].first);
            }
        }
        const char* folder = std::getenv("QM_SCREENSHOT_DIR");
        if (folder != nullptr) {
            const char* size = Large() ? "large" : "natural";
            window.grab().save(QString("%1/%2-%3.png").arg(folder, QString::fromStdString(name), size));
        }
    }

    // The main window shows its page whole: no scroll bar sideways, and one up and down only
    // when the window is as tall as the screen's free area lets it be. The tabs, the device
    // lines and Exit are within it.
    static void ExpectWhole(frmMain& window, const std::string& name) {
        // The layouts settle level by level, and the window follows: until nothing moves.
        QSize last;
        for (int still = 0, i = 0; still < 3 && i < 100; ++i) {
            QTest::qWait(10);
            still = window.size() == last ? still + 1 : 0;
            last = window.size();
        }
        const QRect area = window.screen()->availableGeometry();
        // (The frame as the window allows for it: offscreen, the real one is thinner.)
        const bool full = window.height() + FrameAllowance(window).height() >= area.height() - 2;
        for (QScrollArea* scroll : window.findChildren<QScrollArea*>()) {
            if (!scroll->isVisibleTo(&window)) {
                continue;
            }
            EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << name << ": scrolls sideways";
            EXPECT_TRUE(full || !scroll->verticalScrollBar()->isVisible())
                << name << ": scrolls up and down in " << Text(window.frameGeometry()) << " on "
                << Text(area);
        }
        for (const char* name_ : {"TabStrip1", "cmdExit", "lblInput", "lblOutput"}) {
            auto* widget = window.findChild<QWidget*>(name_);
            ASSERT_NE(widget, nullptr) << name_;
            EXPECT_TRUE(window.rect().contains(QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size())))
                << name << ": " << name_;
        }
        ExpectFits(window, name);
    }
    static int FreePort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        return probe.serverPort();
    }

    // The part of `widget` that shows in `window` (window pixels).
    static QRect Shown(const QWidget& widget, const QWidget& window) {
        const QRect part = widget.visibleRegion().boundingRect();
        return part.isEmpty() ? QRect() : part.translated(widget.mapTo(&window, QPoint(0, 0)));
    }

    static QWidget* TopLevel(const char* name) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == name && widget->isVisible()) {
                return widget;
            }
            if (auto* child = widget->findChild<QWidget*>(name); child != nullptr && child->isVisible()) {
                return child;
            }
        }
        return nullptr;
    }

    static std::string Text(const QRect& r) {
        return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) +
               "+" + std::to_string(r.y());
    }
    static QString PlainText(const QString& rich) {
        QTextDocument document;
        document.setHtml(rich);
        return document.toPlainText();
    }

    QFont natural_;
};

}  // namespace qm::app
