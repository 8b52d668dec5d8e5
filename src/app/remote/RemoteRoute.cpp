/*
 * Sends a request to the handler's call for its path and method, and turns refusals into 400, 404
 * or 405 replies. Route strips the prefix, gathers the query into a map and walks one chain of
 * resources whose order matters: the GET-only resources and the measurements check their own
 * parameters, the rest pass a common check first. Some calls are answered with what they return;
 * fresh readings, a measurement and the path check get a callback from AnswerLater instead. The
 * lambdas that read parameters answer a bad value themselves, so a branch just stops when one
 * fails.
 */
#include <QHttpServerRequest>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/remote/ConnectionGuard.h"
#include "app/remote/OpenApi.h"
#include "app/remote/RemoteServer.h"
#include "common/StrictJson.h"

// The remote interface's paths: each request that passed the Host, token and size checks goes
// to the handler's call of its path and method, its query and body read strictly first.

namespace qm::app {

namespace {

using Method = QHttpServerRequest::Method;

// An empty body, or an object without fields.
bool NoFields(const QByteArray& body, std::string& error) {
    // A body of white space alone counts as none.
    if (body.trimmed().isEmpty()) {
        return true;
    }
    try {
        const nlohmann::json value =
            ParseStrictJson(std::string_view(body.constData(), body.size()));
        // No field is read before Finish, so any field in the object is left over and refused.
        JsonObjectReader(value, "").Finish();
        return true;
    } catch (const JsonFieldError& e) {
        error = e.what();
        return false;
    }
}

// Here the body is required, unlike in NoFields. The error names no field, which makes the callers
// report it as one of the body as a whole.
nlohmann::json ParseBody(const QByteArray& body) {
    if (body.trimmed().isEmpty()) {
        throw JsonFieldError("", "the body must be a JSON object");
    }
    return ParseStrictJson(std::string_view(body.constData(), body.size()));
}

}  // namespace

// Called by handleRequest after its checks. A branch ends in one reply, in a callback handed to
// the handler, or in an open stream; two replies to one request would break the connection's order
// of answers.
void RemoteServer::Route(const QHttpServerRequest& request, QTcpSocket* socket) {
    const QString path = request.url().path();
    if (!path.startsWith(kApiPrefix)) {
        Answer(request, socket, RemoteError(404, "no such path: the interface lies under /api/v1/"));
        return;
    }
    // What follows the prefix: "/api/v1/sweeps/3" becomes "sweeps/3".
    const QString resource = path.mid(static_cast<qsizetype>(std::char_traits<char>::length(kApiPrefix)));
    const Method method = request.method();
    // The same list of methods goes into the message and into the Allow header.
    const auto wrong = [&](const QByteArray& allow) {
        Answer(request, socket, RemoteError(405, "use " + allow.toStdString() + " on " + path.toStdString()),
               allow);
    };
    const auto answer = [&](const RemoteReply& reply) { Answer(request, socket, reply); };
    // For calls whose reply is ready on return. Both the parsing and the reading of fields inside
    // `take` may throw, so both lie within the try, and a bad body ends as a 400 that names the
    // field where there is one.
    const auto withBody = [&](const std::function<RemoteReply(const nlohmann::json&)>& take) {
        try {
            answer(take(ParseBody(request.body())));
        } catch (const JsonFieldError& e) {
            answer(RemoteError(400, e.field().empty() ? std::string("body: ") + e.problem() : e.what()));
        }
    };
    std::string error;
    // The query's parameters, each at most once and each known to the resource.
    const QUrlQuery query(request.url());
    std::map<QString, QString> params;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        // emplace leaves an existing key alone and says so, which is how after=1&after=2 is found.
        // RouteMeasurements relies on this when it builds its own map.
        if (!params.emplace(key, value).second) {
            answer(RemoteError(400, "the query names " + key.toStdString() + " twice"));
            return;
        }
    }
    // Answers 400 at the first unknown name and gives false; the caller must then return without a
    // reply of its own.
    const auto onlyParams = [&](std::initializer_list<const char*> known) {
        for (const auto& [key, value] : params) {
            if (std::none_of(known.begin(), known.end(), [&](const char* k) { return key == k; })) {
                answer(RemoteError(
                    400, "unknown query parameter " + key.toStdString() + " on " + path.toStdString()));
                return false;
            }
        }
        return true;
    };
    const auto number = [&](const char* key, double min, double max,
                            double fallback) -> std::optional<double> {
        const auto found = params.find(key);
        if (found == params.end()) {
            return fallback;
        }
        bool ok = false;
        const double value = found->second.toDouble(&ok);
        if (!ok || !(value >= min && value <= max)) {
            answer(RemoteError(400, std::string(key) + " must be a number from " +
                                        QString::number(min).toStdString() + " to " +
                                        QString::number(max).toStdString()));
            return std::nullopt;
        }
        return value;
    };
    const auto whole = [&](const char* key) -> std::optional<std::int64_t> {
        const auto found = params.find(key);
        if (found == params.end()) {
            // Not given reads as 0. For `after` this does not arise, since its branch checks that
            // it is there; for `since` it is the default.
            return 0;
        }
        bool ok = false;
        const qlonglong value = found->second.toLongLong(&ok);
        if (!ok || value < 0) {
            answer(RemoteError(400, std::string(key) + " must be a whole number, 0 or more"));
            return std::nullopt;
        }
        return value;
    };
    // These take GET alone, so the method is checked once for the group, and before the query: a
    // POST with an unknown parameter gets the 405.
    if (resource == "status" || resource == "readings" || resource == "spectrum" ||
        resource == "readings/stream" || resource == "openapi.json") {
        if (method != Method::Get) {
            wrong("GET");
        } else if (resource == "readings") {
            if (!onlyParams({"after", "wait"})) {
                return;
            }
            // Without `after` the readings are answered at once. A `wait` would then have nothing
            // to wait for and is refused rather than dropped.
            if (params.count("after") == 0) {
                if (params.count("wait") != 0) {
                    answer(RemoteError(400, "wait goes with after"));
                } else {
                    answer(handler_.Readings());
                }
                return;
            }
            const std::optional<std::int64_t> after = whole("after");
            // Read only when `after` was good, so that two bad values do not send two answers. Not
            // given, the wait is 10 seconds.
            const std::optional<double> wait =
                after ? number("wait", 0.0, kLongestWaitSeconds, 10.0) : std::nullopt;
            if (after && wait) {
                handler_.FreshReadings(*after, *wait, AnswerLater(request, socket));
            }
        } else if (!onlyParams({})) {
            return;
        } else if (resource == "status") {
            answer(handler_.Status());
        } else if (resource == "spectrum") {
            answer(handler_.Spectrum());
        } else if (resource == "openapi.json") {
            answer({200, OpenApiText()});
        } else {
            OpenStream(request, socket);
        }
    } else if (resource == "measurements" || resource.startsWith("measurements/")) {
        // Comes before the common check below, which knows no measurement parameters and would
        // refuse kind or format.
        RouteMeasurements(request, socket, resource);
    } else if (!onlyParams(resource.startsWith("sweeps/") ? std::initializer_list<const char*>{"since"}
                                                          : std::initializer_list<const char*>{})) {
        return;
    } else if (resource == "generator") {
        if (method != Method::Put) {
            wrong("PUT");
            return;
        }
        withBody([this](const nlohmann::json& body) {
            return handler_.PutGenerator(measure::ReadGeneratorRequest(body, ""));
        });
    } else if (resource == "measure") {
        if (method != Method::Post) {
            wrong("POST");
            return;
        }
        // Does not use withBody, which sends what the call returns: the result of a measurement
        // comes later, through the callback.
        try {
            const nlohmann::json body = ParseBody(request.body());
            JsonObjectReader fields(body, "");
            MeasureRequest measure;
            const nlohmann::json* generator = fields.Object("generator");
            if (generator == nullptr) {
                throw JsonFieldError("generator", "is required");
            }
            measure.generator = measure::ReadGeneratorRequest(*generator, "generator");
            // A field that is not given leaves no settling time, and below it keeps the wait that
            // MeasureRequest starts with.
            measure.settleSeconds =
                fields.Number("settle_s", 0.0, kLongestMeasureSettleSeconds).value_or(0.0);
            measure.waitSeconds =
                fields.Number("wait_s", 0.0, kLongestWaitSeconds).value_or(measure.waitSeconds);
            // Finish comes after the last field is read and before the handler is called, so a
            // body with a field too many starts no measurement.
            fields.Finish();
            handler_.Measure(measure, AnswerLater(request, socket));
        } catch (const JsonFieldError& e) {
            answer(RemoteError(400, e.field().empty() ? std::string("body: ") + e.problem() : e.what()));
        }
    } else if (resource == "generator/memory") {
        if (method == Method::Get) {
            answer(handler_.GetMemory());
        } else if (method == Method::Delete) {
            answer(handler_.DeleteMemory());
        } else {
            wrong("GET, DELETE");
        }
    } else if (resource == "sweeps") {
        if (method == Method::Get) {
            answer(handler_.ListSweeps());
            return;
        }
        if (method != Method::Post) {
            wrong("GET, POST");
            return;
        }
        withBody([this](const nlohmann::json& body) {
            return handler_.PostSweep(measure::ReadSweepRequest(body, ""));
        });
    } else if (resource.startsWith("sweeps/") && resource.size() > 7 && !resource.mid(7).contains('/')) {
        // 7 is the length of "sweeps/". An id with a further slash, or an empty one, does not come
        // here but falls through to the 404 at the end.
        const std::string id = resource.mid(7).toStdString();
        if (method == Method::Get) {
            const std::optional<std::int64_t> since = whole("since");
            // The header may come more than once: its values are joined and lowered, so Text/CSV
            // in any of them asks for CSV.
            const bool csv = HeaderValues(request, "Accept").join(',').toLower().contains("text/csv");
            if (since) {
                answer(handler_.GetSweep(id, static_cast<std::size_t>(*since), csv));
            }
        } else if (method == Method::Delete) {
            // The common check goes by the path and lets `since` through for both methods, so
            // DELETE has to refuse it itself.
            if (params.count("since") != 0) {
                answer(RemoteError(400, "since goes with GET"));
            } else {
                answer(handler_.DeleteSweep(id));
            }
        } else {
            wrong("GET, DELETE");
        }
    } else if (resource == "figures") {
        if (method != Method::Post) {
            wrong("POST");
            return;
        }
        withBody([this](const nlohmann::json& body) {
            JsonObjectReader fields(body, "");
            // Each name offered here must be one that ParseFigure knows, as its result is
            // dereferenced below: a new figure has to be added in both places.
            const std::optional<std::string> name = fields.Choice(
                "figure", {"dynamic-range", "idle-noise", "crosstalk", "channel-match", "linearity"});
            if (!name) {
                throw JsonFieldError(fields.FieldPath("figure"),
                                              "must be given: \"dynamic-range\", \"idle-noise\", "
                                              "\"crosstalk\", \"channel-match\" or \"linearity\"");
            }
            fields.Finish();
            return handler_.PostFigure(*measure::ParseFigure(*name));
        });
    } else if (resource.startsWith("figures/") && resource.size() > 8 && !resource.mid(8).contains('/')) {
        // As for sweeps, with the 8 characters of "figures/".
        const std::string id = resource.mid(8).toStdString();
        if (method == Method::Get) {
            answer(handler_.GetFigure(id));
        } else if (method == Method::Delete) {
            answer(handler_.DeleteFigure(id));
        } else {
            wrong("GET, DELETE");
        }
    } else if (resource == "check-path" || resource == "quit") {
        if (method != Method::Post) {
            wrong("POST");
        } else if (!NoFields(request.body(), error)) {
            answer(RemoteError(400, error));
        } else if (resource == "quit") {
            answer(handler_.Quit());
        } else {
            handler_.CheckPath(AnswerLater(request, socket));
        }
    } else {
        answer(RemoteError(404, "no such path: " + path.toStdString()));
    }
}

}  // namespace qm::app
