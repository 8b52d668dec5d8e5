/*
 * Reads sound files as interleaved stereo and writes stereo WAV or FLAC files, with the libsndfile
 * handles kept in the private Data structs. The reader takes rate, channel count, length and
 * sample format once on opening, and each ReadStereo goes on where the last one ended. The writer
 * layers libsndfile over the descriptor of a SafeFileWriter: writes append, then Close ends
 * libsndfile first and commits the file second. Opening, writing and closing report failure by
 * throwing, while a read just returns fewer frames.
 */
#include "app/faces/SoundFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "common/SafeFileWriter.h"
#include "common/SampleRounding.h"

namespace qm::app {

// The vectors are scratch space kept between calls, so a run of equal reads allocates only once.
struct SoundFileReader::Data {
    SNDFILE* file = nullptr;
    bool pcm16 = false;          // 16-bit samples are read as they are, without conversion
    std::vector<double> frames;  // one read's worth, in the file's channel layout
    std::vector<short> mono;     // one read's worth of a 16-bit mono file
};

SoundFileReader::SoundFileReader(const std::string& path) : data_(std::make_unique<Data>()) {
    SF_INFO info{};
    data_->file = sf_open(path.c_str(), SFM_READ, &info);
    if (data_->file == nullptr) {
        // With no handle to ask, the null argument fetches the error of the failed open.
        throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    }
    // The submask drops the container and byte-order bits, so a 16-bit WAV and a 16-bit FLAC
    // compare alike.
    data_->pcm16 = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    switch (info.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            formatText_ = "8";
            break;
        case SF_FORMAT_PCM_16:
            formatText_ = "16";
            break;
        case SF_FORMAT_PCM_24:
            formatText_ = "24";
            break;
        case SF_FORMAT_PCM_32:
            formatText_ = "32";
            break;
        case SF_FORMAT_FLOAT:
            formatText_ = "32f";
            break;
        case SF_FORMAT_DOUBLE:
            formatText_ = "64f";
            break;
        default:
            break;
    }
    // Doubles as they are stored: no clipping of floats beyond full scale, no normalisation
    // of integers other than by their full scale.
    sf_command(data_->file, SFC_SET_CLIPPING, nullptr, SF_FALSE);
    sampleRate_ = info.samplerate;
    channels_ = info.channels;
    frames_ = info.frames;
}

SoundFileReader::~SoundFileReader() {
    if (data_->file != nullptr) {
        sf_close(data_->file);
    }
}

// Takes the cheapest of three ways: straight into the caller's buffer, doubled from mono, or
// converted through doubles. An odd last element is left alone, and so is everything past the
// frames returned.
std::int64_t SoundFileReader::ReadStereo(std::span<std::int16_t> interleaved) {
    const sf_count_t wanted = static_cast<sf_count_t>(interleaved.size() / 2);
    if (data_->pcm16 && channels_ == 2) {
        return sf_readf_short(data_->file, interleaved.data(), wanted);
    }
    if (data_->pcm16 && channels_ == 1) {
        data_->mono.resize(static_cast<std::size_t>(wanted));
        const sf_count_t got = sf_readf_short(data_->file, data_->mono.data(), wanted);
        // Frame 3 of the mono file lands in elements 6 and 7.
        for (sf_count_t k = 0; k < got; ++k) {
            interleaved[static_cast<std::size_t>(2 * k)] = data_->mono[static_cast<std::size_t>(k)];
            interleaved[static_cast<std::size_t>(2 * k + 1)] = data_->mono[static_cast<std::size_t>(k)];
        }
        return got;
    }
    // Sized by the file's channels, not by two, because libsndfile delivers whole frames: 1024
    // frames of a 6-channel file need 6144 doubles.
    data_->frames.resize(static_cast<std::size_t>(wanted) * static_cast<std::size_t>(channels_));
    // Doubles are normalised to [-1, 1): 16-bit PCM reads back exactly as x / 32768.
    const sf_count_t got = sf_readf_double(data_->file, data_->frames.data(), wanted);
    // A 24-bit sample of 128 reads as 128 / 8388608, becomes 0.5 here and rounds to 0; 384 becomes
    // 1.5 and rounds to 2.
    const auto toSample = [](double x) { return RoundToSample(x * 32768.0); };
    for (sf_count_t k = 0; k < got; ++k) {
        const double* frame = &data_->frames[static_cast<std::size_t>(k * channels_)];
        interleaved[static_cast<std::size_t>(2 * k)] = toSample(frame[0]);
        // Channels after the second are dropped, not mixed in.
        interleaved[static_cast<std::size_t>(2 * k + 1)] = toSample(channels_ > 1 ? frame[1] : frame[0]);
    }
    return got;
}

// Neither rounds nor clips: a 24-bit sample of 1 gives 0.00390625, and a float sample of 1.5 gives
// 49152.
std::int64_t SoundFileReader::ReadStereo(std::span<double> interleaved) {
    const sf_count_t wanted = static_cast<sf_count_t>(interleaved.size() / 2);
    data_->frames.resize(static_cast<std::size_t>(wanted) * static_cast<std::size_t>(channels_));
    // Normalised to [-1, 1) by each integer format's full scale, exactly: x 32768 gives 16-bit
    // units, a 24-bit sample's fraction included.
    const sf_count_t got = sf_readf_double(data_->file, data_->frames.data(), wanted);
    for (sf_count_t k = 0; k < got; ++k) {
        const double* frame = &data_->frames[static_cast<std::size_t>(k * channels_)];
        interleaved[static_cast<std::size_t>(2 * k)] = frame[0] * 32768.0;
        interleaved[static_cast<std::size_t>(2 * k + 1)] = (channels_ > 1 ? frame[1] : frame[0]) * 32768.0;
    }
    return got;
}

struct SoundFileWriter::Data {
    std::unique_ptr<SafeFileWriter> output;  // the file in the making; abandoned unless closed
    SNDFILE* file = nullptr;
    std::vector<double> scaled;  // one write's worth, full scale 1
};

// Only the path's side is lowered, as the constant is lower case already. The cast matters because
// tolower is undefined for negative char values.
bool SoundFileWriter::IsFlacName(std::string_view path) {
    constexpr std::string_view kFlac = ".flac";
    if (path.size() < kFlac.size()) {
        return false;
    }
    const std::string_view end = path.substr(path.size() - kFlac.size());
    return std::equal(end.begin(), end.end(), kFlac.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

SoundFileWriter::SoundFileWriter(const std::string& path, std::int32_t sampleRate, SampleFormat format)
    : data_(std::make_unique<Data>()), path_(path) {
    const bool flac = IsFlacName(path);
    // Tested before the SafeFileWriter exists, so a refused format never touches the disk.
    if (flac && format == SampleFormat::kFloat32) {
        throw std::runtime_error(path + ": FLAC holds 16-bit or 24-bit samples, not 32-bit float");
    }
    try {
        data_->output = std::make_unique<SafeFileWriter>(path);
    } catch (const SafeFileError& e) {
        throw std::runtime_error(path + ": cannot be written: " + e.reason());
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 2;
    // A format other than 24-bit or float is written as 16-bit PCM.
    const int samples = format == SampleFormat::kInt24     ? SF_FORMAT_PCM_24
                        : format == SampleFormat::kFloat32 ? SF_FORMAT_FLOAT
                                                           : SF_FORMAT_PCM_16;
    info.format = (flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | samples;
    // libsndfile writes through the descriptor and leaves it open: the writer closes it.
    data_->file = sf_open_fd(data_->output->fd(), SFM_WRITE, &info, SF_FALSE);
    if (data_->file == nullptr) {
        // The destructor does not run after a throw from here, but data_ is still destroyed and
        // the uncommitted output goes with it.
        throw std::runtime_error(path + ": cannot be written: " + sf_strerror(nullptr));
    }
    sf_command(data_->file, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
    format_ = format;
}

// Finds an open handle only when Close was not called. This body runs before data_ is destroyed,
// so libsndfile finishes while the descriptor is still open.
SoundFileWriter::~SoundFileWriter() {
    if (data_->file != nullptr) {
        sf_close(data_->file);
    }
}

void SoundFileWriter::WriteStereo(std::span<const std::int16_t> interleaved) {
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / 2);
    // A short count is a failure too, so a partly written block cannot pass unnoticed.
    if (sf_writef_short(data_->file, interleaved.data(), frames) != frames) {
        throw std::runtime_error(path_ + ": write failed: " + sf_strerror(data_->file));
    }
}

// For 24 bits, 0.00390625 times 256 is one step of the file; for float, -32768 becomes -1.
void SoundFileWriter::WriteStereo(std::span<const double> interleaved) {
    // In the file's own units with libsndfile's scaling off (its scale for writing integers
    // is one step short of a power of two): whole 16-bit or 24-bit steps, or full scale 1.
    const double scale = format_ == SampleFormat::kInt24     ? 256.0
                         : format_ == SampleFormat::kFloat32 ? 1.0 / 32768.0
                                                             : 1.0;
    data_->scaled.resize(interleaved.size());
    for (std::size_t i = 0; i < interleaved.size(); ++i) {
        data_->scaled[i] = interleaved[i] * scale;
    }
    const sf_count_t frames = static_cast<sf_count_t>(interleaved.size() / 2);
    if (sf_writef_double(data_->file, data_->scaled.data(), frames) != frames) {
        throw std::runtime_error(path_ + ": write failed: " + sf_strerror(data_->file));
    }
}

// A second call does nothing. All writes must come before the first, which gives up the handle.
void SoundFileWriter::Close() {
    if (data_->file == nullptr) {
        return;
    }
    // Closing completes the file's header and flushes what is buffered, so it has to precede
    // Commit.
    const int result = sf_close(data_->file);
    // Cleared before the result is tested: the handle is gone even on failure, and the destructor
    // would otherwise close it again.
    data_->file = nullptr;
    if (result != 0) {
        // The text comes from the error number because there is no handle left. The throw skips
        // Commit, so the older file stays.
        throw std::runtime_error(path_ + ": cannot be finished: " + sf_error_number(result));
    }
    try {
        data_->output->Commit();
    } catch (const SafeFileError& e) {
        throw std::runtime_error(path_ + ": cannot be finished: " + e.reason());
    }
}

}  // namespace qm::app
