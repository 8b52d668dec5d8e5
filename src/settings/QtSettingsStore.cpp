#include "settings/QtSettingsStore.h"

#include <pwd.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QVariant>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/ConsoleMessage.h"
#include "common/SafeFileWriter.h"
#include "common/UserMessages.h"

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

// A name beside `path` that no file has yet: path.damaged, path.damaged.2, ...
QString FreeDamagedName(const QString& path) {
    QString name = path + QLatin1String(".damaged");
    for (int n = 2; QFileInfo::exists(name); ++n) {
        name = path + QLatin1String(".damaged.") + QString::number(n);
    }
    return name;
}

// One line, whatever the path holds.
void Warn(const QString& text) {
    PrintMessage(text.toUtf8().toStdString());
}

// --- The file's text, in the INI form QSettings reads --------------------------------------

const char kHexDigits[] = "0123456789ABCDEF";

// A section or key name: letters, digits, '_', '-' and '.' as they are, anything else as
// %XX or %UXXXX.
void AppendEscapedKey(const QString& key, QByteArray& out) {
    for (const QChar qc : key) {
        const char16_t c = qc.unicode();
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
            c == '-' || c == '.') {
            out += static_cast<char>(c);
        } else if (c == '/') {
            out += '\\';
        } else if (c <= 0xFF) {
            out += '%';
            out += kHexDigits[c / 16];
            out += kHexDigits[c % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4) {
                out += kHexDigits[(c >> shift) & 0xF];
            }
        }
    }
}

