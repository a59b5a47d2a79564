#include "host/offline/OutputFormat.h"

#include <cctype>
#include <algorithm>
#include <iterator>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>


#include "host/offline/ShownText.h"
#include "host/offline/SndfileOpens.h"

namespace vantrel::offline
{
namespace
{
constexpr int kCommonRate = 48000;  // a rate every container libsndfile writes holds

// "name.ext" -> "ext" in lower case; empty when the file name has no extension.
std::string ExtensionOf(const std::string& path)
{
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size() ||
      dot == (slash == std::string::npos ? 0 : slash + 1))
    return {};
  std::string ext = path.substr(dot + 1);
  for (char& ch : ext)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return ext;
}

// The names an output type goes by: libsndfile's containers by their usual extension, common
// spellings it lists under another, and names that choose the sample format too (the format is
// then the container's major format with that subtype).
struct TypeName
{
  int mFormat = 0;
  std::string mName;
};
std::vector<TypeName> KnownTypes()
{
  std::vector<TypeName> known;
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int i = 0; i < count; ++i)
  {
    SF_FORMAT_INFO info{};
    info.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension)
      known.push_back({info.format & SF_FORMAT_TYPEMASK, info.extension});
  }
  known.push_back({SF_FORMAT_AIFF, "aif"});
  known.push_back({SF_FORMAT_OGG, "ogg"});
  known.push_back({SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "mp3"});
  known.push_back({SF_FORMAT_OGG | SF_FORMAT_OPUS, "opus"});
  return known;
}

// The known names, each once: ".wav, .aiff, ..." or "wav, aiff, ..." for the formats `keep` picks.
// With oneEach, each format is named once, by its usual name.
template <typename Keep>
std::string ContainerList(const char* prefix, Keep keep, bool oneEach = false)
{
  std::string list;
  std::vector<int> named;
  for (TypeName known : KnownTypes())
  {
    if (oneEach)
    {
      if (std::find(named.begin(), named.end(), known.mFormat) != named.end())
        continue;
      named.push_back(known.mFormat);
      if (known.mFormat == SF_FORMAT_OGG)
        known.mName = "ogg";  // as users name it, rather than libsndfile's ".oga"
    }
    if (keep(known.mFormat) && list.find(prefix + known.mName + ",") == std::string::npos)
      list += prefix + known.mName + ", ";
  }
  if (!list.empty())
    list.resize(list.size() - 2);
  return list;
}

std::string FormatName(int format, int command)
{
  SF_FORMAT_INFO info{};
  info.format = format;
  if (sf_command(nullptr, command, &info, sizeof info) != 0 || !info.name)
    return "unknown";
  return info.name;
}

// libsndfile's name of the container: "WAV (Microsoft)", "OGG (OGG Container format)", ...
std::string FullContainerName(int format)
{
  return FormatName(format & SF_FORMAT_TYPEMASK, SFC_GET_FORMAT_INFO);
}

// What each container does with what is written into it.
struct ContainerRow
{
  int mMajor = 0;
  bool mPcmAsGiven = false;     // stores 16, 24 and 32-bit PCM words as libsndfile's integers give them
  bool mToPipe = false;         // written front to back (found by writing each into a pipe and reading it back)
  int mPipeRefuses = 0;         // a sample format that, all the same, does not come through a pipe whole
};
constexpr ContainerRow kContainers[] = {
  {SF_FORMAT_WAV, true, false},    {SF_FORMAT_WAVEX, true, false}, {SF_FORMAT_AIFF, true, false},
  {SF_FORMAT_AU, true, true},      {SF_FORMAT_RAW, true, true},    {SF_FORMAT_W64, true, false},
  {SF_FORMAT_RF64, true, false},   {SF_FORMAT_CAF, true, false},   {SF_FORMAT_IRCAM, true, true},
  {SF_FORMAT_NIST, true, false},   {SF_FORMAT_FLAC, true, true},   {SF_FORMAT_OGG, false, true},
  {SF_FORMAT_MPEG, false, false},  {SF_FORMAT_AVR, false, true},   {SF_FORMAT_MPC2K, false, true},
  {SF_FORMAT_PVF, false, true},    {SF_FORMAT_PAF, false, true, SF_FORMAT_PCM_24},
};

