#include "host/offline/Render.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "host/offline/ChunkRing.h"
#include "plugin/Params.h"

namespace vantrel::offline
{
namespace
{
constexpr int64_t kIOFrames = 65536;  // frames per read from the input and per write to the output
constexpr int64_t kPieceFrames = 4096;  // frames rendered at a time, passed between the threads
// Pieces read ahead of the render loop, and rendered pieces waiting to be written behind it: few,
// so that what one thread hands over is still in the cache when the other takes it.
constexpr int kRingPieces = 16;
// Silence run through the plug-in after the last written frame, so that its output true-peak
// detectors, which answer a few samples late, have seen that frame: their filter's length.
constexpr int64_t kDetectorFrames = 48;

// Adds n samples to the output's peak and, when countClipping, to its count of samples at or
// beyond full scale (counted only in the rare blocks whose peak gets there). Four running maxima,
// so the loop runs on vectors; a NaN sample is skipped.
void AddToStats(const double* samples, int n, bool countClipping, OutputStats& stats)
{
  constexpr int kLanes = 4;
  double lanes[kLanes] = {0.0, 0.0, 0.0, 0.0};
  int j = 0;
  for (; j + kLanes <= n; j += kLanes)
    for (int k = 0; k < kLanes; ++k)
      lanes[k] = std::max(lanes[k], std::fabs(samples[j + k]));
  for (; j < n; ++j)
    lanes[0] = std::max(lanes[0], std::fabs(samples[j]));
  const double peak = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
  stats.mPeak = std::max(stats.mPeak, peak);
  if (countClipping && peak >= 1.0)
    for (j = 0; j < n; ++j)
      stats.mClippedSamples += std::fabs(samples[j]) >= 1.0 ? 1 : 0;
}

// Unpacks chunks into buffers that stay in the cache, a piece at a time, and measures them.
class ChunkMeter
{
public:
  ChunkMeter(FileMeter* meter, int numChannels)
    : mMeter(meter),
      mBuffers(meter ? static_cast<size_t>(numChannels) : 0, std::vector<double>(static_cast<size_t>(kPieceFrames))),
      mPtrs(mBuffers.size())
  {
    for (size_t c = 0; c < mBuffers.size(); ++c)
      mPtrs[c] = mBuffers[c].data();
  }
  // Frames [from, to) of a chunk, from a piece boundary (a multiple of kPieceFrames) to a piece
  // boundary or the chunk's end; unpack(at, frames, channels) de-interleaves frames
  // [at, at + frames) of the chunk.
  template <typename Unpack>
  void Measure(int64_t from, int64_t to, Unpack unpack)
  {
    if (!mMeter)
      return;
    for (int64_t at = from; at < to; at += kPieceFrames)
    {
      const int64_t n = std::min(kPieceFrames, to - at);
      unpack(at, n, mPtrs.data());
      mMeter->Add(mPtrs.data(), n);
    }
  }

private:
  FileMeter* mMeter = nullptr;
  std::vector<std::vector<double>> mBuffers;
  std::vector<double*> mPtrs;
};

// Where channel c of a chunk that holds one channel after another, stride frames apart, starts.
void ChannelsOf(InterleavedSamples& chunk, int64_t stride, std::vector<double*>& channels)
{
  for (size_t c = 0; c < channels.size(); ++c)
    channels[c] = chunk.mDoubles.data() + static_cast<int64_t>(c) * stride;
}

// Reads the input ahead of the render loop on a thread of its own: every read asks for a whole
// chunk, as the loop would itself, and a short read is the end. Each chunk is converted and
// de-interleaved here and handed over in pieces of pieceFrames, doubles one channel after another
// (pieceFrames apart), which the render loop takes as they are. With a meter, each chunk is
// measured here as its pieces are handed over.
void ReadAhead(AudioReader& reader, ChunkRing& ring, int64_t chunkFrames, int64_t pieceFrames, FileMeter* meter)
{
  ChunkMeter measure(meter, reader.NumChannels());
  InterleavedSamples fetched;  // as libsndfile gives them
  std::vector<double*> ptrs(static_cast<size_t>(reader.NumChannels()));
  auto unpack = [&](int64_t at, int64_t n, double* const* channels) { reader.Unpack(fetched, at, n, channels); };
  for (bool last = false; !last;)
  {
    last = reader.Fetch(fetched, chunkFrames) < chunkFrames;
    int64_t measured = 0;
    for (int64_t at = 0; at < fetched.mFrames; at += pieceFrames)
    {
      InterleavedSamples* piece = ring.BeginFill();
      if (!piece)
        return;  // stopped
      const int64_t n = std::min(pieceFrames, fetched.mFrames - at);
      piece->mDoubles.resize(static_cast<size_t>(pieceFrames) * ptrs.size());
      ChannelsOf(*piece, pieceFrames, ptrs);
      unpack(at, n, ptrs.data());
      piece->mFrames = n;
      ring.EndFill();
      const int64_t handed = at + n;
      const int64_t upTo = handed == fetched.mFrames ? handed : handed / kPieceFrames * kPieceFrames;
      measure.Measure(measured, upTo, unpack);
      measured = upTo;
    }
  }
  ring.Finish();
}

// Writes the output behind the render loop on a thread of its own. The loop hands over pieces of
// doubles, one channel after another (stride frames apart); they are packed here into the pieces
// the writer writes, the same pieces whatever the loop's, and with a meter measured as written.
// False after a write error, which stops the ring so that the render loop stops too. A ring
// stopped from the other side writes nothing more.
bool WriteBehind(AudioWriter& writer, ChunkRing& ring, FileMeter* meter, int numChannels, int64_t stride)
{
  ChunkMeter measure(meter, numChannels);
  InterleavedSamples packed;  // the piece being gathered for the writer
  std::vector<double*> ptrs(static_cast<size_t>(numChannels));
  auto write = [&] {
    if (!writer.WritePacked(packed))
    {
      ring.Stop();
      return false;
    }
    measure.Measure(0, packed.mFrames, [&](int64_t at, int64_t n, double* const* channels) {
      writer.Unpack(packed, at, n, channels);
    });
    packed.mFrames = 0;
    return true;
  };
  while (InterleavedSamples* chunk = ring.BeginTake())
  {
    ChannelsOf(*chunk, stride, ptrs);
    for (int64_t done = 0; done < chunk->mFrames;)
    {
      const int64_t n = std::min(chunk->mFrames - done, AudioWriter::PieceFrames() - packed.mFrames);
      writer.Pack(ptrs.data(), n, packed);
      for (double*& p : ptrs)
        p += n;
      done += n;
      if (packed.mFrames == AudioWriter::PieceFrames() && !write())
        return false;
    }
    ring.EndTake();
  }
  return ring.Stopped() || packed.mFrames == 0 || write();
}

// The reading thread and, when there is an output, the writing thread of one pass. Whichever way
// the pass ends, both rings are stopped and both threads joined before the pass's rings, reader
// and writer go away.
class PassThreads
{
public:
  PassThreads(ChunkRing& input, ChunkRing& output) : mInput(input), mOutput(output) {}
  ~PassThreads() { StopAndJoin(); }
  PassThreads(const PassThreads&) = delete;
  PassThreads& operator=(const PassThreads&) = delete;