bool IsHexDigit(char16_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A value's text with C-style escapes, quoted when it holds ';', ',' or '=' or starts or ends
// with a blank. `utf8` false (the bytes of @ByteArray) writes every character above 0x7E as
// an escape, so that the bytes come back as they were.
void AppendEscapedValue(const QString& text, bool utf8, QByteArray& out) {
    const qsizetype start = out.size();
    bool quotes = false;
    bool hexBefore = false;  // a \x escape was just written: a hex digit after it is escaped too
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar qc = text.at(i);
        const char16_t c = qc.unicode();
        if (utf8 && qc.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += text.mid(i, 2).toUtf8();
            hexBefore = false;
            ++i;
            continue;
        }
        if (c == ';' || c == ',' || c == '=') {
            quotes = true;
        }
        if (hexBefore && IsHexDigit(c)) {
            out += "\\x" + QByteArray::number(c, 16);
            continue;
        }
        hexBefore = false;
        switch (c) {
            case 0:
                out += "\\0";
                hexBefore = true;
                break;
            case '\a':
                out += "\\a";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\v':
                out += "\\v";
                break;
            case '"':
            case '\\':
                out += '\\';
                out += static_cast<char>(c);
                break;
            default:
                if (c <= 0x1F || (c >= 0x7F && !utf8)) {
                    out += "\\x" + QByteArray::number(c, 16);
                    hexBefore = true;
                } else if (utf8) {
                    out += QString(qc).toUtf8();
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    if (quotes || (out.size() > start && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

void AppendValue(const QVariant& value, QByteArray& out) {
    if (value.typeId() == QMetaType::QByteArray) {
        AppendEscapedValue(
            QLatin1String("@ByteArray(") + QString::fromLatin1(value.toByteArray()) + QLatin1Char(')'), false,
            out);
        return;
    }
    QString text = value.toString();
    if (text.startsWith(QLatin1Char('@'))) {
        text.prepend(QLatin1Char('@'));  // a text that only looks like a typed value
    }
    AppendEscapedValue(text, true, out);
}

}  // namespace

struct QtSettingsStore::Data {
    QString path;      // as the caller named it, for messages
    QString filePath;  // the file read and written: a link's target, else path
    QString damagedPath;
    // Every entry, by escaped section and escaped key; an empty section holds the entries
    // that a hand-edited file has outside any section.
    std::map<std::pair<QString, QString>, QVariant> entries;
    // False when the file could not be used (not a regular file, unreadable, damaged and
    // not movable): the values are then kept for this run only and the file is left alone.
    bool usable = true;
    bool writeFailed = false;
    bool warned = false;
    // The entries as the file holds them (read at opening or last written): a commit that
    // would write the same text again leaves the file alone.
    QByteArray onDisk;
    int openGroups = 0;  // write groups begun and not yet ended

    // Reads the file through QSettings; false when it does not parse. Each value is kept in
    // the form the store writes (a hand-edited bare list becomes its text).
    bool Load() {
        const QSettings file(filePath, QSettings::IniFormat);
        if (file.status() != QSettings::NoError) {
            return false;
        }
        for (const QString& name : file.allKeys()) {
            const qsizetype slash = name.indexOf(QLatin1Char('/'));
            const QString section = slash < 0 ? QString() : name.left(slash);
            entries[{section, name.mid(slash + 1)}] = StoredForm(TextOf(file.value(name)));
        }
        onDisk = Text();
        return true;
    }

    QByteArray Text() const {
        QByteArray out;
        QString section;
        bool first = true;
        for (const auto& [name, value] : entries) {
            if (first || name.first != section) {
                if (!first) {
                    out += '\n';
                }
                section = name.first;
                out += '[';
                if (section.isEmpty()) {
                    out += "General";
                } else if (section.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) {
                    out += '%';  // a section of that name, not the entries outside any section
                    out += section.toLatin1();
                } else {
                    AppendEscapedKey(section, out);
                }
                out += "]\n";
                first = false;
            }
            AppendEscapedKey(name.second, out);
            out += '=';
            AppendValue(value, out);
            out += '\n';
        }
        return out;
    }

    // Puts every entry on disk unless a write group is still open.
    void Commit() {
        if (openGroups > 0) {
            return;
        }
        if (!usable) {
            ReportWrite(false, QString());
            return;
        }
        const QByteArray text = Text();
        if (text == onDisk && !writeFailed) {
            return;
        }
        QDir().mkpath(QFileInfo(filePath).absolutePath());
        try {
            SafeFileWriter file(filePath.toStdString());
            file.Write(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
            file.Commit();
            onDisk = text;
            ReportWrite(true, QString());
        } catch (const SafeFileError& e) {
            ReportWrite(false, QString::fromStdString(e.reason()));
        }
    }

    void ReportWrite(bool ok, const QString& reason) {
        writeFailed = !ok;
        if (!ok && !warned) {
            warned = true;
            Warn(QStringLiteral("Settings cannot be written to %1%2; they are kept until the program ends.")
                     .arg(path, reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)));
        }
    }
};

QtSettingsStore::QtSettingsStore() : QtSettingsStore(UserFilePath()) {}

QtSettingsStore::QtSettingsStore(const std::string& filePath) : data_(std::make_unique<Data>()) {
    data_->path = QString::fromStdString(filePath);
    data_->filePath = data_->path;
    const std::string reason = UnusableReason(filePath);
    if (!reason.empty()) {
        data_->usable = false;
        data_->warned = true;
        Warn(QStringLiteral("The settings file %1 %2; it is left as it is and the settings of this run are "
                            "not saved.")
                 .arg(data_->path, QString::fromStdString(reason)));
        return;
    }
    // A link is followed, as every writer does: its target is read, written and, when
    // damaged, moved aside (the link stays).
    if (const QFileInfo info(data_->path); info.isSymLink() && info.exists()) {
        data_->filePath = info.canonicalFilePath();
    }
    QFile file(data_->filePath);
    if (!file.exists()) {
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        data_->usable = false;
        data_->warned = true;
        Warn(QStringLiteral("The settings file %1 cannot be read (%2); it is left as it is and the settings "
                            "of this run are not saved.")
                 .arg(data_->path, file.errorString()));
        return;
    }
    bool damaged = !IsSettingsText(file.readAll());
    file.close();
    if (!damaged) {
        damaged = !data_->Load();
    }
    if (!damaged) {
        return;
    }
    data_->entries.clear();
    data_->onDisk.clear();
    const QString aside = FreeDamagedName(data_->filePath);
    if (QFile::rename(data_->filePath, aside)) {
        data_->damagedPath = aside;
        Warn(QStringLiteral(
                 "The settings file %1 was damaged; it was kept as %2 and the settings start afresh.")
                 .arg(data_->path, aside));
    } else {
        data_->usable = false;
        data_->warned = true;
        Warn(
            QStringLiteral("The settings file %1 is damaged and cannot be moved aside; it is left unchanged.")
                .arg(data_->path));
    }
}

std::string QtSettingsStore::UnusableReason(const std::string& filePath, bool folderMustExist) {
    try {
        SafeFileWriter::CheckTarget(filePath);
    } catch (const SafeFileError& e) {
        return e.reason();
    }
    if (folderMustExist && !QFileInfo(QFileInfo(QString::fromStdString(filePath)).absolutePath()).isDir()) {
        return "is in a folder that does not exist";
    }
    return {};
}

QtSettingsStore::~QtSettingsStore() = default;

std::string QtSettingsStore::HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return home;
    }
    // Without a usable HOME (unset, empty, relative) the password database knows the home.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return found->pw_dir;
    }
    return {};
}

std::string QtSettingsStore::ConfigFolder() {
    // A relative XDG_CONFIG_HOME is invalid by the XDG rules and ignored.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return config;
    }
    const std::string home = HomeFolder();
    return (home.empty() ? QDir::tempPath().toStdString() : home) + "/.config";
}

std::string QtSettingsStore::UserFilePath() {
    return ConfigFolder() + "/" + std::string(kApplicationTitle) + ".ini";
}

std::string QtSettingsStore::GetSetting(std::string_view section, std::string_view key,
                                        std::string_view defaultValue) const {
    if (section.empty() || key.empty()) {
        return std::string(defaultValue);
    }
    const auto entry = data_->entries.find({EscapeName(section), EscapeName(key)});
    return entry != data_->entries.end() ? TextOf(entry->second) : std::string(defaultValue);
}

void QtSettingsStore::SaveSetting(std::string_view section, std::string_view key, std::string_view value) {
    if (section.empty() || key.empty()) {
        throw std::invalid_argument("settings section and key must not be empty");
    }
    data_->entries[{EscapeName(section), EscapeName(key)}] = StoredForm(value);
    data_->Commit();
}

void QtSettingsStore::DeleteSetting(std::string_view section) {
    if (section.empty()) {
        return;
    }
    const QString name = EscapeName(section);
    std::erase_if(data_->entries, [&name](const auto& entry) { return entry.first.first == name; });
    data_->Commit();
}

void QtSettingsStore::BeginWrites() {
    ++data_->openGroups;
}

void QtSettingsStore::EndWrites() {
    if (data_->openGroups > 0 && --data_->openGroups == 0) {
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