// What each sample format stores. A format missing here is taken for a lossy coder.
struct EncodingRow
{
  int mSubtype = 0;
  Storage mStorage = Storage::kLossy;
  int mBits = 0;
  bool mFloats = false;  // a coder of floats: takes samples beyond full scale
};
constexpr EncodingRow kEncodings[] = {
  {SF_FORMAT_FLOAT, Storage::kFloat, 0, true},    {SF_FORMAT_DOUBLE, Storage::kDouble, 0, true},
  {SF_FORMAT_PCM_16, Storage::kInteger, 16},      {SF_FORMAT_PCM_24, Storage::kInteger, 24},
  {SF_FORMAT_PCM_32, Storage::kInteger, 32},      {SF_FORMAT_PCM_S8, Storage::kLossless, 8},
  {SF_FORMAT_PCM_U8, Storage::kLossless, 8},      {SF_FORMAT_DWVW_12, Storage::kLossless, 12},
  {SF_FORMAT_DWVW_16, Storage::kLossless, 16},    {SF_FORMAT_DWVW_24, Storage::kLossless, 24},
  {SF_FORMAT_DPCM_8, Storage::kLossless, 8},      {SF_FORMAT_DPCM_16, Storage::kLossless, 16},
  {SF_FORMAT_ALAC_16, Storage::kLossless, 16},    {SF_FORMAT_ALAC_24, Storage::kLossless, 24},
  {SF_FORMAT_VORBIS, Storage::kLossy, 0, true},   {SF_FORMAT_OPUS, Storage::kLossy, 0, true},
  {SF_FORMAT_ALAC_20, Storage::kLossless, 20},    {SF_FORMAT_ALAC_32, Storage::kLossless, 32},
};

// Sample formats libsndfile must not be asked to write (in this container, for this many
// channels; 0: any), and the one written instead. Its stereo ALAC encoder overruns its memory (at
// every depth) on packets it cannot compress, noise-like or heavily clipped audio, and so does
// its 32-bit one in mono; at 20 bits it also writes such packets damaged. Mono ALAC at 16 to 24
// bits comes out whole. 24-bit PAF ends in a block of 10 frames, padded with samples left over
// from the block before; SDS leaves the samples of its last, partial block out.
struct Unwritable
{
  int mSubtype = 0;   // 0: every sample format
  int mMajor = 0;
  int mChannels = 0;
  int mInstead = 0;  // holds the same samples, but for 24-bit PAF; 0: nothing
  const char* mWhy = nullptr;
};
constexpr const char* kStereoAlacFault = "libsndfile's ALAC encoder overruns its memory on stereo packets it cannot compress";
constexpr Unwritable kUnwritable[] = {
  {SF_FORMAT_ALAC_16, 0, 2, SF_FORMAT_PCM_16, kStereoAlacFault},
  {SF_FORMAT_ALAC_20, 0, 2, SF_FORMAT_PCM_24, kStereoAlacFault},
  {SF_FORMAT_ALAC_24, 0, 2, SF_FORMAT_PCM_24, kStereoAlacFault},
  {SF_FORMAT_ALAC_32, 0, 0, SF_FORMAT_PCM_32, "libsndfile's 32-bit ALAC encoder overruns its memory on packets it cannot compress"},
  {SF_FORMAT_PCM_24, SF_FORMAT_PAF, 0, SF_FORMAT_PCM_16,
   "libsndfile pads the last block of a 24-bit PAF file with samples left over from the one before"},
  {0, SF_FORMAT_SDS, 0, 0, "libsndfile leaves the last, partial block of an SDS file out"},
};

const Unwritable* UnwritableEncoding(int format, int numChannels)
{
  for (const Unwritable& u : kUnwritable)
    if ((u.mSubtype == 0 || u.mSubtype == (format & SF_FORMAT_SUBMASK)) && (u.mMajor == 0 || u.mMajor == (format & SF_FORMAT_TYPEMASK)) &&
        (u.mChannels == 0 || u.mChannels == numChannels))
      return &u;
  return nullptr;
}

const ContainerRow* ContainerOf(int format)
{
  for (const ContainerRow& row : kContainers)
    if (row.mMajor == (format & SF_FORMAT_TYPEMASK))
      return &row;
  return nullptr;
}

// A place to write nothing to: libsndfile opened on it does all a real open does (encoders set
// up, headers written), so a format it cannot write fails here, before any rendering.
struct NullSink
{
  sf_count_t mPosition = 0;
  sf_count_t mLength = 0;

