/*
 * Renders a stored measurement as CSV, FRD or WAV bytes in memory and writes them to a file.
 * ExportMeasurement asks ExportBytes for the whole content, which picks the function for the
 * requested format, and opens the writer only afterwards. CSV and FRD draw on the JSON tables in
 * the measurement's data, WAV on its impulse responses, encoded by libsndfile through callbacks
 * over a string. ListCsv is separate and turns many measurements into one spreadsheet text.
 */
#include "library/LibraryExport.h"

#include <sndfile.h>

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/SafeFileWriter.h"
#include "library/DataTable.h"

namespace qm::library {

namespace {

// Shortest text that reads back as the same double, with a point as decimal sign whatever the
// locale.
std::string Number(double value) {
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, result.ptr);
}

// libsndfile's virtual I/O over a growing string: the WAV file made in memory.
struct MemoryFile {
    // Grows as MemoryWrite needs it; `at` is the one position that reading, writing and seeking
    // share.
    std::string bytes;
    sf_count_t at = 0;
};

sf_count_t MemoryLength(void* user) {
    return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

sf_count_t MemorySeek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    // Any `whence` other than SEEK_SET and SEEK_CUR counts from the end. A target before the start
    // returns -1 and leaves the position where it was, while one past the end is accepted.
    const sf_count_t base = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? file->at
                                                 : static_cast<sf_count_t>(file->bytes.size());
    if (base + offset < 0) {
        return -1;
    }
    file->at = base + offset;
    return file->at;
}

sf_count_t MemoryRead(void* to, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto size = static_cast<sf_count_t>(file->bytes.size());
    // At or past the end the difference is zero or negative, and the lower limit makes that a read
    // of 0 bytes.
    const sf_count_t taken = std::max<sf_count_t>(0, std::min(count, size - file->at));
    std::memcpy(to, file->bytes.data() + file->at, static_cast<std::size_t>(taken));
    file->at += taken;
    return taken;
}

sf_count_t MemoryWrite(const void* from, sf_count_t count, void* user) {
    auto* file = static_cast<MemoryFile*>(user);
    const auto end = static_cast<std::size_t>(file->at + count);
    // The string only grows when the write passes its end, because libsndfile goes back to fill in
    // header fields. With 44 bytes stored, a write of 4 at position 4 replaces those bytes and the
    // size stays 44. A gap left by seeking past the end is filled with zeros by resize.
    if (end > file->bytes.size()) {
        file->bytes.resize(end);
    }
    std::memcpy(file->bytes.data() + file->at, from, static_cast<std::size_t>(count));
    file->at += count;
    return count;
}

sf_count_t MemoryTell(void* user) {
    return static_cast<MemoryFile*>(user)->at;
}

}  // namespace

// The names must match exactly, in lower case; an unknown one gives nullopt and the caller decides
// what to do.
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
    // An empty table name makes FindTable return the first table, so the error then means that
    // there are no tables at all.
    const std::optional<QJsonObject> table = FindTable(measurement.data, request.table);
    if (!table) {
        throw LibraryError("measurement " + std::to_string(measurement.id) + " has no table" +
                           (request.table.empty() ? std::string() : " named " + request.table));
    }
    return CsvOfTable(*table);
}

