/*
 * SoundFile: an audio file written through libsndfile onto an open file descriptor: WAV
 * (16-bit, 24-bit or 32-bit float PCM), FLAC (16 or 24 bits), Ogg Vorbis, Ogg Opus, MP3 or
 * headerless PCM, with title, artist, comment and software tags wherever the format
 * carries them.
 *
 * A descriptor that cannot seek (a pipe, standard output) takes WAV and raw PCM only. The
 * WAV header holds the data length, which libsndfile writes last by seeking back; since
 * the length is known before the first sample, the header is made beforehand by a
 * throw-away pass of silence of the same length, and the stream then carries that header
 * in front of the samples.
 *
 * A WAV whose data would pass the 4 GiB a RIFF header can count is written as RF64 (its
 * 64-bit sizes in a ds64 chunk), to a file or a stream alike.
 */
#pragma once

#include <cstdint>
#include <string>

struct sf_private_tag;

enum class FileFormat { Wav, Flac, Ogg, Opus, Mp3, Raw };

enum class SampleBits { Pcm16, Pcm24, Float32 };

struct Encoding {
    FileFormat format = FileFormat::Wav;
    SampleBits bits = SampleBits::Pcm16;
    int quality = 6;  // lossy formats: 0 (smallest) .. 10 (best)
};

struct Tags {
    std::string title, artist, comment, software, album;  // UTF-8
    int track = 0;                                        // 0: none
    int trackTotal = 0;  // tracks in the output's folder (--track auto); 0: none
};

// A text as a tag: valid UTF-8, control characters as spaces, no spaces at the ends.
std::string tagText(const std::string& text);

// "wav", "flac", "ogg", "opus", "mp3", "raw" (any case, with or without the dot) -> format.
bool formatFromName(std::string name, FileFormat& format);
// The file name extension of a format, with the dot (".raw" for raw).
const char* formatExtension(FileFormat format);
// Why `rate` Hz cannot be written in `format` ("" when it can).
std::string rateProblem(FileFormat format, int rate);
// Why these bits cannot be written in `format` ("" when they can).
std::string bitsProblem(FileFormat format, SampleBits bits);

class SoundFile {
  public:
    SoundFile() = default;
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Opens for `frames` sample frames of `channels` channels at `rate` Hz on `fd` (left
    // open). `tags` may be null. On failure `why` says why.
    bool open(int fd, bool seekable, const Encoding& encoding, int rate, int channels,
              int64_t frames, const Tags* tags, std::string& why);
    // True when the file is RF64 rather than WAV (decided at open from the length).
    bool rf64() const { return rf64_; }
    bool write(const int16_t* samples, int64_t frames);
    bool write(const float* samples, int64_t frames);
    // Finishes the file (headers, trailers); false with `why` on any failure on the way.
    bool close(std::string& why);

  private:
    struct Stream;
    bool afterWrite(int64_t frames);
    void writeFailed();
    int writeErrno_ = 0;  // errno of the first failed write
    sf_private_tag* file_ = nullptr;
    Stream* stream_ = nullptr;  // the descriptor as libsndfile's virtual I/O
    int frameBytes_ = 0;        // bytes of one sample frame in a stream
    bool failed_ = false;
    bool rf64_ = false;
};

// Bytes of WAV sample data past which the RIFF sizes would wrap (room left for the header
// chunks and tags).
constexpr int64_t kRiffDataLimit = 0xFFFFFFFFLL - (1 << 16);
