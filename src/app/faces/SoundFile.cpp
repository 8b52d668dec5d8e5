#include "app/faces/SoundFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/SafeFileWriter.h"
#include "common/SampleRounding.h"

namespace qm::app {

namespace {

// A regular file read through libsndfile's virtual I/O, claiming a length of its own: a header
// that states its data's size is then believed, whatever the file holds.
struct ClaimedLengthFile {
    int fd = -1;
    sf_count_t position = 0;
    sf_count_t length = 0;
};

sf_count_t ClaimedLength(void* user) {
    return static_cast<ClaimedLengthFile*>(user)->length;
}

sf_count_t ClaimedSeek(sf_count_t offset, int whence, void* user) {
    auto* file = static_cast<ClaimedLengthFile*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : file->length;
    if (offset < -base) {
        return -1;
    }
    file->position = base + offset;
    return file->position;
}

sf_count_t ClaimedRead(void* buffer, sf_count_t count, void* user) {
    auto* file = static_cast<ClaimedLengthFile*>(user);
    const ssize_t got = pread(file->fd, buffer, static_cast<std::size_t>(count), file->position);
    if (got <= 0) {
        return 0;
    }
    file->position += got;
    return got;
}

sf_count_t ClaimedWrite(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t ClaimedTell(void* user) {
    return static_cast<ClaimedLengthFile*>(user)->position;
}

// The frames the header of the regular file `fd` says it holds, when it says so: read as if
// the file were `length` bytes long; -1 when it cannot be opened so.
sf_count_t FramesClaimedAt(int fd, sf_count_t length) {
    ClaimedLengthFile file{fd, 0, length};
    SF_VIRTUAL_IO io{ClaimedLength, ClaimedSeek, ClaimedRead, ClaimedWrite, ClaimedTell};
    SF_INFO info{};
    SNDFILE* opened = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (opened == nullptr) {
        return -1;
    }
    sf_close(opened);
    return info.frames;
}

// Whether a RIFF WAV file's data chunk gives its size as 0 or 0xFFFFFFFF: what a writer that
// could not go back to its header (a stream to a pipe) leaves there, by convention "up to the
// end of the file", no promise.
bool RiffDataSizeUnknown(int fd) {
    std::array<unsigned char, 12> riff{};
    if (pread(fd, riff.data(), riff.size(), 0) != 12 || std::memcmp(riff.data(), "RIFF", 4) != 0) {
        return false;
    }
    off_t at = 12;
    for (int chunk = 0; chunk < 64; ++chunk) {
        std::array<unsigned char, 8> header{};
        if (pread(fd, header.data(), header.size(), at) != 8) {
            return false;
        }
        const std::uint32_t size =
            header[4] | header[5] << 8 | header[6] << 16 | static_cast<std::uint32_t>(header[7]) << 24;
        if (std::memcmp(header.data(), "data", 4) == 0) {
            return size == 0 || size == 0xFFFFFFFF;
        }
        at += 8 + static_cast<off_t>(size) + (size & 1);
    }
    return false;
}

// The frames the header promises: libsndfile trims a promise larger than the file to what the
// file holds, so the header is read again as if the file were far longer, twice. A count that
// is the same at both lengths is the header's own (a count that follows the length is none).
// Only a regular file can be read again; nothing otherwise.
std::optional<std::int64_t> HeaderFrames(const std::string& path, int format) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    std::optional<std::int64_t> frames;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        constexpr sf_count_t kLong = sf_count_t{1} << 60;
        const sf_count_t first = FramesClaimedAt(fd, kLong);
        if (first >= 0 && first == FramesClaimedAt(fd, 2 * kLong) &&
            !(format == SF_FORMAT_WAV && RiffDataSizeUnknown(fd))) {
            frames = first;
        }
        // A Sony Wave64 file states its whole length in its first chunk (bytes 16 to 23, in
        // little-endian order), and libsndfile takes the data to run to the end of the file:
        // read as that long, it counts the frames promised.
        std::array<unsigned char, 8> size{};
        if (format == SF_FORMAT_W64 && pread(fd, size.data(), size.size(), 16) == 8) {
            std::uint64_t stated = 0;
            for (std::size_t k = size.size(); k-- > 0;) {
                stated = stated << 8 | size[k];
            }
            if (stated > static_cast<std::uint64_t>(info.st_size) && stated < (std::uint64_t{1} << 62)) {
                frames = std::max(frames.value_or(0), FramesClaimedAt(fd, static_cast<sf_count_t>(stated)));
            }
        }
    }
    ::close(fd);
    return frames;
}

}  // namespace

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
        throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    }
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
    headerFrames_ = std::max(frames_, HeaderFrames(path, info.format & SF_FORMAT_TYPEMASK).value_or(frames_));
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

