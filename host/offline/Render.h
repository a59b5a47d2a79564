#pragma once
// The offline host's render passes: the input through the plug-in block by block, as a DAW's
// export runs it, with the output written behind and a progress bar on the way.
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "host/harness/Harness.h"
#include "host/offline/AudioReader.h"
#include "host/offline/AudioWriter.h"
#include "host/offline/Failure.h"
#include "host/offline/FileMeter.h"
#include "host/offline/MeterFeed.h"

namespace vantrel::offline
{
inline constexpr int kProgressBarWidth = 40;
inline constexpr std::chrono::milliseconds kProgressInterval{250};
inline constexpr int kPercent = 100;

// A one-line progress bar on stderr, redrawn when the whole percentage changes, at most a few
// times a second.
class Progress
{
public:
  Progress(std::ostream* err, bool enabled, int64_t totalFrames)
    : mErr(err), mEnabled(enabled && err && totalFrames > 0), mTotal(totalFrames)
  {
  }
  void Advance(int64_t frames)
  {
    if (!mEnabled)
      return;
    mDone = std::min(mDone + frames, mTotal);
    const int percent = static_cast<int>(mDone * kPercent / mTotal);
    if (percent == mShown)
      return;
    const auto now = std::chrono::steady_clock::now();
    if (mShown >= 0 && percent < kPercent && now - mLastDrawn < kProgressInterval)
      return;
    mLastDrawn = now;
    mShown = percent;
    const int filled = percent * kProgressBarWidth / kPercent;
    *mErr << "\r[" << std::string(static_cast<size_t>(filled), '#')
          << std::string(static_cast<size_t>(kProgressBarWidth - filled), ' ') << "] " << percent << "%" << std::flush;
  }
  void Finish()
  {
    if (mEnabled && mShown >= 0)
      *mErr << "\n" << std::flush;
    mEnabled = false;
  }

private:
  std::ostream* mErr = nullptr;
  bool mEnabled = false;
  int64_t mTotal = 0;
  int64_t mDone = 0;
  int mShown = -1;
  std::chrono::steady_clock::time_point mLastDrawn{};
};

// What the written output holds beyond its samples: its peak, and in an integer file how many
// samples reached or passed full scale and were clipped there.
struct OutputStats
{
  double mPeak = 0.0;          // linear, before any clipping
  int64_t mClippedSamples = 0;  // counted for integer outputs only
};

// The whole-file meters a render pass feeds: the input on the reading thread as it is read, the
// output on the writing thread as it is written (without an output file, on a thread of its
// own). Either may be absent.
struct PassMeters
{
  FileMeter* mInput = nullptr;
  FileMeter* mOutput = nullptr;
};

// One pass over the input: every frame through the plug-in, then as many zero frames as the
// latency it reported, dropping the first latency output frames, so what is written is aligned
// with the input and exactly as long. A reading thread reads chunks of a whole number of blocks
// ahead and a writing thread writes the output behind, both in the file's own sample type; the
// render loop converts a few blocks at a time into buffers that stay in the cache, so the plug-in
// still sees the same sequence of blocks of blockSize frames. Returns the latency used and the
// statistics of the aligned output. An output sample of a magnitude beyond largestSample (an
// infinity, say, where the limiter is off and input times gain overflows) stops the pass with a
// failure before the piece that holds it is written. After the last output frame the plug-in
// runs on silence until its output detectors have seen every frame written.
std::optional<Failure> RenderPass(host::Harness& harness, AudioReader& reader, bool rewind, AudioWriter* writer,
                                  bool countClipping, double largestSample, int blockSize, const PassMeters& meters,
                                  Progress& progress, int& latencyOut, OutputStats& stats);

// The first of --gain-match's passes: the whole input through meter alone, on this thread,
// from its first frame (rewound first when rewind); with a digest, the samples read go into it
// too.
std::optional<Failure> MeasureInput(AudioReader& reader, bool rewind, FileMeter& meter, Progress& progress,
                                    SampleDigest* digest = nullptr);
} // namespace vantrel::offline
