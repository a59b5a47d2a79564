#pragma once
// The output file's type: the container its extension names and a sample format it can hold.
#include <optional>
#include <string>

#include "host/offline/AudioFile.h"
#include "host/offline/Failure.h"

namespace vantrel::offline
{
// The container the output's extension names; 0 when the name has no extension (the input's
// container is kept). A usage failure for an extension libsndfile does not know.
std::optional<Failure> OutputContainer(const std::string& path, int& container);
// The output's libsndfile format: the named container (or the input's) with the input's sample
// format, or when the container cannot hold that, the first of a few common sample formats it can
// hold (noted in `changed`); a failure when it holds none of them.
std::optional<Failure> OutputFormat(const std::string& path, int container, const AudioReader& reader, int& format,
                                    std::string& changed);
} // namespace vantrel::offline
