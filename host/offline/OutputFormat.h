#pragma once
// The output file's type: the container --type or its extension names and a sample format it can
// hold, checked against what libsndfile can write before anything is rendered.
#include <optional>
#include <string>

#include "host/offline/AudioFile.h"
#include "host/offline/Failure.h"

namespace vantrel::offline
{
// The container `type` (a name such as "flac" or ".au") names, or when it is empty the one the
// output's extension names; 0 when neither names one (the input's container is kept). A usage
// failure for a name libsndfile does not know.
std::optional<Failure> OutputContainer(const std::string& path, const std::string& type, int& container);
// The output's libsndfile format: the named container (or the input's) with the input's sample
// format, or when the container cannot hold that, the first of a few common sample formats it can
// hold (noted in `changed`). A failure naming the reason when the container cannot hold the
// input's channels or sample rate at all, or cannot be written where the output goes (a pipe on
// the standard output takes only containers written front to back).
std::optional<Failure> OutputFormat(const std::string& path, int container, const AudioReader& reader, int& format,
                                    std::string& changed);
// The name of the format's sample encoding as libsndfile gives it ("Vorbis", "A-Law", "Unsigned
// 8 bit PCM", ...).
std::string EncodingName(int format);
// Whether libsndfile writes this format front to back, so that it can go into a pipe.
bool WritesToPipe(int format);
} // namespace vantrel::offline