  // False with the system's reason when a thread cannot be started.
  bool Start(AudioReader& reader, int64_t chunkFrames, AudioWriter* writer, int64_t pieceFrames,
             const PassMeters& meters, std::string& error)
  {
    try
    {
      mReading = std::thread(ReadAhead, std::ref(reader), std::ref(mInput), chunkFrames, pieceFrames, meters.mInput);
      if (writer)
        mWriting = std::thread([this, writer, meter = meters.mOutput, nCh = reader.NumChannels(), pieceFrames] {
          mWriteFailed = !WriteBehind(*writer, mOutput, meter, nCh, pieceFrames);
        });
    }
    catch (const std::system_error& e)
    {
      error = e.what();
      StopAndJoin();
      return false;
    }
    return true;
  }
  // After the render loop handed its last chunk over: waits until everything is written; false
  // when a write failed.
  bool FinishWriting()
  {
    mOutput.Finish();
    Join();
    return !mWriteFailed;
  }
  void StopAndJoin()
  {
    mInput.Stop();
    mOutput.Stop();
    Join();
  }

private:
  void Join()
  {
    if (mReading.joinable())
      mReading.join();
    if (mWriting.joinable())
      mWriting.join();
  }

  ChunkRing& mInput;
  ChunkRing& mOutput;
  std::thread mReading;
  std::thread mWriting;
  bool mWriteFailed = false;  // the writing thread's; read once it is joined
};
} // namespace

bool ClipsAtFullScale(int format)
{
  switch (format & SF_FORMAT_SUBMASK)
  {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS: return false;
    default: return true;
  }
}

// One pass over the input: every frame through the plug-in, then as many zero frames as the
// latency it reported, dropping the first latency output frames, so what is written is aligned
// with the input and exactly as long. A reading thread reads chunks of a whole number of blocks
// ahead and a writing thread writes the output behind, and both convert between the file's own
// sample type and the doubles the plug-in takes, so the render loop does nothing but render; it
// runs a few blocks at a time, and the plug-in still sees the same sequence of blocks of blockSize
// frames. Returns the latency used and the
// statistics of the aligned output.
double LargestStoredSample(int format)
{
  switch (format & SF_FORMAT_SUBMASK)
  {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS: return std::numeric_limits<float>::max();
    default: return std::numeric_limits<double>::max();
  }
}

std::optional<Failure> RenderPass(host::Harness& harness, AudioReader& reader, bool rewind, AudioWriter* writer,
                                  bool countClipping, double largestSample, int blockSize, const PassMeters& meters,
                                  Progress& progress, int& latencyOut, OutputStats& stats)
{
  if (rewind && !reader.Rewind())
    return Failure{kExitFailure, "cannot read the input again: it does not support seeking"};
  const int nCh = reader.NumChannels();
  const size_t channels = static_cast<size_t>(nCh);
  // Whole numbers of blocks per read and per conversion, so block boundaries do not depend on
  // either size.
  auto wholeBlocks = [blockSize](int64_t frames) { return blockSize * ((frames + blockSize - 1) / blockSize); };
  const int64_t chunkFrames = wholeBlocks(kIOFrames);
  const int64_t pieceFrames = wholeBlocks(kPieceFrames);
  // The tail's silence, and without an output file the rendered piece.
  std::vector<std::vector<double>> zeros(channels, std::vector<double>(static_cast<size_t>(blockSize)));
  std::vector<std::vector<double>> out(writer ? 0 : channels, std::vector<double>(static_cast<size_t>(pieceFrames)));
  std::vector<double*> pieceIn(channels);
  std::vector<double*> pieceOut(channels);
  std::vector<double*> inPtrs(channels);
  std::vector<double*> outPtrs(channels);
  std::vector<const double*> keptPtrs(channels);

  int64_t inputFrames = 0;  // frames read from the input
  int64_t produced = 0;     // frames the plug-in has produced
  int64_t written = 0;      // frames kept for the output (output frame produced - latency)
  int64_t latency = -1;     // known after the first block (Pro Tools hosts get it there)
  stats = OutputStats{};

  ChunkRing input(kRingPieces);
  ChunkRing output(kRingPieces);
  // With an output file, the piece the plug-in renders into: it goes to the writing thread as it
  // is, one channel after another (pieceFrames apart).
  InterleavedSamples* rendering = nullptr;
  PassThreads threads(input, output);
  std::string error;
  if (!threads.Start(reader, chunkFrames, writer, pieceFrames, meters, error))
    return Failure{kExitFailure, "cannot start reading and writing: " + error};
  // Without an output file the output is measured on a thread of its own all the same.
  std::optional<MeterFeed> outputFeed;
  if (!writer && meters.mOutput)
  {
    outputFeed.emplace(*meters.mOutput, nCh);
    if (!outputFeed->Start(error))
      return Failure{kExitFailure, "cannot start measuring: " + error};
  }
  bool unrepresentable = false;  // the output has a sample beyond largestSample
  auto writeFailure = [&] {
    threads.StopAndJoin();
    if (unrepresentable)
    {
      char text[160] = {};
      std::snprintf(text, sizeof text, "input times \"Match Gain\" reaches %g, beyond the largest sample (%g) it can hold",
                    stats.mPeak, largestSample);
      return Failure{kExitFailure, std::string("the output cannot be represented: ") + text};
    }
    return Failure{kExitFailure, writer->WriteError()};
  };

  // Where the next piece is rendered to; false when the writer stopped on an error.
  auto startPiece = [&]() -> bool {
    if (!writer)
    {
      for (size_t c = 0; c < channels; ++c)
        pieceOut[c] = out[c].data();
      return true;
    }
    if (!rendering)
    {
      if (!(rendering = output.BeginFill()))
        return false;
      rendering->mDoubles.resize(static_cast<size_t>(pieceFrames) * channels);
    }
    ChannelsOf(*rendering, pieceFrames, pieceOut);
    return true;
  };

  // The output frames [first, first + count) of the piece at pieceOut: into the statistics, and
  // handed to the writing thread. False when the writer stopped on an error.
  auto keep = [&](int64_t first, int64_t count) -> bool {
    for (size_t c = 0; c < channels; ++c)
    {
      keptPtrs[c] = pieceOut[c] + first;
      AddToStats(keptPtrs[c], static_cast<int>(count), countClipping, stats);
    }
    // Nothing of a piece that holds such a sample is written.
    if (stats.mPeak > largestSample)
    {
      unrepresentable = true;
      return false;
    }
    if (outputFeed)
      outputFeed->Add(keptPtrs.data(), count);
    if (!writer)
      return true;
    // Only the first pieces drop frames (the latency): what is kept moves to the start.
    for (size_t c = 0; first > 0 && c < channels; ++c)
      std::copy(keptPtrs[c], keptPtrs[c] + count, pieceOut[c]);
    rendering->mFrames = count;
    output.EndFill();
    rendering = nullptr;
    return true;
  };

  // Runs the frames of a piece (input at pieceIn, output to out) block by block, or in the tail
  // one block with the zeros at pieceIn as its input; false when the writer stopped on an error.
  auto renderPiece = [&](int64_t frames, bool tail) -> bool {
    if (!startPiece())
      return false;
    int64_t keptFirst = 0;
    int64_t keptCount = 0;
    for (int64_t start = 0; start < frames; start += blockSize)
    {
      const int n = static_cast<int>(std::min<int64_t>(blockSize, frames - start));
      for (size_t c = 0; c < channels; ++c)
      {
        inPtrs[c] = pieceIn[c] + (tail ? 0 : start);
        outPtrs[c] = pieceOut[c] + start;
      }
      if (!tail)
        inputFrames += n;
      harness.ProcessBlock(inPtrs.data(), nCh, outPtrs.data(), nCh, n);
      if (latency < 0)
        latency = std::max(harness.Plugin().GetLatency(), 0);
      // Output frame produced + j belongs to input frame produced + j - latency.
      int first = 0;
      if (produced < latency)
        first = static_cast<int>(std::min<int64_t>(latency - produced, n));
      int count = n - first;
      count = static_cast<int>(std::min<int64_t>(count, std::max<int64_t>(inputFrames - written, 0)));
      produced += n;
      progress.Advance(n);
      if (count <= 0)
        continue;
      // Once output is kept, every following frame is kept up to the end: one run per piece.
      if (keptCount == 0)
        keptFirst = start + first;
      assert(keptFirst + keptCount == start + first);
      keptCount += count;
      written += count;
    }
    return keptCount == 0 || keep(keptFirst, keptCount);
  };

  while (InterleavedSamples* piece = input.BeginTake())
  {
    ChannelsOf(*piece, pieceFrames, pieceIn);
    if (!renderPiece(piece->mFrames, false))
      return writeFailure();
    input.EndTake();
  }
  // Nothing is kept of an input that ends early: its reading thread has finished with it.
  if (const std::string fault = reader.ReadFault(); !fault.empty())
  {
    threads.StopAndJoin();
    return Failure{kExitFailure, fault};
  }
  // The tail: zeros push the last latency frames out of the plug-in, a block at a time, each as
  // long as what is still missing at most.
  for (size_t c = 0; c < channels; ++c)
    pieceIn[c] = zeros[c].data();
  while (written < inputFrames)
    if (!renderPiece(std::min<int64_t>(blockSize, inputFrames - written), true))
      return writeFailure();
  for (int64_t after = 0; after < kDetectorFrames;)
  {
    const int64_t n = std::min<int64_t>(blockSize, kDetectorFrames - after);
    renderPiece(n, true);  // nothing is kept: every input frame has its output
    after += n;
  }
  if (!threads.FinishWriting())
    return writeFailure();
  if (outputFeed)
    outputFeed->Finish();
  latencyOut = latency >= 0 ? static_cast<int>(latency) : harness.Plugin().GetLatency();
  return std::nullopt;
}

std::optional<Failure> MeasureInput(AudioReader& reader, bool rewind, FileMeter& meter, Progress& progress)
{
  if (rewind && !reader.Rewind())
    return Failure{kExitFailure, "cannot read the input again: it does not support seeking"};
  const size_t channels = static_cast<size_t>(reader.NumChannels());
  std::vector<std::vector<double>> buffers(channels, std::vector<double>(static_cast<size_t>(kIOFrames)));
  std::vector<double*> ptrs(channels);
  for (size_t c = 0; c < channels; ++c)
    ptrs[c] = buffers[c].data();
  for (int64_t n = 0; (n = reader.Read(ptrs.data(), kIOFrames)) > 0;)
  {
    meter.Add(ptrs.data(), n);
    progress.Advance(n);
  }
  if (const std::string fault = reader.ReadFault(); !fault.empty())
    return Failure{kExitFailure, fault};
  return std::nullopt;
}
} // namespace vantrel::offline
