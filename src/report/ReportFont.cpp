#include "report/ReportFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

namespace qm::report {

namespace {

QFont Sized(QFont font) {
    font.setPointSizeF(kReportPointSize);
    font.setFixedPitch(true);
    return font;
}

}  // namespace

QFont ReportFont() {
    QFont font = Sized(QFont(QStringLiteral("courier new")));
    font.setStyleHint(QFont::TypeWriter);
    if (QFontInfo(font).fixedPitch()) {
        return font;
    }
    // Matching may land on a proportional family when the type-writer hint is ignored:
    // then the system's own fixed font, then any family the database knows as fixed-pitch.
    const QFont system = Sized(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    if (QFontInfo(system).fixedPitch()) {
        return system;
    }
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family)) {
            return Sized(QFont(family));
        }
    }
    return font;
}

}  // namespace qm::report
