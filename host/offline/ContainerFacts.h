#pragma once
// What the offline host knows of audio containers' own structure, beyond what libsndfile tells:
// the signatures that name a container by its first bytes, the ID3v2 tags taggers put before a
// stream and the lengths headers state (exactly, or not at all). The file reader and the pipe
// reader both ask here.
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
} // namespace vantrel::offline
