/*
 * Answers list, single-entry and export requests by opening the library anew, reading what is
 * asked and building a RemoteReply. Library errors don't leave these methods: a failure to open or
 * read becomes 503, while one raised in making an export means that the measurement lacks that
 * form and becomes 404. Both exports check in the same order, first the measurement, then the
 * Accept values, and only then produce the bytes. Only the location source and the plotter are
 * kept between requests.
 */
#include "app/remote/LibraryAnswers.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <algorithm>
#include <memory>

#include "library/DataTable.h"
#include "library/LibraryEntry.h"
#include "library/MeasurementLibrary.h"

namespace qm::app {

namespace {

// Members come out sorted by key, as QJsonObject keeps them, not in the order they were inserted.
std::string Text(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// The library where `where` says; null for a SQLite library that was never made. Throws
// library::LibraryError.
std::unique_ptr<library::MeasurementLibrary> Open(const LibraryAnswers::Where& where) {
    const library::LibraryLocation location = where();
    // Only a SQLite library is a file that can be looked for beforehand; other backends go
    // straight to opening. Callers must test the pointer before using it.
    if (location.backend == library::Backend::kSqlite &&
        !QFileInfo::exists(QString::fromStdString(location.sqlitePath))) {
        return nullptr;
    }
    return std::make_unique<library::MeasurementLibrary>(location);
}

// 503 and not 404, so that a client can tell a library that can't be read from a measurement that
// isn't there.
RemoteReply Unavailable(const library::LibraryError& e) {
    return RemoteError(503, std::string("the measurement library cannot be read: ") + e.what());
}

RemoteReply NoSuch(std::int64_t id) {
    return RemoteError(404, "no measurement " + std::to_string(id) + " in the library");
}

// For measurement 12 this gives "measurement-12-left.frd" for channel 0 and
// "measurement-12-h3.wav" for harmonic 3; a CSV without a table name is just "measurement-12.csv".
std::string ExportName(const library::Measurement& m, const library::ExportRequest& request) {
    const std::string stem = "measurement-" + std::to_string(m.id);
    switch (request.format) {
        case library::ExportFormat::kCsv: {
            // A header's value: the table's name with letters, digits, '-' and '_' alone.
            std::string table;
            // Works byte by byte: "a b/c" becomes "a_b_c", and a letter of two UTF-8 bytes becomes
            // two underscores. Quotes and line breaks thus can't get into the header.
            for (const char c : request.table) {
                const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                   (c >= '0' && c <= '9') || c == '-' || c == '_';
                table += plain ? c : '_';
            }
            return stem + (table.empty() ? "" : "-" + table) + ".csv";
        }
        case library::ExportFormat::kFrd:
            return stem + (request.channel == 0 ? "-left" : "-right") + ".frd";
        case library::ExportFormat::kWav:
            break;
    }
    return stem + "-h" + std::to_string(request.harmonic) + ".wav";
}

// The forms the measurement can be exported in.
QJsonArray FormatsOf(const library::Measurement& m) {
    QJsonArray formats;
    if (library::FindTable(m.data, "")) {
        formats.append(QStringLiteral("csv"));
    }
    // Finds out by making the FRD text and throwing it away; an exception means that this channel
    // has none. The first channel that works ends the loop, so "frd" is listed once even when both
    // have it.
    for (const std::int32_t channel : {0, 1}) {
        try {
            library::FrdText(m, {library::ExportFormat::kFrd, "", channel, 1});
            formats.append(QStringLiteral("frd"));
            break;
        } catch (const library::LibraryError&) {
            // not of this channel
        }
    }
    // Any impulse response is enough for "wav"; whether the channel and harmonic asked for exist
    // shows only at the export itself.
    if (!m.impulses.empty()) {
        formats.append(QStringLiteral("wav"));
    }
    return formats;
}

}  // namespace

std::string LibraryAnswers::ContentType(library::ExportFormat format) {
    switch (format) {
        case library::ExportFormat::kCsv:
            return "text/csv; charset=utf-8";
        case library::ExportFormat::kFrd:
            return "text/plain; charset=utf-8";
        case library::ExportFormat::kWav:
            break;
    }
    return "audio/wav";
}

bool Accepts(const QList<QByteArray>& accept, const std::string& mediaType) {
    if (accept.isEmpty()) {
        return true;
    }
    // Parameters don't count in the match: "text/csv; charset=utf-8" is compared as "text/csv",
    // and its type is "text". Without a ';' find gives npos and substr keeps the whole text.
    const QByteArray wanted = QByteArray::fromStdString(mediaType.substr(0, mediaType.find(';'))).toLower();
    const QByteArray type = wanted.left(wanted.indexOf('/'));
    for (const QByteArray& header : accept) {
        for (const QByteArray& item : header.split(',')) {
            const QList<QByteArray> parts = item.split(';');
            const QByteArray range = parts.front().trimmed().toLower();
            // An item without a q parameter has full quality.
            double quality = 1.0;
            for (qsizetype i = 1; i < parts.size(); ++i) {
                const QByteArray parameter = parts[i].trimmed().toLower();
                if (parameter.startsWith("q=")) {
                    bool ok = false;
                    quality = parameter.mid(2).toDouble(&ok);
                    // A q that isn't a number counts as 0, so its item admits nothing.
                    quality = ok ? quality : 0.0;
                }
            }
            if (quality > 0.0 && (range == wanted || range == "*/*" || range == type + "/*")) {
                return true;
            }
        }
    }
    return false;
}

RemoteReply LibraryAnswers::List(const MeasurementsQuery& query) {
    // The whole filtered list is read and then cut to the page, which lets "total" count every
    // match. Without a library it stays empty, and the answer is a 200 with total 0, not an error.
    std::vector<library::Measurement> all;
    try {
        if (const auto library = Open(where_)) {
            all = library->List({query.kind, query.sinceUtc});
        }
    } catch (const library::LibraryError& e) {
        return Unavailable(e);
    }
    QJsonArray page;
    // With 250 matches, offset 200 and limit 100, end is 250 and the page holds 50 entries. With
    // offset 300 the loop doesn't run and the page is empty.
    const std::size_t end = std::min(all.size(), query.offset + query.limit);
    for (std::size_t i = query.offset; i < end; ++i) {
        page.append(library::EntryJson(all[i]));
    }
    QJsonObject out;
    out.insert(QStringLiteral("measurements"), page);
    out.insert(QStringLiteral("total"), static_cast<qint64>(all.size()));
    out.insert(QStringLiteral("offset"), static_cast<qint64>(query.offset));
    out.insert(QStringLiteral("limit"), static_cast<qint64>(query.limit));
    // Carries the same filters on from where this page ended: 250 matches, offset 0 and limit 100
    // lead to offset=100&limit=100. At the end of the list "next" is null, which tells a client to
    // stop.
    if (end < all.size()) {
        // The next page of the same list.
        QUrlQuery next;
        if (query.kind) {
            next.addQueryItem(QStringLiteral("kind"), QString::fromLatin1(library::KindName(*query.kind)));
        }
        if (!query.sinceUtc.empty()) {
            next.addQueryItem(QStringLiteral("since"), QString::fromStdString(query.sinceUtc));
        }
        next.addQueryItem(QStringLiteral("offset"), QString::number(end));
        next.addQueryItem(QStringLiteral("limit"), QString::number(query.limit));
        // QUrlQuery leaves a '+' as it is, and a server that decodes the query as form data would
        // read it as a space; hence %2B.
        out.insert(QStringLiteral("next"), QString(kApiPrefix) + "measurements?" +
                                               next.toString(QUrl::FullyEncoded).replace("+", "%2B"));
    } else {
        out.insert(QStringLiteral("next"), QJsonValue(QJsonValue::Null));
    }
    return {200, Text(out)};
}

RemoteReply LibraryAnswers::Get(std::int64_t id) {
    std::optional<library::Measurement> m;
    try {
        // A library never made leaves `m` empty, so the id gets the same 404 as an unknown one.
        if (const auto library = Open(where_)) {
            m = library->Find(id);
        }
    } catch (const library::LibraryError& e) {
        return Unavailable(e);
    }
    if (!m) {
        return NoSuch(id);
    }
    // Starts from the same entry as the list shows and adds the data, impulse responses and
    // exports to it.
    QJsonObject out = library::EntryJson(*m);
    out.insert(QStringLiteral("data"), m->data);
    QJsonArray impulses;
    for (const library::ImpulseResponse& ir : m->impulses) {
        QJsonObject shape;
        shape.insert(QStringLiteral("channel"),
                     ir.channel == 0 ? QStringLiteral("left") : QStringLiteral("right"));
        shape.insert(QStringLiteral("harmonic"), ir.harmonic);
        shape.insert(QStringLiteral("sample_rate"), ir.sampleRate);
        shape.insert(QStringLiteral("onset_samples"), static_cast<qint64>(ir.onsetSamples));
        // Only the count of samples is given; the samples themselves are not part of this answer.
        shape.insert(QStringLiteral("length"), static_cast<qint64>(ir.samples.size()));
        impulses.append(shape);
    }
    out.insert(QStringLiteral("impulse_responses"), impulses);
    out.insert(QStringLiteral("exports"), FormatsOf(*m));
    return {200, Text(out)};
}

// The drawing comes last, after every check that can refuse the request without it.
RemoteReply LibraryAnswers::ExportPlot(std::int64_t id, bool svg, const QList<QByteArray>& accept) {
    try {
        const auto library = Open(where_);
        const std::optional<library::Measurement> m = library ? library->Find(id) : std::nullopt;
        if (!m) {
            return NoSuch(id);
        }
        // Calling an empty std::function would throw std::bad_function_call, which the handlers
        // below don't catch.
        if (!plotter_) {
            return RemoteError(404, "this server draws no plots");
        }
        const std::string type = svg ? "image/svg+xml" : "image/png";
        if (!Accepts(accept, type)) {
            return RemoteError(406, "this export is " + type + ", which the Accept header does not admit");
        }
        QByteArray picture;
        // The inner try keeps a missing curve apart from a failing library: without it the outer
        // handler would answer 503.
        try {
            picture = plotter_(*m, svg);
        } catch (const library::LibraryError& e) {
            return RemoteError(404, e.what());  // no curve to plot
        }
        RemoteReply reply(200, picture.toStdString(), type);
        reply.filename = "measurement-" + std::to_string(id) + (svg ? ".svg" : ".png");
        return reply;
    } catch (const library::LibraryError& e) {
        return Unavailable(e);
    }
}

RemoteReply LibraryAnswers::Export(std::int64_t id, const library::ExportRequest& request,
                                   const QList<QByteArray>& accept) {
    try {
        const auto library = Open(where_);
        const std::optional<library::Measurement> m = library ? library->Find(id) : std::nullopt;
        if (!m) {
            return NoSuch(id);
        }
        const std::string type = ContentType(request.format);
        // Checked before the bytes are made, so a request that fails on both counts gets 406, not
        // 404.
        if (!Accepts(accept, type)) {
            return RemoteError(406, "this export is " + type.substr(0, type.find(';')) +
                                        ", which the Accept header does not admit");
        }
        std::string bytes;
        // As in ExportPlot, an error from here concerns the form asked for, not the library.
        try {
            bytes = library::ExportBytes(*m, request);
        } catch (const library::LibraryError& e) {
            return RemoteError(404, e.what());  // nothing of that form
        }
        RemoteReply reply(200, std::move(bytes), type);
        reply.filename = ExportName(*m, request);
        return reply;
    } catch (const library::LibraryError& e) {
        return Unavailable(e);
    }
}

}  // namespace qm::app