std::string FrdText(const Measurement& measurement, const ExportRequest& request) {
    // The table is always "response"; the request's table name plays no part in this format.
    const std::optional<QJsonObject> table = FindTable(measurement.data, "response");
    const std::string id = std::to_string(measurement.id);
    if (!table) {
        throw LibraryError("measurement " + id + " has no response");
    }
    const qsizetype frequency = ColumnIndex(*table, "frequency_hz");
    const qsizetype channel = ColumnIndex(*table, "channel");
    const qsizetype gain = ColumnIndex(*table, "gain_db");
    const qsizetype phase = ColumnIndex(*table, "phase_deg");
    if (frequency < 0 || channel < 0 || gain < 0 || phase < 0) {
        throw LibraryError("the response of measurement " + id +
                           " lacks a column of frequency, gain or phase");
    }
    // 0 selects left and every other number right. The word is compared with the text in the row's
    // channel cell.
    const QString wanted = request.channel == 0 ? QStringLiteral("left") : QStringLiteral("right");
    // A line that starts with an asterisk is a comment in an FRD file.
    std::string text = "* QuillonMeter measurement " + id + ", " + wanted.toStdString() +
                       " channel: frequency (Hz), magnitude (dB), phase (degrees)\n";
    std::size_t lines = 0;
    bool phaseMissing = false;
    for (const QJsonValue& value : table->value(QStringLiteral("rows")).toArray()) {
        const QJsonArray row = value.toArray();
        if (row[channel].toString() != wanted || !row[gain].isDouble()) {
            continue;  // the other channel, or a frequency without a reading
        }
        // A reading without a phase is left out, since an FRD line needs all three numbers. The
        // flag is set only for rows of the wanted channel that have a gain, so the error below can
        // tell a missing phase from a channel without readings. If at least one row is complete,
        // the others are dropped without an error.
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

std::string WavBytes(const Measurement& measurement, const ExportRequest& request) {
    // One entry per stored channel of the wanted harmonic, in stored order, which becomes the
    // channel order of the file. The pointers lead into `measurement`, so nothing is copied yet.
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
        // A WAV file has a single sample rate, so responses of different rates cannot share one.
        if (ir->sampleRate != channels.front()->sampleRate) {
            throw LibraryError("the impulse responses of measurement " + std::to_string(measurement.id) +
                               " are of two rates");
        }
        frames = std::max(frames, ir->samples.size());
    }
    const auto count = static_cast<std::size_t>(channels.size());
    // The length is that of the longest response; the zeros set here remain as silence at the end
    // of shorter ones.
    std::vector<float> interleaved(frames * count, 0.0F);
    for (std::size_t c = 0; c < count; ++c) {
        for (std::size_t k = 0; k < channels[c]->samples.size(); ++k) {
            // WAV keeps the samples of one moment side by side: with 2 channels, sample 3 of
            // channel 1 goes to place 3 * 2 + 1 = 7.
            interleaved[k * count + c] = channels[c]->samples[k];
        }
    }
    SF_INFO info{};
    info.samplerate = channels.front()->sampleRate;
    info.channels = static_cast<int>(count);
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // The callbacks stand in the order of the struct's fields: length, seek, read, write, tell.
    // `file` reaches them as the user pointer and has to live until sf_close.
    SF_VIRTUAL_IO io{MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
    MemoryFile file;
    SNDFILE* sound = sf_open_virtual(&io, SFM_WRITE, &info, &file);
    if (sound == nullptr) {
        throw LibraryError(std::string("the WAV file cannot be made: ") + sf_strerror(nullptr));
    }
    // No PEAK chunk: it carries the time of writing, and the same measurement exports the same
    // bytes whenever and wherever it is exported.
    sf_command(sound, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const auto written = sf_writef_float(sound, interleaved.data(), static_cast<sf_count_t>(frames));
    // Closing completes the header, so the bytes are a whole file only from here on. Both results
    // are tested after the close, so the handle is released on the failing path too.
    const int closed = sf_close(sound);
    if (written != static_cast<sf_count_t>(frames) || closed != 0) {
        throw LibraryError("the WAV file cannot be made: the samples cannot all be written");
    }
    // A member of a local variable is not moved on return by itself; the explicit move spares a
    // copy of the whole file.
    return std::move(file.bytes);
}

std::string ExportBytes(const Measurement& measurement, const ExportRequest& request) {
    switch (request.format) {
        case ExportFormat::kCsv:
            return CsvText(measurement, request);
        case ExportFormat::kFrd:
            return FrdText(measurement, request);
        case ExportFormat::kWav:
            // WAV leaves the switch so that the function ends in a return on every path. A new
            // format needs its own case here, or it would be exported as WAV.
            break;
    }
    return WavBytes(measurement, request);
}

std::string ListCsv(const std::vector<Measurement>& list) {
    // Quotes a cell only when it holds a comma, a quote or a line break, and doubles the quotes
    // inside: a 5" cone becomes "a 5"" cone".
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
        // A context without devices gives an empty object here, and its missing keys then read as
        // empty texts, so older or sparse entries still fill their row.
        const QJsonObject devices = m.context.value(QStringLiteral("devices")).toObject();
        const QJsonValue rate = m.context.value(QStringLiteral("sample_rate"));
        // The order must match the column names in the header text above; a field added to one has
        // to be added at the same place in the other.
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
    // The content is made in full before the writer exists, so a measurement that lacks it throws
    // without the path being touched.
    const std::string bytes = ExportBytes(measurement, request);
    SafeFileWriter file(path);
    file.Write(bytes);
    file.Commit();
}

}  // namespace qm::library
