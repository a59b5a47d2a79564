#pragma once
// Whole-file loudness of an audio file as the host reads or writes it: integrated loudness,
// loudness range and short-term maximum (K-weighted, BS.1770-4 / R128 / Tech 3342), true and
// sample peak, the plug-in's unweighted RMS figures and, when asked for, the dialogue
// loudness. Unlike the plug-in's real-time meters it measures from the file's first sample
// to its last: only full blocks count (no zero-padded ones at the start) and nothing is
// forgotten however long the file is. Memory is taken in the constructor and does not grow
// with the file's length: block loudness values go into fixed histograms, not lists. The
// file's length need not be known in advance. One thread at a time per meter.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantrel::offline
{
// A figure the meter gives, or why it has none ("shorter than 400 ms", "silent",
// "no speech", "not measured: speech is detected at 32, 44.1 and 48 kHz", ...).
struct FileFigure
{
  std::optional<double> mValue;
  std::string mWhyNot;  // empty when there is a value
};

struct FileLoudness
{
  int64_t mFrames = 0;
  FileFigure mIntegrated;       // LUFS
  FileFigure mLoudnessRange;    // LU
  FileFigure mShortTermMax;     // LUFS
  FileFigure mTruePeak;         // dBTP, 4x oversampled at every rate; never below the sample peak
  FileFigure mSamplePeak;       // dBFS
  FileFigure mRMSIntegrated;    // dB, the plug-in's RMS units (sum of both channels' powers;
                                // a full-scale sine on both = 0 dB)
  FileFigure mRMSShortTermMax;  // dB
  FileFigure mDialog;           // LUFS; only when asked for
};

class FileMeter
{
public:
  static constexpr const char* kDialogRateText =
    "not measured: speech is detected at 32, 44.1 and 48 kHz";

  // channels 1 or 2; leftOnly: measure the left channel alone (the plug-in's "Mono" switch;
  // right treated as 0); dialog: also run the speech classifier (costly) for mDialog.
  FileMeter(double sampleRate, int channels, bool leftOnly, bool dialog);
  ~FileMeter();
  FileMeter(const FileMeter&) = delete;
  FileMeter& operator=(const FileMeter&) = delete;

  // The next frames of the file; channels[1] is read only for a two-channel meter that
  // measures both. Any number of frames per call; never allocates.
  void Add(const double* const* channels, int64_t frames);
  // The figures of everything added; call once, after the last Add.
  FileLoudness Finish();
  // The integrated loudness of everything added as it would read after a gain of gainDb: each
  // block that much louder and gated again, so blocks that cross the -70 LUFS absolute gate
  // join or leave the gated set. None when no block would pass the gate, or for a gain above
  // +60 dB (blocks further under the gate are not kept). After the last Add.
  std::optional<double> IntegratedAfterGain(double gainDb) const;

private:
  struct State;
  std::unique_ptr<State> mState;
};
} // namespace vantrel::offline
