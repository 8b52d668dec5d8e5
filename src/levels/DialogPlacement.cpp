/*
 * Keeps dialog positions in twips while Qt works in pixels. PlaceDialog and SaveDialogPlace each
 * ask for the dpi anew, so both conversions follow the primary screen's current setting.
 */
#include "levels/DialogPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "settings/WindowPlacement.h"

namespace qm::levels {
namespace {

double DotsPerInch() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->logicalDotsPerInch() : 96.0;
}

}  // namespace

void PlaceDialog(QWidget& dialog, const settings::SettingsStore& store, std::string_view name) {
    const double dpi = DotsPerInch();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen, 1024 x 768 at 96 dpi stands in; a pixel is then 15 twips, which gives
    // 15360 x 11520 twips.
    const QSize screenSize = screen != nullptr ? screen->size() : QSize(1024, 768);
    const settings::WindowPosition position = settings::GetWindowPosition(
        store, name,
        {settings::TwipsFromPixels(screenSize.width(), dpi),
         settings::TwipsFromPixels(screenSize.height(), dpi)},
        {settings::TwipsFromPixels(dialog.width(), dpi), settings::TwipsFromPixels(dialog.height(), dpi)});
    dialog.move(settings::PixelsFromTwips(position.left, dpi), settings::PixelsFromTwips(position.top, dpi));
}

void SaveDialogPlace(const QWidget& dialog, settings::SettingsStore& store, std::string_view name) {
    const double dpi = DotsPerInch();
    // The store takes top before left, so y goes first, the reverse of move().
    settings::SaveWindowPosition(store, name, settings::TwipsFromPixels(dialog.y(), dpi),
                                 settings::TwipsFromPixels(dialog.x(), dpi));
}

}  // namespace qm::levels
