#include "settings/QtSettingsStore.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QVariant>
#include <cstdio>
#include <stdexcept>

#include "common/UserMessages.h"
#include "settings/MemorySettingsStore.h"

namespace qm::settings {
namespace {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// QSettings reads '/' and '\' in a key as group separators; escaping them (and the escape
// character itself) keeps every (section, key) pair its own entry.
QString EscapeName(std::string_view name) {
    QString text = FromUtf8(name);
    text.replace(QLatin1Char('%'), QLatin1String("%25"));
    text.replace(QLatin1Char('/'), QLatin1String("%2F"));
    text.replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return text;
}

QString EntryName(std::string_view section, std::string_view key) {
    return EscapeName(section) + QLatin1Char('/') + EscapeName(key);
}

// Text that is valid UTF-8 is stored as text, so the file stays readable; anything else as
// bytes, so that it too comes back unchanged.
QVariant StoredForm(std::string_view value) {
    const QString text = FromUtf8(value);
    const QByteArray bytes(value.data(), static_cast<qsizetype>(value.size()));
    if (text.toUtf8() == bytes) {
        return text;
    }
    return bytes;
}

std::string TextOf(const QVariant& value) {
    QByteArray bytes;
    if (value.typeId() == QMetaType::QByteArray) {
        bytes = value.toByteArray();
    } else if (value.typeId() == QMetaType::QStringList) {
        // Only a file edited by hand holds a bare list ("a,b" without quotes).
        bytes = value.toStringList().join(QLatin1Char(',')).toUtf8();
    } else {
        bytes = value.toString().toUtf8();
    }
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// True when `bytes` is what QSettings writes: UTF-8 lines, each empty, a comment, a
// "[section]" header or a "key=value" line, with no control characters inside a line.
bool IsSettingsText(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        return false;
    }
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        for (const QChar c : line) {
            if (c.unicode() < 0x20 && c != QLatin1Char('\t')) {
                return false;
            }
        }
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) ||
            trimmed.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (trimmed.startsWith(QLatin1Char('['))) {
            if (!trimmed.endsWith(QLatin1Char(']'))) {
                return false;
            }
            continue;
        }
        if (!trimmed.contains(QLatin1Char('='))) {
            return false;
        }
    }
    return true;
}

// Whether the existing file at `path` cannot be used as the store.
bool IsDamaged(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return false;
    }
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        return true;
    }
    return !IsSettingsText(file.readAll());
}

// A name beside `path` that no file has yet: path.damaged, path.damaged.2, ...
QString FreeDamagedName(const QString& path) {
    QString name = path + QLatin1String(".damaged");
    for (int n = 2; QFileInfo::exists(name); ++n) {
        name = path + QLatin1String(".damaged.") + QString::number(n);
    }
    return name;
}

// QSettings guards each write with the lock file <path>.lock. A program killed between
// creating that file and writing its owner into it leaves it empty, and QSettings would then
// wait until it is 30 s old. A lock older than this cannot belong to a live writer, which
// holds it for milliseconds, so before each write such a lock (or one whose owner is no
// longer running) is cleared, waiting at most this long for a younger one.
constexpr int kAbandonedLockMs = 2000;

void ClearAbandonedLock(const QString& path) {
    const QString lockPath = path + QLatin1String(".lock");
    if (!QFileInfo::exists(lockPath)) {
        return;
    }
    QLockFile probe(lockPath);
    probe.setStaleLockTime(kAbandonedLockMs);
    if (probe.tryLock(kAbandonedLockMs + 500)) {
        probe.unlock();
    }
}

void Warn(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

}  // namespace

struct QtSettingsStore::Data {
    QString path;
    QString damagedPath;
    std::unique_ptr<QSettings> settings;  // null when the file could not be used
    // Holds the values of this run when the damaged file could not be moved aside: the file
    // is then left as it is and nothing is written to it.
    MemorySettingsStore memoryOnly;
    bool writeFailed = false;
    bool warned = false;
    int openGroups = 0;  // write groups begun and not yet ended

    // Puts the pending writes on disk unless a write group is still open.
    void Commit() {
        if (openGroups > 0) {
            return;
        }
        ClearAbandonedLock(path);
        settings->sync();
        ReportWrite(settings->status() == QSettings::NoError);
    }

    void ReportWrite(bool ok) {
        writeFailed = !ok;
        if (!ok && !warned) {
            warned = true;
            Warn(QStringLiteral("Settings cannot be written to %1; they are kept until the program ends.")
                     .arg(path));
        }
    }
};

QtSettingsStore::QtSettingsStore() : QtSettingsStore(UserFilePath()) {}

QtSettingsStore::QtSettingsStore(const std::string& filePath) : data_(std::make_unique<Data>()) {
    data_->path = QString::fromStdString(filePath);
    bool damaged = IsDamaged(data_->path);
    if (!damaged) {
        data_->settings = std::make_unique<QSettings>(data_->path, QSettings::IniFormat);
        damaged = data_->settings->status() == QSettings::FormatError;
    }
    if (!damaged) {
        return;
    }
    data_->settings.reset();
    const QString aside = FreeDamagedName(data_->path);
    if (QFile::rename(data_->path, aside)) {
        data_->damagedPath = aside;
        Warn(QStringLiteral(
                 "The settings file %1 was damaged; it was kept as %2 and the settings start afresh.")
                 .arg(data_->path, aside));
        data_->settings = std::make_unique<QSettings>(data_->path, QSettings::IniFormat);
    } else {
        Warn(
            QStringLiteral("The settings file %1 is damaged and cannot be moved aside; it is left unchanged.")
                .arg(data_->path));
    }
}

QtSettingsStore::~QtSettingsStore() = default;

std::string QtSettingsStore::UserFilePath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return (folder + QLatin1Char('/') + FromUtf8(kApplicationTitle) + QLatin1String(".ini")).toStdString();
}

std::string QtSettingsStore::GetSetting(std::string_view section, std::string_view key,
                                        std::string_view defaultValue) const {
    if (!data_->settings) {
        return data_->memoryOnly.GetSetting(section, key, defaultValue);
    }
    if (section.empty() || key.empty()) {
        return std::string(defaultValue);
    }
    const QVariant value = data_->settings->value(EntryName(section, key));
    return value.isValid() ? TextOf(value) : std::string(defaultValue);
}

void QtSettingsStore::SaveSetting(std::string_view section, std::string_view key, std::string_view value) {
    if (section.empty() || key.empty()) {
        throw std::invalid_argument("settings section and key must not be empty");
    }
    if (!data_->settings) {
        data_->memoryOnly.SaveSetting(section, key, value);
        data_->ReportWrite(false);
        return;
    }
    data_->settings->setValue(EntryName(section, key), StoredForm(value));
    data_->Commit();
}

void QtSettingsStore::DeleteSetting(std::string_view section) {
    if (!data_->settings) {
        data_->memoryOnly.DeleteSetting(section);
        data_->ReportWrite(false);
        return;
    }
    if (section.empty()) {
        return;
    }
    data_->settings->remove(EscapeName(section));
    data_->Commit();
}

void QtSettingsStore::BeginWrites() {
    ++data_->openGroups;
}

void QtSettingsStore::EndWrites() {
    if (data_->openGroups > 0 && --data_->openGroups == 0 && data_->settings) {
        data_->Commit();
    }
}

std::string QtSettingsStore::filePath() const {
    return data_->path.toStdString();
}

std::string QtSettingsStore::damagedFilePath() const {
    return data_->damagedPath.toStdString();
}

bool QtSettingsStore::writeFailed() const {
    return data_->writeFailed;
}

}  // namespace qm::settings
