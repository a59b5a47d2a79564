#pragma once
// The output file's type: the container --type or its extension names and a sample format it can
// hold, checked against what libsndfile can write before anything is rendered.
#include <optional>
#include <string>

#include "host/offline/AudioReader.h"
#include "host/offline/Failure.h"
#include "host/offline/OutputFile.h"

namespace vantrel::offline
{
// The container `type` (a name such as "flac" or ".au") names, or when it is empty the one the
// output's extension names; 0 when neither names one (the input's container is kept). A few names
// choose the sample format too, and give the container with that subtype: "mp3" MPEG Layer III,
// "opus" Opus in Ogg. A usage failure for a name libsndfile does not know.
std::optional<Failure> OutputContainer(const std::string& path, const std::string& type, int& container);
// The output's libsndfile format: the sample format the type's name chose, else the named
// container (or the input's) with the input's sample format, or when libsndfile cannot write that
// whole in the container, the first of a few common sample formats and then of all the others
// that it does write there (noted in `changed`; a trial write decides, not sf_format_check
// alone). A failure naming the reason and the output types that take the input when the type
// takes nothing of it (its channels, its sample rate: then also the rates it takes), or cannot be
// written where the output goes (`sink`: a standard output written front to back, such as a pipe,
// takes only containers written that way).
std::optional<Failure> OutputFormat(const std::string& path, int container, const AudioReader& reader,
                                    const OutputSink& sink, int& format, std::string& changed);
// The name of the format's sample encoding as libsndfile gives it ("Vorbis", "A-Law", "Unsigned
// 8 bit PCM", ...).
std::string EncodingName(int format);

// What a file of a libsndfile format holds of the samples written into it, and how they go in.
// Every part of the host that depends on the format asks here: the writer (how it converts),
// the render (what clips, what cannot be held), the read-back (what must decode to what was
// written) and the checks before rendering (what goes into a pipe).
enum class Storage
{
  kFloat,     // 32-bit floats: the samples rounded to float
  kDouble,    // 64-bit floats: the samples as they are
  kInteger,   // integer words of `bits`, rounded to nearest and clipped at full scale, stored as given
  kLossless,  // the same integer words through a lossless coder: the file must decode to them
  kLossy,     // a coder that changes the samples: only a read-back tells what the file holds
};
struct StoredForm
{
  Storage mStorage = Storage::kDouble;
  int mBits = 0;               // kInteger, kLossless: bits per integer word
  bool mClips = false;         // samples beyond full scale are clipped (else floats take them)
  bool mFloatRange = false;    // the largest sample held is the largest float
  bool mToPipe = false;        // libsndfile writes it front to back, so it can go into a pipe
};
StoredForm StoredFormOf(int format);

// Whether libsndfile writes this format front to back, so that it can go into a pipe.
inline bool WritesToPipe(int format) { return StoredFormOf(format).mToPipe; }
// True for sample formats that store integers: values at or beyond full scale are clipped.
inline bool ClipsAtFullScale(int format) { return StoredFormOf(format).mClips; }
// The largest magnitude a sample of the format holds: the largest float for formats that store
// floats, else the largest double (integer formats clip, and count what they clip).
double LargestStoredSample(int format);
} // namespace vantrel::offline