  static sf_count_t Length(void* self) { return static_cast<NullSink*>(self)->mLength; }
  static sf_count_t Tell(void* self) { return static_cast<NullSink*>(self)->mPosition; }
  static sf_count_t Read(void*, sf_count_t, void*) { return 0; }
  static sf_count_t Seek(sf_count_t offset, int whence, void* self)
  {
    NullSink& s = *static_cast<NullSink*>(self);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.mPosition : s.mLength;
    if (base + offset < 0)
      return -1;
    s.mPosition = base + offset;
    return s.mPosition;
  }
  static sf_count_t Write(const void*, sf_count_t count, void* self)
  {
    NullSink& s = *static_cast<NullSink*>(self);
    s.mPosition += count;
    s.mLength = std::max(s.mLength, s.mPosition);
    return count;
  }
};

// Opens, writes a few frames of silence and closes; libsndfile's message when that fails.
std::optional<std::string> TrialWrite(int format, int sampleRate, int numChannels)
{
  const auto opens = LockSndfileOpens();
  SF_INFO info{};
  info.format = format;
  info.samplerate = sampleRate;
  info.channels = numChannels;
  NullSink sink;
  SF_VIRTUAL_IO io{&NullSink::Length, &NullSink::Seek, &NullSink::Read, &NullSink::Write, &NullSink::Tell};
  SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
  if (!file)
    return std::string(sf_strerror(nullptr));
  const std::vector<double> silence(static_cast<size_t>(64 * numChannels), 0.0);
  const bool wrote = sf_writef_double(file, silence.data(), 64) == 64;
  std::string error = wrote ? std::string() : sf_strerror(file);
  if (sf_close(file) != 0 && error.empty())
    error = "it could not finish the file";
  if (!error.empty())
    return error;
  return std::nullopt;
}

// The output's shape as far as the choice of its format goes.
struct Shape
{
  int mRate = 0;
  int mChannels = 0;
};

// MPEG samples libsndfile would set an encoder up for and then refuse, leaking it: in another
// container (sf_format_check takes them in WAV, whose writer refuses them), or at a rate MPEG has
// not; they are never tried.
bool MpegRefused(int format, int sampleRate)
{
  constexpr int kMpegRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
  const int sub = format & SF_FORMAT_SUBMASK;
  if (sub < SF_FORMAT_MPEG_LAYER_I || sub > SF_FORMAT_MPEG_LAYER_III)
    return false;
  return (format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG ||
         std::find(std::begin(kMpegRates), std::end(kMpegRates), sampleRate) == std::end(kMpegRates);
}

// The format an output type gets for the input's samples. A type whose name chose the sample
// format (".opus") gets that one or none. A container gets the input's own format (when `input`
// is in this container), else the first of a few common sample formats and then of every sample
// format libsndfile lists that it really writes (a trial write, not only sf_format_check, which
// also takes encodings its writers refuse, such as MPEG Layer III in WAV). Formats libsndfile must
// not be asked to write give way to what the table names instead. 0 when nothing can be written.
int ChooseFormat(int type, int input, const Shape& shape, std::string* whyChanged)
{
  const int container = type & SF_FORMAT_TYPEMASK;
  const bool named = (type & SF_FORMAT_SUBMASK) != 0;
  // libsndfile opens SD2's resource fork by file name: a trial write would leave one in the
  // working folder.
  if (container == SF_FORMAT_SD2)
    return 0;
  std::vector<int> candidates;
  const int inputSub = input & SF_FORMAT_SUBMASK;
  const Unwritable* unwritable = UnwritableEncoding(container | inputSub, shape.mChannels);
  if (named)
    candidates.push_back(type);
  else
  {
    if (container == (input & SF_FORMAT_TYPEMASK))
      candidates.push_back(input);
    if (unwritable && unwritable->mInstead)
      candidates.push_back(container | unwritable->mInstead);
    for (int sub : {inputSub, int{SF_FORMAT_PCM_24}, int{SF_FORMAT_FLOAT}, int{SF_FORMAT_PCM_16}, int{SF_FORMAT_VORBIS}})
      candidates.push_back(container | sub);
    int subtypes = 0;
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &subtypes, sizeof subtypes);
    for (int i = 0; i < subtypes; ++i)
    {
      SF_FORMAT_INFO sub{};
      sub.format = i;
      if (sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &sub, sizeof sub) == 0)
        candidates.push_back(container | sub.format);
    }
  }
  for (int format : candidates)
  {
    SF_INFO info{};
    info.format = format;
    info.samplerate = shape.mRate;
    info.channels = shape.mChannels;
    if (MpegRefused(format, shape.mRate) || UnwritableEncoding(format, shape.mChannels) || !sf_format_check(&info) ||
        TrialWrite(format, shape.mRate, shape.mChannels))
      continue;
    if (whyChanged && !named && (format & SF_FORMAT_SUBMASK) != inputSub)
    {
      SF_INFO asInput = info;
      asInput.format = container | inputSub;
      *whyChanged = unwritable && sf_format_check(&asInput) ? std::string(unwritable->mWhy)
                               : "the " + FullContainerName(container) + " container cannot hold the input's " +
                                   EncodingName(input) + " samples";
      *whyChanged += "; writing " + EncodingName(format) + " samples";
    }
    return format;
  }
  return 0;
}

