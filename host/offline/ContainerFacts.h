#pragma once
// What the offline host knows of audio containers' own structure, beyond what libsndfile tells:
// the signatures that name a container by its first bytes, the ID3v2 tags taggers put before a
// stream, the lengths headers state (exactly, or not at all), and the end-of-stream flag that
// closes an Ogg stream. The file reader and the pipe reader both ask here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <sys/types.h>

namespace vantrel::offline
{
// The container named by a file's first bytes ("WAV", "RF64", "FLAC", ...); empty when unknown.
std::string ContainerOfHead(const uint8_t* bytes, size_t size);
// The container's short name for messages: "FLAC", "Ogg", "WAV", "AIFF", ... (a libsndfile format).
std::string ContainerName(int format);

// The length of the ID3v2 tag at the start of bytes (header and body), as taggers put them before
// FLAC and MPEG streams; 0 when bytes do not start with one.
size_t Id3TagLength(const uint8_t* bytes, size_t size);
// The first `size` bytes (or fewer, at the end) of the audio in a regular file read from `start`
// on, after any ID3v2 tags.
std::string FileHead(int fd, off_t start, size_t size);

// The frames an MPEG layer III stream states it holds, from the Xing or Info header in its first
// frame (bytes start at that frame): its frame count, less the encoder's delay and padding that
// its LAME extension gives and the decoder's own delay, as libmpg123 cuts them when it decodes
// gaplessly. Nothing when the first frame states no frame count.
std::optional<int64_t> MpegStatedFrames(const uint8_t* bytes, size_t size);
// Whether `frames`, the length libsndfile gives for an input of `format`, is exactly the input's:
// a FLAC or Ogg header's, or an MPEG stream's that its first frame (head, after any ID3v2 tags)
// states. Elsewhere the length is often a placeholder; SF_COUNT_MAX is no length.
bool ExactLength(int format, int64_t frames, const std::string& head);

// The samples of a WAV file whose header states no length for them: a data chunk of 0 or
// 0xFFFFFFFF bytes, as programs writing into a pipe leave it (ffmpeg among them) or a recorder
// that never finished its header. ffmpeg reads such a file to its end; libsndfile stops at
// the length stated, and at 4 GiB at most.
struct UnstatedWavData
{
  size_t mStart = 0;        // where the samples start
  bool mZero = false;       // the data chunk says 0 bytes (else the 0xFFFFFFFF placeholder)
  int mFormat = 0;          // the input's libsndfile format (WAV or WAVEX, with its samples); 0 for
                            // samples that cannot be read without their length (ADPCM, GSM, ...)
  int mRawFormat = 0;       // the samples as libsndfile reads them headerless (SF_FORMAT_RAW)
  int mChannels = 0;
  int mSampleRate = 0;
  int mFrameBytes = 0;
  int mFormatTag = 0;       // the fmt chunk's format tag (the subformat's, for an extensible one)
};
// Whether the WAV (RIFF) header at the start of bytes states no length for its samples. Nothing
// when it states one or when bytes are no WAV; nothing with `more` set when its header does not
// end within bytes (more of them may tell).
std::optional<UnstatedWavData> WavDataUnstated(const uint8_t* bytes, size_t size, bool& more);
// The same for a regular file read from `start` on.
std::optional<UnstatedWavData> FileWavDataUnstated(int fd, off_t start);
// How far into a WAV stream its header is looked for: a header larger than this (chunks of
// metadata before the samples) is left to libsndfile.
inline constexpr size_t kWavHeaderLimitBytes = 1u << 20;

// The longest Ogg page: its 27-byte header, 255 lacing values and 255 segments of 255 bytes.
inline constexpr size_t kOggLongestPage = 27 + 255 + 255 * 255;
// The end of a stream that surely holds its last whole page, with a cut one after it.
inline constexpr size_t kOggTailBytes = 2 * kOggLongestPage;
// Whether the last whole page (its checksum right) in bytes, the end of an Ogg stream, carries the
// end-of-stream flag that closes every logical stream; a stream cut short ends without it, or
// with a page cut in two. False when bytes hold no whole page.
bool OggEndsItsStream(const uint8_t* bytes, size_t size);
// The same for a regular file, read from its last kOggTailBytes; true when it cannot be read
// (libsndfile reports that).
bool OggFileEndsItsStream(int fd);
} // namespace vantrel::offline
