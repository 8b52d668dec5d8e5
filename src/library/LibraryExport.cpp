#include "library/LibraryExport.h"

#include <sndfile.h>

#include <QJsonArray>
#include <QJsonObject>
#include <charconv>
#include <cmath>

#include "common/SafeFileWriter.h"
#include "library/DataTable.h"

namespace qm::library {

namespace {

std::string Number(double value) {
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, result.ptr);
}

qsizetype ColumnOf(const QJsonObject& table, const char* name) {
    const QJsonArray columns = table.value(QStringLiteral("columns")).toArray();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns[i].toString() == QLatin1String(name)) {
            return i;
        }
    }
    return -1;
}

void WriteWav(const Measurement& measurement, const ExportRequest& request, const std::string& path) {
    std::vector<const ImpulseResponse*> channels;
    for (const ImpulseResponse& ir : measurement.impulses) {
        if (ir.harmonic == request.harmonic) {
            channels.push_back(&ir);
        }
    }
    if (channels.empty()) {
        throw LibraryError(
            "measurement " + std::to_string(measurement.id) + " has no impulse response of harmonic " +
            std::to_string(request.harmonic) +
            (measurement.kind == MeasurementKind::kSweptSine ? "" : " (only a swept sine has them)"));
    }
    std::size_t frames = 0;
    for (const ImpulseResponse* ir : channels) {
        if (ir->sampleRate != channels.front()->sampleRate) {
            throw LibraryError("the impulse responses of measurement " + std::to_string(measurement.id) +
                               " are of two rates");
        }
        frames = std::max(frames, ir->samples.size());
    }
    const auto count = static_cast<std::size_t>(channels.size());
    std::vector<float> interleaved(frames * count, 0.0F);
    for (std::size_t c = 0; c < count; ++c) {
        for (std::size_t k = 0; k < channels[c]->samples.size(); ++k) {
            interleaved[k * count + c] = channels[c]->samples[k];
        }
    }
    SafeFileWriter file(path);
    SF_INFO info{};
    info.samplerate = channels.front()->sampleRate;
    info.channels = static_cast<int>(count);
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* sound = sf_open_fd(file.fd(), SFM_WRITE, &info, SF_FALSE);
    if (sound == nullptr) {
        throw SafeFileError(path, sf_strerror(nullptr));
    }
    const auto written = sf_writef_float(sound, interleaved.data(), static_cast<sf_count_t>(frames));
    const int closed = sf_close(sound);
    if (written != static_cast<sf_count_t>(frames) || closed != 0) {
        throw SafeFileError(path, "the samples cannot all be written");
    }
    file.Commit();
}

}  // namespace

std::optional<ExportFormat> ParseExportFormat(std::string_view name) {
    if (name == "csv") {
        return ExportFormat::kCsv;
    }
    if (name == "frd") {
        return ExportFormat::kFrd;
    }
    if (name == "wav") {
        return ExportFormat::kWav;
    }
    return std::nullopt;
}

std::string CsvText(const Measurement& measurement, const ExportRequest& request) {
    const std::optional<QJsonObject> table = FindTable(measurement.data, request.table);
    if (!table) {
        throw LibraryError("measurement " + std::to_string(measurement.id) + " has no table" +
                           (request.table.empty() ? std::string() : " named " + request.table));
    }
    return CsvOfTable(*table);
}

std::string FrdText(const Measurement& measurement, const ExportRequest& request) {
    const std::optional<QJsonObject> table = FindTable(measurement.data, "response");
    const std::string id = std::to_string(measurement.id);
    if (!table) {
        throw LibraryError("measurement " + id + " has no response");
    }
    const qsizetype frequency = ColumnOf(*table, "frequency_hz");
    const qsizetype channel = ColumnOf(*table, "channel");
    const qsizetype gain = ColumnOf(*table, "gain_db");
    const qsizetype phase = ColumnOf(*table, "phase_deg");
    if (frequency < 0 || channel < 0 || gain < 0 || phase < 0) {
        throw LibraryError("the response of measurement " + id +
                           " lacks a column of frequency, gain or phase");
    }
    const QString wanted = request.channel == 0 ? QStringLiteral("left") : QStringLiteral("right");
    std::string text = "* QuillonMeter measurement " + id + ", " + wanted.toStdString() +
                       " channel: frequency (Hz), magnitude (dB), phase (degrees)\n";
    std::size_t lines = 0;
    bool phaseMissing = false;
    for (const QJsonValue& value : table->value(QStringLiteral("rows")).toArray()) {
        const QJsonArray row = value.toArray();
        if (row[channel].toString() != wanted || !row[gain].isDouble()) {
            continue;  // the other channel, or a frequency without a reading
        }
        if (!row[phase].isDouble()) {
            phaseMissing = true;
            continue;
        }
        text += Number(row[frequency].toDouble()) + " " + Number(row[gain].toDouble()) + " " +
                Number(row[phase].toDouble()) + "\n";
        ++lines;
    }
    if (lines == 0) {
        throw LibraryError(phaseMissing ? "measurement " + id +
                                              " has no phase (a stepped sweep measures none); FRD needs it: "
                                              "export it as csv"
                                        : "measurement " + id + " has no reading of the " +
                                              wanted.toStdString() + " channel");
    }
    return text;
}

std::string ListCsv(const std::vector<Measurement>& list) {
    const auto cell = [](std::string& text, const std::string& value) {
        if (value.find_first_of(",\"\r\n") == std::string::npos) {
            text += value;
            return;
        }
        text += '"';
        for (const char c : value) {
            text += c == '"' ? std::string("\"\"") : std::string(1, c);
        }
        text += '"';
    };
    std::string text =
        "id,kind,created_utc,station,name,notes,dut_serial,operator,passed,parent_id,sample_rate,format,"
        "program_version,output,input\n";
    for (const Measurement& m : list) {
        const QJsonObject devices = m.context.value(QStringLiteral("devices")).toObject();
        const QJsonValue rate = m.context.value(QStringLiteral("sample_rate"));
        const std::string fields[] = {
            std::to_string(m.id),
            std::string(KindName(m.kind)),
            m.createdUtc,
            m.station,
            m.name,
            m.notes,
            m.dutSerial,
            m.operatorName,
            !m.passed   ? std::string()
            : *m.passed ? "true"
                        : "false",
            m.parentId ? std::to_string(*m.parentId) : std::string(),
            rate.isDouble() ? std::to_string(rate.toInteger()) : std::string(),
            m.context.value(QStringLiteral("format")).toString().toStdString(),
            m.context.value(QStringLiteral("program_version")).toString().toStdString(),
            devices.value(QStringLiteral("output")).toString().toStdString(),
            devices.value(QStringLiteral("input")).toString().toStdString(),
        };
        for (std::size_t i = 0; i < std::size(fields); ++i) {
            if (i != 0) {
                text += ',';
            }
            cell(text, fields[i]);
        }
        text += '\n';
    }
    return text;
}

void ExportMeasurement(const Measurement& measurement, const ExportRequest& request,
                       const std::string& path) {
    if (request.format == ExportFormat::kWav) {
        WriteWav(measurement, request, path);
        return;
    }
    const std::string text =
        request.format == ExportFormat::kCsv ? CsvText(measurement, request) : FrdText(measurement, request);
    SafeFileWriter file(path);
    file.Write(text);
    file.Commit();
}

}  // namespace qm::library