// The common rates an output type is written at: "it takes 8000, 12000 and 48000 Hz".
std::string RatesWritten(int type, int input, int numChannels)
{
  constexpr int kRates[] = {8000,  11025, 12000, 16000, 22050, 24000,  32000,
                            44100, 48000, 88200, 96000, 176400, 192000};
  std::vector<int> rates;
  for (int rate : kRates)
    if (ChooseFormat(type, input, Shape{rate, numChannels}, nullptr))
      rates.push_back(rate);
  std::string list;
  for (size_t i = 0; i < rates.size(); ++i)
    list += (i == 0 ? "" : i + 1 == rates.size() ? " and " : ", ") + std::to_string(rates[i]);
  return "it takes " + list + " Hz";
}

// The output types (extensions) that take the input's samples, when `intoPipe` only those that
// then go into a pipe, each named once: ".wav, .aiff, ..." with the prefix.
std::string TypesThatWork(const std::string& prefix, int input, const Shape& shape, bool intoPipe)
{
  return ContainerList(
    prefix.c_str(),
    [&](int type) {
      const ContainerRow* row = ContainerOf(type);
      if (intoPipe && !(row && row->mToPipe))
        return false;
      const int format = ChooseFormat(type, input, shape, nullptr);
      return format != 0 && (!intoPipe || WritesToPipe(format));
    },
    true);
}

// Why libsndfile cannot write `format` at this rate and channel count into `sink`, or nothing.
std::optional<std::string> WhyNotWritable(const OutputSink& sink, int format, int input, const Shape& shape)
{
  const int major = format & SF_FORMAT_TYPEMASK;
  if (major == SF_FORMAT_SD2)
    return "libsndfile writes SD2 only by file name, with the resource fork in a second file beside it, and "
           "this host writes each output through a temporary file; choose another type (.aiff or .wav)";
  if (sink.FrontToBack() && !WritesToPipe(format))
  {
    const ContainerRow* row = ContainerOf(format);
    const std::string files = FullContainerName(format) + " files" +
                              (row && row->mToPipe ? " with " + EncodingName(format) + " samples" : std::string());
    const std::string what = sink.mKind == OutputSink::kPipe
                               ? sink.mWhat
                               : sink.mWhat + ", not a regular file opened at its start,";
    return "the standard output is " + what + " and " + files +
           " are finished by going back to their start; types that go into a pipe: " +
           TypesThatWork("", input, shape, true) + " (choose one with --type)";
  }
  return std::nullopt;
}
} // namespace

std::string EncodingName(int format)
{
  return FormatName(format & SF_FORMAT_SUBMASK, SFC_GET_FORMAT_INFO);
}

StoredForm StoredFormOf(int format)
{
  StoredForm form;
  const ContainerRow* container = ContainerOf(format);
  const int sub = format & SF_FORMAT_SUBMASK;
  EncodingRow encoding;
  for (const EncodingRow& row : kEncodings)
    if (row.mSubtype == sub)
      encoding = row;
  form.mStorage = encoding.mStorage;
  // PCM in a container that stores it its own way: read back, and must decode to the words given.
  if (form.mStorage == Storage::kInteger && !(container && container->mPcmAsGiven))
    form.mStorage = Storage::kLossless;
  form.mBits = encoding.mBits;
  form.mClips = !encoding.mFloats;
  form.mFloatRange = encoding.mFloats && form.mStorage != Storage::kDouble;
  form.mToPipe = container && container->mToPipe && container->mPipeRefuses != sub;
  return form;
}

double LargestStoredSample(int format)
{
  return StoredFormOf(format).mFloatRange ? std::numeric_limits<float>::max() : std::numeric_limits<double>::max();
}

