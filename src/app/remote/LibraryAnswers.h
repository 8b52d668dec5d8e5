#pragma once
// The remote interface's answers from the measurement library: the list of stored measurements
// (filtered by kind and time as --library-list filters it, a page at a time), one measurement
// with its data, and its exports (CSV, FRD, WAV) with their own content types. The library is
// opened for each request where `where` says, so that what other programs store shows at once;
// a SQLite library that was never made holds nothing (nothing is made by reading it). One
// thread, the server's.

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/remote/RemoteServer.h"
#include "library/LibraryExport.h"
#include "library/LibraryLocation.h"
#include "library/Measurement.h"

namespace qm::app {

inline constexpr std::size_t kLargestMeasurementsPage = 1000;

struct MeasurementsQuery {
    std::optional<library::MeasurementKind> kind;
    std::string sinceUtc;  // as library::UtcTextOf writes it; empty: from the first
    std::size_t offset = 0;
    std::size_t limit = 100;  // 1 to kLargestMeasurementsPage
};

class LibraryAnswers {
  public:
    // `where` gives the library's location; it throws library::LibraryError for one that
    // cannot be used.
    using Where = std::function<library::LibraryLocation()>;
    // A measurement's plot as an SVG drawing (`svg`) or a PNG picture; throws
    // library::LibraryError when it has none.
    using Plotter = std::function<QByteArray(const library::Measurement&, bool svg)>;
    // Without `plotter` the exports have no png and svg forms.
    explicit LibraryAnswers(Where where, Plotter plotter = {})
        : where_(std::move(where)), plotter_(std::move(plotter)) {}

    // 200 {"measurements", "total", "offset", "limit", "next"}, oldest first.
    RemoteReply List(const MeasurementsQuery& query);
    // 200 the entry with its "data", its impulse responses' shapes and the export formats it
    // has; 404 when there is none of that id.
    RemoteReply Get(std::int64_t id);
    // 200 the export's bytes; 404 no such measurement or nothing of the form; 406 when `accept`
    // (the Accept headers' values) admits none of the form's content type.
    RemoteReply Export(std::int64_t id, const library::ExportRequest& request,
                       const QList<QByteArray>& accept);
    // The same for its plot, as image/svg+xml or image/png; 404 when it has no curve.
    RemoteReply ExportPlot(std::int64_t id, bool svg, const QList<QByteArray>& accept);

    // The content type of each form: text/csv, text/plain (FRD), audio/wav.
    static std::string ContentType(library::ExportFormat format);

  private:
    Where where_;
    Plotter plotter_;
};

// True when the Accept values admit `mediaType` ("text/csv"): no Accept at all, a range of
// it, of its type ("text/*") or "*/*", with a quality above 0.
bool Accepts(const QList<QByteArray>& accept, const std::string& mediaType);

}  // namespace qm::app
