/*
 * Answers GET requests on the measurement library: it checks the path, the method, the library's
 * presence and the query in that order, and hands what passed to `library_`. The parts of the path
 * decide between three shapes (the list, one measurement, an export), and each shape admits its
 * own parameter names. The lambdas that check parameters send the 400 themselves and report the
 * failure, so a caller that sees one must return without answering again.
 */
#include <QHttpServerRequest>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>

#include "app/remote/ConnectionGuard.h"
#include "app/remote/LibraryAnswers.h"
#include "app/remote/RemoteServer.h"

// The measurement library's paths: the list, one measurement and its exports, each read only
// with GET, every query parameter known to its path and its value checked.

namespace qm::app {

namespace {

// At most 18 digits, so that toLongLong cannot overflow: 999999999999999999 still fits in 64 bits.
// Signs, spaces and digits of other scripts are refused too.
bool AllDigits(const QString& text) {
    return !text.isEmpty() && text.size() <= 18 &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void RemoteServer::RouteMeasurements(const QHttpServerRequest& request, QTcpSocket* socket,
                                     const QString& resource) {
    const std::string path = request.url().path().toStdString();
    const auto answer = [&](const RemoteReply& reply) { Answer(request, socket, reply); };
    // "measurements/12/export" gives three parts. "measurements/" gives two with the second empty,
    // which fits none of the shapes and ends as 404.
    const QStringList parts = resource.split('/');  // "measurements", the id, "export"
    const bool list = parts.size() == 1;
    const bool one = parts.size() == 2 && !parts[1].isEmpty();
    const bool exported = parts.size() == 3 && !parts[1].isEmpty() && parts[2] == "export";
    if (!list && !one && !exported) {
        answer(RemoteError(404, "no such path: " + path));
        return;
    }
    if (request.method() != QHttpServerRequest::Method::Get) {
        Answer(request, socket, RemoteError(405, "use GET on " + path), "GET");
        return;
    }
    if (library_ == nullptr) {
        answer(RemoteError(404, "this server keeps no measurement library"));
        return;
    }
    std::map<QString, QString> params;  // each at most once: Route has seen to it
    for (const auto& [key, value] : QUrlQuery(request.url()).queryItems(QUrl::FullyDecoded)) {
        params.emplace(key, value);
    }
    // Answers 400 at the first name outside the list and gives false; the caller then only
    // returns. An empty list refuses any parameter.
    const auto known = [&](std::initializer_list<const char*> names) {
        for (const auto& [key, value] : params) {
            if (std::none_of(names.begin(), names.end(), [&](const char* name) { return key == name; })) {
                answer(RemoteError(400, "unknown query parameter " + key.toStdString() + " on " + path));
                return false;
            }
        }
        return true;
    };
    const auto value = [&](const char* key) -> std::optional<std::string> {
        const auto found = params.find(key);
        return found == params.end() ? std::nullopt : std::optional(found->second.toStdString());
    };
    // A whole number from `min` to `max`, or `fallback` when not given; nothing after a 400.
    const auto whole = [&](const char* key, std::int64_t min, std::int64_t max,
                           std::int64_t fallback) -> std::optional<std::int64_t> {
        const auto found = params.find(key);
        if (found == params.end()) {
            return fallback;
        }
        // -1 lies below each `min` used here (0 or 1), so text that is no plain number takes the
        // same 400 as a number out of range: limit=0, limit=+5 and limit= are all refused.
        const qlonglong number = AllDigits(found->second) ? found->second.toLongLong() : -1;
        if (number < min || number > max) {
            answer(RemoteError(400, std::string(key) + " must be a whole number from " + std::to_string(min) +
                                        " to " + std::to_string(max)));
            return std::nullopt;
        }
        return number;
    };

    if (list) {
        if (!known({"kind", "since", "offset", "limit"})) {
            return;
        }
        MeasurementsQuery query;
        if (const std::optional<std::string> kind = value("kind")) {
            query.kind = library::ParseKind(*kind);
            if (!query.kind) {
                answer(RemoteError(400, "kind must be one of " + library::KindNames()));
                return;
            }
        }
        if (const std::optional<std::string> since = value("since")) {
            const std::optional<std::string> utc = library::UtcTextOf(*since);
            if (!utc) {
                answer(RemoteError(400,
                                   "since must be a date (2027-01-04) or a date and time "
                                   "(2027-01-04T08:30:00Z)"));
                return;
            }
            query.sinceUtc = *utc;
        }
        const std::optional<std::int64_t> offset = whole("offset", 0, INT64_C(999999999999), 0);
        // Read only when the offset was good: with both bad, a second 400 would go out for the
        // same request. Nothing in `limit` therefore means that an answer has been sent.
        const std::optional<std::int64_t> limit =
            offset ? whole("limit", 1, kLargestMeasurementsPage, 100) : std::nullopt;
        if (limit) {
            query.offset = static_cast<std::size_t>(*offset);
            query.limit = static_cast<std::size_t>(*limit);
            answer(library_->List(query));
        }
        return;
    }
    // The digits are checked first, so the number read is exact; 0 is refused because ids start at
    // 1, while 007 is read as 7.
    if (!AllDigits(parts[1]) || parts[1].toLongLong() < 1) {
        answer(
            RemoteError(404, "no measurement " + parts[1].toStdString() + ": ids are whole numbers from 1"));
        return;
    }
    const std::int64_t id = parts[1].toLongLong();
    if (one) {
        if (known({})) {
            answer(library_->Get(id));
        }
        return;
    }
    if (!known({"format", "table", "channel", "harmonic"})) {
        return;
    }
    const std::optional<std::string> format = value("format");
    // Empty without a format or with one that the library does not parse; `parsed` may be read
    // only after the plot formats have been dealt with below.
    const std::optional<library::ExportFormat> parsed =
        format ? library::ParseExportFormat(*format) : std::nullopt;
    const bool plot = format && (*format == "png" || *format == "svg");
    if (!parsed && !plot) {
        answer(RemoteError(400, "format must be given: csv, frd, wav, png or svg"));
        return;
    }
    // Plots leave here, before `*parsed` is read, which need not hold a value for png or svg.
    if (plot) {
        if (params.count("table") != 0 || params.count("channel") != 0 || params.count("harmonic") != 0) {
            answer(RemoteError(
                400, "format=" + *format + " plots both channels: it takes no table, channel or harmonic"));
        } else {
            answer(library_->ExportPlot(id, *format == "svg", HeaderValues(request, "Accept")));
        }
        return;
    }
    library::ExportRequest wanted;
    wanted.format = *parsed;
    // Each option belongs to one format, and a misplaced one is refused rather than ignored:
    // format=csv&channel=left gets a 400, format=frd&channel=left passes.
    if ((params.count("table") != 0 && *parsed != library::ExportFormat::kCsv) ||
        (params.count("channel") != 0 && *parsed != library::ExportFormat::kFrd) ||
        (params.count("harmonic") != 0 && *parsed != library::ExportFormat::kWav)) {
        answer(RemoteError(400,
                           "table goes with format=csv, channel with format=frd, harmonic with format=wav"));
        return;
    }
    wanted.table = value("table").value_or("");
    if (const std::optional<std::string> channel = value("channel")) {
        if (*channel != "left" && *channel != "right") {
            answer(RemoteError(400, "channel must be left or right"));
            return;
        }
        // The export counts channels from 0: left is 0, right is 1.
        wanted.channel = *channel == "left" ? 0 : 1;
    }
    // Only a wav request can still carry a harmonic here; the other formats take the fallback 1,
    // which passes the check.
    const std::optional<std::int64_t> harmonic = whole("harmonic", 1, 5, 1);
    if (!harmonic) {
        return;
    }
    wanted.harmonic = static_cast<std::int32_t>(*harmonic);
    answer(library_->Export(id, wanted, HeaderValues(request, "Accept")));
}

}  // namespace qm::app