namespace {

bool EndsWithIgnoringCase(std::string_view path, std::string_view end) {
    if (path.size() < end.size()) {
        return false;
    }
    const std::string_view tail = path.substr(path.size() - end.size());
    return std::equal(tail.begin(), tail.end(), end.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

bool SoundFileWriter::IsFlacName(std::string_view path) {
    return EndsWithIgnoringCase(path, ".flac");
}

bool SoundFileWriter::IsWavName(std::string_view path) {
    return EndsWithIgnoringCase(path, ".wav");
}

bool SoundFileWriter::NeedsRf64(std::int64_t frames, SampleFormat format) {
    const std::int64_t frameBytes = format == SampleFormat::kInt24     ? 6
                                    : format == SampleFormat::kFloat32 ? 8
                                                                       : 4;
    // The RIFF size counts the data and every chunk before it (well under 1 KiB).
    constexpr std::int64_t kLargestWavData = std::int64_t{0xFFFFFFFF} - 1024;
    return frames > kLargestWavData / frameBytes;
}

SoundFileWriter::SoundFileWriter(const std::string& path, std::int32_t sampleRate, SampleFormat format,
                                 std::optional<std::int64_t> frames)
    : data_(std::make_unique<Data>()), path_(path) {
    const bool flac = IsFlacName(path);
    if (!flac && !IsWavName(path)) {
        throw std::runtime_error(path + ": the file's name ends in .wav or .flac (the two formats written)");
    }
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
    const int samples = format == SampleFormat::kInt24     ? SF_FORMAT_PCM_24
                        : format == SampleFormat::kFloat32 ? SF_FORMAT_FLOAT
                                                           : SF_FORMAT_PCM_16;
    // Frames not known: RF64 that turns into a plain WAV file at the end when its data fits.
    const bool unknown = !flac && !frames;
    rf64_ = !flac && (unknown || NeedsRf64(*frames, format));
    info.format = (flac ? SF_FORMAT_FLAC : rf64_ ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | samples;
    // libsndfile writes through the descriptor and leaves it open: the writer closes it.
    data_->file = sf_open_fd(data_->output->fd(), SFM_WRITE, &info, SF_FALSE);
    if (data_->file == nullptr) {
        throw std::runtime_error(path + ": cannot be written: " + sf_strerror(nullptr));
    }
    if (unknown) {
        sf_command(data_->file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    }
    sf_command(data_->file, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
    format_ = format;
    unknownLength_ = unknown;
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

void SoundFileWriter::Finish() {
    if (data_->file == nullptr) {
        return;
    }
    const sf_count_t frames = sf_seek(data_->file, 0, SEEK_CUR | SFM_WRITE);
    const int result = sf_close(data_->file);
    data_->file = nullptr;
    if (result != 0) {
        throw std::runtime_error(path_ + ": cannot be finished: " + sf_error_number(result));
    }
    if (unknownLength_) {
        rf64_ = frames >= 0 && NeedsRf64(frames, format_);
    }
    finished_ = true;
}

void SoundFileWriter::Close() {
    Finish();
    if (!finished_) {
        return;
    }
    finished_ = false;
    try {
        data_->output->Commit();
    } catch (const SafeFileError& e) {
        throw std::runtime_error(path_ + ": cannot be finished: " + e.reason());
    }
}

}  // namespace qm::app