std::optional<Failure> OutputContainer(const std::string& path, const std::string& type, int& container)
{
  container = 0;
  std::string name;
  if (!type.empty())
  {
    name = type.front() == '.' ? type.substr(1) : type;
    for (char& ch : name)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  else
    name = ExtensionOf(path);
  if (name.empty() && type.empty())
    return std::nullopt;
  for (const TypeName& known : KnownTypes())
    if (name == known.mName)
    {
      container = known.mFormat;
      return std::nullopt;
    }
  const std::string list = ContainerList(".", [](int) { return true; });
  if (!type.empty())
    return Failure{kExitUsage, "--type '" + EscapeControls(type) +
                                 "' is not an audio file type libsndfile writes (known: " + list + ")"};
  return Failure{kExitUsage, "cannot write " + QuotedPath(path) + ": '." + EscapeControls(name) +
                               "' is not an audio file type libsndfile writes (known: " + list + ")"};
}

std::optional<Failure> OutputFormat(const std::string& path, int container, const AudioReader& reader,
                                    const OutputSink& sink, int& format, std::string& changed)
{
  // libsndfile keeps the reason a check or an open failed in one buffer for the whole process:
  // runs that overlap (on threads of one process) choose their formats one at a time.
  static std::mutex sChoosing;
  const std::lock_guard<std::mutex> lock(sChoosing);
  const int input = reader.Format();
  const Shape shape{reader.SampleRate(), reader.NumChannels()};
  if (container == 0)
    container = input & SF_FORMAT_TYPEMASK;
  // The same name may stand for the input's own container variant (WAVEX for "wav").
  const std::vector<TypeName> known = KnownTypes();
  for (const TypeName& inputType : known)
    if (inputType.mFormat == (input & SF_FORMAT_TYPEMASK))
      for (const TypeName& other : known)
        if (other.mFormat == container && other.mName == inputType.mName)
          container = inputType.mFormat;
  const int major = container & SF_FORMAT_TYPEMASK;
  const int named = container & SF_FORMAT_SUBMASK;  // the sample format the type's name chose
  auto fail = [&](const std::string& why) {
    return Failure{kExitFailure, "cannot write " + QuotedPath(path) + ": " + why};
  };
  format = ChooseFormat(container, input, shape, &changed);
  if (format != 0)
  {
    if (auto why = WhyNotWritable(sink, format, input, shape))
      return fail(*why);
    return std::nullopt;
  }
  format = named ? container : container | (input & SF_FORMAT_SUBMASK);
  if (auto why = WhyNotWritable(sink, format, input, shape))
    return fail(*why);
  const bool intoPipe = sink.FrontToBack();
  const Unwritable* unwritable = UnwritableEncoding(major, shape.mChannels);
  const std::string works = "; types that take it" + std::string(intoPipe ? " into a pipe: " : ": ") +
                            TypesThatWork(intoPipe ? "" : ".", input, shape, intoPipe) + " (choose one with --type)";
  // Some containers hold one channel only, or only some rates, whatever the sample format.
  bool holdsInputChannels = false;
  bool holdsMono = false;
  int subtypes = 0;
  sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &subtypes, sizeof subtypes);
  for (int i = 0; i < subtypes; ++i)
  {
    SF_FORMAT_INFO sub{};
    sub.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &sub, sizeof sub) != 0)
      continue;
    SF_INFO info{};
    info.samplerate = shape.mRate;
    info.format = major | sub.format;
    info.channels = shape.mChannels;
    holdsInputChannels = holdsInputChannels || sf_format_check(&info);
    info.channels = 1;
    holdsMono = holdsMono || sf_format_check(&info);
  }
  if (shape.mChannels > 1 && holdsMono && !holdsInputChannels)
    return fail("the " + FullContainerName(container) + " container holds mono only; the input has " +
                std::to_string(shape.mChannels) + " channels" + works);
  if (shape.mRate != kCommonRate)
    if (const int atCommonRate = ChooseFormat(container, input, Shape{kCommonRate, shape.mChannels}, nullptr))
      return fail("the " + FullContainerName(container) + " container with " + EncodingName(atCommonRate) +
                  " samples does not support a sample rate of " + std::to_string(shape.mRate) + " Hz (" +
                  RatesWritten(container, input, shape.mChannels) + "; the output keeps the input's rate)" + works);
  if (unwritable && unwritable->mSubtype == 0)
    return fail(unwritable->mWhy + works);
  std::string reason = named ? "libsndfile cannot write " + FullContainerName(container) + " files with " +
                                 EncodingName(container) + " samples of this input"
                             : "the " + FullContainerName(container) + " container cannot hold the input's " +
                                 EncodingName(input) + " samples";
  if (!MpegRefused(format, shape.mRate))
    if (const std::optional<std::string> failed = TrialWrite(format, shape.mRate, shape.mChannels))
      reason += " (" + *failed + ")";
  return fail(reason + works);
}
} // namespace vantrel::offline
