#pragma once
// Audio files through libsndfile: streaming reads (AudioReader) and writes that only appear under
// their final name once complete (AudioWriter), and whole files read or written at once.
#include <cstdint>
#include <string>
#include <vector>

#include <sndfile.h>

#include "host/offline/AudioReader.h"
#include "host/offline/AudioWriter.h"
#include "host/offline/Programme.h"

namespace vantrel::offline
{
// Whole files, for tests, the programme generator and the reference meter.
bool ReadAudioFile(const std::string& path, Channels& out, int& sampleRate, std::string& error);
bool WriteAudioFile(const std::string& path, const Channels& channels, int sampleRate, int format,
                    std::string& error);
// A 32-bit float WAV file.
inline constexpr int kFloatWavFormat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Whole bytes of a small file (state chunks, preset files), read to its end, so a pipe or
// device works as well as a regular file; false with a message when unreadable or too large.
bool ReadBinaryFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);
} // namespace vantrel::offline
