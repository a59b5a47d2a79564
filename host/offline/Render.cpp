#include "host/offline/Render.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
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
constexpr int kRingChunks = 4;  // chunks read ahead of, and waiting to be written behind, the render loop
constexpr int64_t kPieceFrames = 4096;  // frames converted at a time, into buffers that stay in the cache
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
  // unpack(at, frames, channels) de-interleaves frames [at, at + frames) of the chunk.
  template <typename Unpack>
  void Measure(int64_t frames, Unpack unpack)
  {
    if (!mMeter)
      return;
    for (int64_t at = 0; at < frames; at += kPieceFrames)
    {
      const int64_t n = std::min(kPieceFrames, frames - at);
      unpack(at, n, mPtrs.data());
      mMeter->Add(mPtrs.data(), n);
    }
  }

private:
  FileMeter* mMeter = nullptr;
  std::vector<std::vector<double>> mBuffers;
  std::vector<double*> mPtrs;
};

// Reads the input ahead of the render loop on a thread of its own, in the file's own sample type:
// every read asks for a whole chunk, as the loop would itself, and a short read is the end. With
// a meter, each chunk is measured here once it is handed over (the render loop only reads it
// too, and it is refilled only by this thread).
void ReadAhead(AudioReader& reader, ChunkRing& ring, int64_t chunkFrames, FileMeter* meter)
{
  ChunkMeter measure(meter, reader.NumChannels());
  while (InterleavedSamples* chunk = ring.BeginFill())
  {
    const bool last = reader.Fetch(*chunk, chunkFrames) < chunkFrames;
    ring.EndFill();
    measure.Measure(chunk->mFrames, [&](int64_t at, int64_t n, double* const* channels) {
      reader.Unpack(*chunk, at, n, channels);
    });
    if (last)
      break;
  }
  ring.Finish();
}

// Writes the packed output behind the render loop on a thread of its own, and with a meter
// measures it as written. False after a write error, which stops the ring so that the render
// loop stops too.
bool WriteBehind(AudioWriter& writer, ChunkRing& ring, FileMeter* meter, int numChannels)
{
  ChunkMeter measure(meter, numChannels);
  while (InterleavedSamples* chunk = ring.BeginTake())
  {
    if (!writer.WritePacked(*chunk))
    {
      ring.Stop();
      return false;
    }
    measure.Measure(chunk->mFrames, [&](int64_t at, int64_t n, double* const* channels) {
      writer.Unpack(*chunk, at, n, channels);
    });
    ring.EndTake();
  }
  return true;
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
  bool Start(AudioReader& reader, int64_t chunkFrames, AudioWriter* writer, const PassMeters& meters,
             std::string& error)
  {
    try
    {
      mReading = std::thread(ReadAhead, std::ref(reader), std::ref(mInput), chunkFrames, meters.mInput);
      if (writer)
        mWriting = std::thread([this, writer, meter = meters.mOutput, nCh = reader.NumChannels()] {
          mWriteFailed = !WriteBehind(*writer, mOutput, meter, nCh);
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
  std::vector<std::vector<double>> in(channels, std::vector<double>(static_cast<size_t>(pieceFrames)));
  std::vector<std::vector<double>> out(channels, std::vector<double>(static_cast<size_t>(pieceFrames)));
  std::vector<double*> pieceIn(channels);
  std::vector<double*> inPtrs(channels);
  std::vector<double*> outPtrs(channels);
  std::vector<const double*> keptPtrs(channels);
  for (size_t c = 0; c < channels; ++c)
    pieceIn[c] = in[c].data();

  int64_t inputFrames = 0;  // frames read from the input
  int64_t produced = 0;     // frames the plug-in has produced
  int64_t written = 0;      // frames kept for the output (output frame produced - latency)
  int64_t latency = -1;     // known after the first block (Pro Tools hosts get it there)
  stats = OutputStats{};

  ChunkRing input(kRingChunks);
  ChunkRing output(kRingChunks);
  InterleavedSamples* packed = nullptr;  // the output chunk being filled
  PassThreads threads(input, output);
  std::string error;
  if (!threads.Start(reader, chunkFrames, writer, meters, error))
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

  // The output frames [first, first + count) of the piece at out: into the statistics, and packed
  // into chunks of the size Write gathers, so the file is written in the same pieces. False when
  // the writer stopped on an error.
  auto keep = [&](int64_t first, int64_t count) -> bool {
    for (size_t c = 0; c < channels; ++c)
    {
      keptPtrs[c] = out[c].data() + first;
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
    for (int64_t done = 0; done < count;)
    {
      if (!packed && !(packed = output.BeginFill()))
        return false;
      const int64_t n = std::min(count - done, AudioWriter::PieceFrames() - packed->mFrames);
      writer->Pack(keptPtrs.data(), n, *packed);
      for (size_t c = 0; c < channels; ++c)
        keptPtrs[c] += n;
      done += n;
      if (packed->mFrames == AudioWriter::PieceFrames())
      {
        output.EndFill();
        packed = nullptr;
      }
    }
    return true;
  };

  // Runs the frames of a piece (input at pieceIn, output to out) block by block, or in the tail
  // one block with the zeros at pieceIn as its input; false when the writer stopped on an error.
  auto renderPiece = [&](int64_t frames, bool tail) -> bool {
    int64_t keptFirst = 0;
    int64_t keptCount = 0;
    for (int64_t start = 0; start < frames; start += blockSize)
    {
      const int n = static_cast<int>(std::min<int64_t>(blockSize, frames - start));
      for (size_t c = 0; c < channels; ++c)
      {
        inPtrs[c] = pieceIn[c] + (tail ? 0 : start);
        outPtrs[c] = out[c].data() + start;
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

  while (const InterleavedSamples* chunk = input.BeginTake())
  {
    for (int64_t at = 0; at < chunk->mFrames; at += pieceFrames)
    {
      const int64_t frames = std::min(pieceFrames, chunk->mFrames - at);
      reader.Unpack(*chunk, at, frames, pieceIn.data());
      if (!renderPiece(frames, false))
        return writeFailure();
    }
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
    std::fill(in[c].begin(), in[c].begin() + blockSize, 0.0);
  while (written < inputFrames)
    if (!renderPiece(std::min<int64_t>(blockSize, inputFrames - written), true))
      return writeFailure();
  for (int64_t after = 0; after < kDetectorFrames;)
  {
    const int64_t n = std::min<int64_t>(blockSize, kDetectorFrames - after);
    renderPiece(n, true);  // nothing is kept: every input frame has its output
    after += n;
  }
  if (packed)
    output.EndFill();
  if (!threads.FinishWriting())
    return writeFailure();
  if (outputFeed)
    outputFeed->Finish();
  latencyOut = latency >= 0 ? static_cast<int>(latency) : harness.Plugin().GetLatency();
  return std::nullopt;
}

std::optional<Failure> MeasureInput(AudioReader& reader, bool rewind, FileMeter& meter, Progress& progress,
                                    SampleDigest* digest)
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
    if (digest)
      digest->Add(ptrs.data(), static_cast<int>(channels), n);
    progress.Advance(n);
  }
  if (const std::string fault = reader.ReadFault(); !fault.empty())
    return Failure{kExitFailure, fault};
  return std::nullopt;
}
} // namespace vantrel::offline
