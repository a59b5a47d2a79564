#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/TruePeakDetector.h"
#include "plugin/ParamFollow.h"
#include "tests/plugin/PluginTestSupport.h"

#ifdef VANTREL_SPEECH_FIXTURE
#include "tests/dsp/SpeechTestSignals.h"
#endif

using vantrel::host::Format;
using vantrel::host::Harness;
using namespace plugtest;
namespace fs = std::filesystem;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr int kLimiterLatency = 127;
constexpr double kSineAmp = 0.5;
constexpr double kSineOneChannelDb = -9.0;  // 20 log10(0.5 / sqrt 2) = -9.03, rounded

void Start(Harness& h, double rate = kRate)
{
  h.Setup(rate, kBlock);
  h.Connect("REAPER");
  h.SetTransport(120.0, true);
}

// Seconds of a 1 kHz sine of the given peak amplitude in both channels (or the left only).
void RunSine(Harness& h, double amplitude, double seconds, bool bothChannels = true, double rate = kRate)
{
  const size_t frames = static_cast<size_t>(rate * seconds);
  const std::vector<double> x = Sine(rate, 1000.0, amplitude, frames);
  RunSignal(h, {x, bothChannels ? x : std::vector<double>(frames, 0.0)}, kBlock);
}

double ParamValue(Harness& h, int idx)
{
  return h.Plugin().GetParam(idx)->Value();
}

bool HostWasToldAbout(Harness& h, int idx)
{
  for (const auto& [paramIdx, normalized] : h.ValuesSent())
    if (paramIdx == idx)
      return true;
  return false;
}

// An editor for the handler's purposes: a graphics context exists. The handler never looks
// inside it.
struct FakeEditor
{
  explicit FakeEditor(vantrel::Vantrel3& p)
    : plugin(p)
  {
    plugin.SetUI(reinterpret_cast<iplug::igraphics::IGraphics*>(&storage));
  }
  ~FakeEditor() { plugin.SetUI(nullptr); }
  vantrel::Vantrel3& plugin;
  int storage = 0;
};

// A fresh folder under the system's temporary folder, removed at the end.
struct TempFolder
{
  TempFolder()
  {
    const fs::path base = fs::temp_directory_path();
    for (int i = 0;; ++i)
    {
      path = base / ("vantrel-handler-" + std::to_string(::getpid()) + "-" + std::to_string(i));
      if (fs::create_directory(path))
        break;
    }
  }
  ~TempFolder()
  {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string Str() const { return path.string(); }
  fs::path path;
};
}  // namespace

TEST(ParamHandler, AcceptsTheSourcesAndIndicesItShould)
{
  using iplug::ParamSource;
  struct Case
  {
    int source;
    int index;
    bool accepted;
  };
  const Case kCases[] = {
    {iplug::kSourceReset, vantrel::kTargetLevel, true},
    {iplug::kSourceHost, vantrel::kTargetLevel, true},
    {iplug::kSourcePreset, vantrel::kTargetLevel, true},
    {iplug::kSourceUI, vantrel::kTargetLevel, true},
    {iplug::kSourceDelegate, vantrel::kTargetLevel, false},
    {iplug::kSourceRecompile, vantrel::kTargetLevel, false},
    {-1, vantrel::kTargetLevel, false},
    {6, vantrel::kTargetLevel, false},
    {1000, vantrel::kTargetLevel, false},
    // The host may not automate the editor's own settings.
    {iplug::kSourceHost, vantrel::kGUIScale, false},
    {iplug::kSourceHost, vantrel::kTooltips, false},
    {iplug::kSourceHost, vantrel::kOnlineUpdateCheck, false},
    {iplug::kSourceHost, vantrel::kMeasureMode, true},
    {iplug::kSourceHost, vantrel::kGainMatch, true},
    // Host calls outside the parameters are ignored.
    {iplug::kSourceHost, 14, false},
    {iplug::kSourceHost, -1, false},
    {iplug::kSourceHost, vantrel::kCmdFixedGUIScale, false},
    {iplug::kSourceHost, 99, false},
    // Editor commands, known or not, always update the latency.
    {iplug::kSourceUI, vantrel::kGUIScale, true},
    {iplug::kSourceUI, 14, true},
    {iplug::kSourceUI, 17, true},
    {iplug::kSourceUI, 22, true},
    {iplug::kSourceUI, 23, true},
    {iplug::kSourceUI, 28, true},
    {iplug::kSourceUI, 99, true},
    {iplug::kSourceUI, -3, true},
    {iplug::kSourceReset, 99, true},
  };
  Harness h(Format::kVST3);
  vantrel::Vantrel3& p = Plug(h);
  constexpr int kUntouched = -5;
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "source " << c.source << " index " << c.index);
    p.mLatency = kUntouched;
    p.mPendingLatency = kUntouched;
    p.OnParamChange(c.index, static_cast<ParamSource>(c.source), -1);
    EXPECT_EQ(p.mPendingLatency.load(), c.accepted ? kLimiterLatency : kUntouched);
    EXPECT_EQ(p.mLatency.load(), c.accepted ? kLimiterLatency : kUntouched);
  }
}

TEST(ParamHandler, GUIScaleFromTheHostChangesNothingFromTheEditorResizes)
{
  Harness h(Format::kVST3);
  vantrel::Vantrel3& p = Plug(h);
  p.mResizePending = false;
  SetFromHost(h, vantrel::kGUIScale, 2.0);
  EXPECT_EQ(p.mGUIScale.load(), 1.0);
  EXPECT_FALSE(p.mResizePending.load());
  p.OnParamChange(vantrel::kGUIScale, iplug::kSourceUI, -1);
  EXPECT_EQ(p.mGUIScale.load(), 2.0);
  EXPECT_TRUE(p.mResizePending.load());
}

TEST(ParamHandler, OnlineUpdateCheckNeverTurnsTheAutomaticCheckOn)
{
  Harness h(Format::kVST3);
  SetFromUI(h, vantrel::kOnlineUpdateCheck, 1.0);
  EXPECT_EQ(Plug(h).mAutoUpdateCheck.load(), 0);
}

TEST(ParamHandler, AModeChangeResetsEveryMeterAndTheTruePeakHolds)
{
  Harness h(Format::kVST3);
  Start(h);
  vantrel::Vantrel3& p = Plug(h);
  SetFromUI(h, vantrel::kMeasureMode, vantrel::kMeasureRMSIL);
  RunSine(h, kSineAmp, 1.0, false);
  vantrel::MeterSnapshot s = p.GetMeterReadings();
  EXPECT_EQ(s.mRMSIntegratedDb, kSineOneChannelDb);
  EXPECT_GT(s.mTruePeakHoldL, 0.4);

  // The same mode again: nothing.
  SetFromUI(h, vantrel::kMeasureMode, vantrel::kMeasureRMSIL);
  p.OnParamChange(vantrel::kMeasureMode, iplug::kSourceHost, 0);
  EXPECT_EQ(p.GetMeterReadings().mRMSIntegratedDb, kSineOneChannelDb);
  EXPECT_EQ(p.GetMeterReadings().mTruePeakHoldL, s.mTruePeakHoldL);

  // Another mode: every meter starts over, the one not fed included.
  SetFromUI(h, vantrel::kMeasureMode, vantrel::kMeasureEBUIL);
  s = p.GetMeterReadings();
  EXPECT_EQ(s.mRMSIntegratedDb, kSilenceDb);
  EXPECT_EQ(s.mTruePeakHoldL, 0.0);
  EXPECT_EQ(s.mTruePeakHoldR, 0.0);
  RunSine(h, kSineAmp, 1.0);
  EXPECT_TRUE(p.GetMeterReadings().mEBUHasData);
  EXPECT_TRUE(p.GetMeterReadings().mEBUShortTermHasBlock);

  SetFromHost(h, vantrel::kMeasureMode, vantrel::kMeasureRMSSLMax);  // automation resets too
  s = p.GetMeterReadings();
  EXPECT_FALSE(s.mEBUHasData);
  EXPECT_FALSE(s.mEBUShortTermHasBlock);
  EXPECT_EQ(s.mTruePeakHoldL, 0.0);
  EXPECT_EQ(p.mMeasureMode.load(), vantrel::kMeasureRMSSLMax);
}

// A value that is not a number, should one reach the handler: taken once like any other change
// (a ceiling of NaN is a change from a number, not from another NaN), and both ways of following
// a parameter end.
TEST(ParamHandler, ANaNValueIsTakenOnceAndFollowed)
{
  struct NaNParam
  {
    double Value() const { return std::nan(""); }
  } nan;
  std::atomic<double> handled{-1.0};
  int acts = 0;
  vantrel::TakeChanges(handled, nan, vantrel::SameCeiling, [&](double) { ++acts; });
  EXPECT_EQ(acts, 1);
  EXPECT_TRUE(std::isnan(handled.load()));
  vantrel::TakeChanges(handled, nan, vantrel::SameCeiling, [&](double) { ++acts; });
  EXPECT_EQ(acts, 1);
  std::atomic<double> copy{0.0};
  EXPECT_TRUE(vantrel::FollowParam(copy, nan, vantrel::AsIs));
  EXPECT_TRUE(std::isnan(copy.load()));
}

TEST(ParamHandler, ANewCeilingReparameterisesAndResetsTheLimiter)
{
  Harness h(Format::kVST3);
  Start(h);
  vantrel::Vantrel3& p = Plug(h);
  const size_t second = static_cast<size_t>(kRate);
  const Signal loud = {Noise(1.0, second, 1), Noise(1.0, second, 2)};
  RunSignal(h, loud, kBlock);
  const double hold = p.mTruePeakLimiter.mMeters[kLimiterMeterOutL].mHold;
  ASSERT_GT(hold, 0.5);

  // The current value again: the limiter keeps its state.
  SetFromUI(h, vantrel::kCeiling, -1.0);
  EXPECT_EQ(p.mTruePeakLimiter.mMeters[kLimiterMeterOutL].mHold, hold);

  const double kCeilings[] = {-6.0, -0.1, -24.0, 0.0, -3.3};
  for (double ceiling : kCeilings)
  {
    SCOPED_TRACE(ceiling);
    SetFromUI(h, vantrel::kCeiling, ceiling);
    EXPECT_EQ(p.mCeiling.load(), ParamValue(h, vantrel::kCeiling));
    EXPECT_NEAR(p.mTruePeakLimiter.mClipLevel, GainOfDb(ceiling + 0.01), 1e-12);
    EXPECT_EQ(p.mTruePeakLimiter.mMeters[kLimiterMeterOutL].mHold, 0.0);
    EXPECT_EQ(p.GetMeterReadings().mTruePeakHoldL, 0.0);
    const Signal out = RunSignal(h, loud, kBlock);
    // The one sample already clamped behind the clamp leaves at the old ceiling; from then on
    // the new ceiling holds.
    double peak = 0.0;
    for (const auto& ch : out)
      for (size_t n = 1; n < ch.size(); ++n)
        peak = std::max(peak, std::fabs(ch[n]));
    EXPECT_LE(peak, GainOfDb(ceiling + 0.01) + 1e-12);
    EXPECT_GT(peak, GainOfDb(ceiling - 1.0));
  }
}

// Edits that leave "TP Ceiling" where it is do not touch the limiter: a running instance's output
// and read-out stay bit for bit those of an instance without the edit. A host's 32-bit value of
// the normalised ceiling and the six decimals of a saved state bring the value back a few
// millionths of a dB off; that is the same ceiling too.
TEST(ParamHandler, EditsThatKeepTheCeilingLeaveTheLimiterAlone)
{
  enum Edit { kFactoryPreset, kHostValue, kHostValue32Bit, kStateRestore };
  struct Case
  {
    const char* label;
    Edit edit;
    double ceiling;  // set through host automation before the edit
  };
  const Case kCases[] = {
    {"factory preset with the same ceiling", kFactoryPreset, -1.0},
    {"host automation to the current value", kHostValue, -1.0},
    {"a 32-bit host value of the current value", kHostValue32Bit, -1.0},
    {"a 32-bit host value of -11.6", kHostValue32Bit, -11.6},
    {"state restore with the same ceiling", kStateRestore, -1.0},
    {"state restore of -11.6 set by the host", kStateRestore, -11.6},
  };
  const size_t half = static_cast<size_t>(kRate / 2);
  const Signal loud = {Noise(1.0, half, 7), Noise(1.0, half, 8)};
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.label);
    Harness a(Format::kVST3);
    Harness b(Format::kVST3);
    for (Harness* h : {&a, &b})
    {
      Start(*h);
      SetFromHost(*h, vantrel::kCeiling, c.ceiling);
      RunSignal(*h, loud, kBlock);
    }
    vantrel::Vantrel3& p = Plug(b);
    const iplug::IParam* ceiling = p.GetParam(vantrel::kCeiling);
    switch (c.edit)
    {
      case kFactoryPreset:
      {
        const iplug::IPreset* preset = nullptr;
        for (const auto& record : p.mPresets.mFactoryPresets)
          if (std::string(record->mName) == "EBU R128 IL")
            preset = record.get();
        ASSERT_NE(preset, nullptr);
        // As the preset bar applies it.
        p.CopyPresetToFirstSlot(*preset);
        p.mPresets.mLoadingPreset = true;
        ASSERT_TRUE(p.RestorePreset(0));
        p.mPresets.mLoadingPreset = false;
        p.InformHostOfAllParams();
        break;
      }
      case kHostValue: b.Automate(vantrel::kCeiling, ceiling->GetNormalized()); break;
      case kHostValue32Bit:
        b.Automate(vantrel::kCeiling, static_cast<float>(ceiling->GetNormalized()));
        break;
      case kStateRestore:
      {
        iplug::IByteChunk state;
        ASSERT_TRUE(b.SaveState(state));
        ASSERT_GT(b.RestoreState(state), 0);
        break;
      }
    }
    EXPECT_NEAR(ceiling->Value(), c.ceiling, 1e-5);
    const Signal outA = RunSignal(a, loud, kBlock);
    const Signal outB = RunSignal(b, loud, kBlock);
    EXPECT_TRUE(outA == outB) << "the limiter was disturbed";
    EXPECT_EQ(Plug(a).mTruePeakLimiter.mMeters[kLimiterMeterOutL].mHold,
              p.mTruePeakLimiter.mMeters[kLimiterMeterOutL].mHold);
  }
}

TEST(ParamHandler, ResetMeterActsOnEachChangeToOne)
{
  Harness h(Format::kVST3);
  Start(h);
  vantrel::Vantrel3& p = Plug(h);
  SetFromUI(h, vantrel::kMeasureMode, vantrel::kMeasureRMSIL);
  auto rms = [&] { return p.GetMeterReadings().mRMSIntegratedDb; };
  struct Step
  {
    const char* label;
    int source;  // UI or host
    double value;
    bool resets;
  };
  const Step kSteps[] = {
    {"UI 0 -> 1", iplug::kSourceUI, 1.0, true},
    {"UI 1 -> 1", iplug::kSourceUI, 1.0, false},
    {"UI 1 -> 0", iplug::kSourceUI, 0.0, false},
    {"UI 0 -> 0", iplug::kSourceUI, 0.0, false},
    {"host 0 -> 1", iplug::kSourceHost, 1.0, true},
    {"host 1 -> 0", iplug::kSourceHost, 0.0, false},
    {"host 0 -> 1 again", iplug::kSourceHost, 1.0, true},
  };
  // The limiter's first 127 output samples are silence; another half second of sine keeps them
  // from pulling the first integrated reading below -9.0.
  RunSine(h, kSineAmp, 0.5, false);
  for (const Step& s : kSteps)
  {
    SCOPED_TRACE(s.label);
    RunSine(h, kSineAmp, 0.5, false);
    ASSERT_EQ(rms(), kSineOneChannelDb);
    if (s.source == iplug::kSourceUI)
      SetFromUI(h, vantrel::kResetMeter, s.value);
    else
      SetFromHost(h, vantrel::kResetMeter, s.value);
    EXPECT_EQ(rms(), s.resets ? kSilenceDb : kSineOneChannelDb);
    EXPECT_EQ(p.mResetMeter.load(), static_cast<int>(s.value));
  }
}

// After Gain Match, or Reset Meter after a gain change, the look-ahead still holds audio at the
// old gain; the true-peak read-out must describe only the audio that entered after the press.
TEST(ParamHandler, TruePeakHoldsAfterAMeterResetDescribeOnlyTheNewAudio)
{
  struct Case
  {
    const char* label;
    double rate;
    bool gainMatch;  // else: "Match Gain" -3, then Reset Meter
  };
  const Case kCases[] = {
    {"Gain Match at 48 kHz", 48000.0, true},
    {"Gain Match at 96 kHz", 96000.0, true},
    {"Reset Meter at 44.1 kHz", 44100.0, false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.label);
    Harness h(Format::kVST3);
    Start(h, c.rate);
    vantrel::Vantrel3& p = Plug(h);
    // One continuous -20 dBFS sine, 3 s before the press and 1 s after it.
    const size_t before = static_cast<size_t>(3.0 * c.rate);
    const size_t after = static_cast<size_t>(1.0 * c.rate);
    const std::vector<double> x = Sine(c.rate, 1000.0, GainOfDb(-20.0), before + after);
    const std::vector<double> first(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(before));
    const std::vector<double> second(x.begin() + static_cast<std::ptrdiff_t>(before), x.end());
    RunSignal(h, {first, first}, kBlock);
    if (c.gainMatch)
    {
      Press(h, vantrel::kGainMatch);
    }
    else
    {
      SetFromUI(h, vantrel::kMatchGain, -3.0);
      Press(h, vantrel::kResetMeter);
    }
    ASSERT_LT(p.mMatchGain.load(), -2.0) << "the gain went down";
    const Signal out = RunSignal(h, {second, second}, kBlock);
    // The output from the first sample that entered after the press is the sine at the new
    // gain; its true peak as the plug-in's detector measures it (the 4x detector reads a low
    // tone about 0.12 dB high), on the sine at that gain with its history.
    const size_t latency = static_cast<size_t>(p.mLatency.load());
    const double gain = GainOfDb(p.mMatchGain.load());
    TruePeakDetector detector;
    detector.Init(c.rate);
    double newTruePeak = 0.0;
    for (size_t n = 0; n < x.size(); ++n)
    {
      detector.Process(x[n] * gain);
      if (n >= before)
        newTruePeak = std::max(newTruePeak, detector.mPeak);
    }
    for (size_t n = latency; n < out[0].size(); ++n)
      ASSERT_NEAR(out[0][n], second[n - latency] * gain, 1e-12) << "the new gain, sample " << n;
    const vantrel::MeterSnapshot s = p.GetMeterReadings();
    const double readOutDb = 20.0 * std::log10(std::max(s.mTruePeakHoldL, s.mTruePeakHoldR));
    EXPECT_NEAR(readOutDb, 20.0 * std::log10(newTruePeak), 0.1);
  }
}

TEST(ParamHandler, ShiftClickOnResetAlsoClearsTheMatchGain)
{
  struct Case
  {
    const char* label;
    bool editor;
    bool shift;
    bool fromHost;
    bool clears;
  };
  const Case kCases[] = {
    {"editor, Shift+click", true, true, false, true},
    {"editor, plain click", true, false, false, false},
    {"no editor", false, true, false, false},
    {"host automation while Shift is held", true, true, true, false},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.label);
    Harness h(Format::kVST3);
    Start(h);
    vantrel::Vantrel3& p = Plug(h);
    SetFromUI(h, vantrel::kMatchGain, 5.0);
    p.mEditorQueries.mResetShiftClick = [&] { return c.shift; };
    std::unique_ptr<FakeEditor> editor = c.editor ? std::make_unique<FakeEditor>(p) : nullptr;
    h.ClearLogs();
    if (c.fromHost)
      SetFromHost(h, vantrel::kResetMeter, 1.0);
    else
      SetFromUI(h, vantrel::kResetMeter, 1.0);
    const double expected = c.clears ? 0.0 : 5.0;
    EXPECT_NEAR(ParamValue(h, vantrel::kMatchGain), expected, 1e-12);
    EXPECT_NEAR(p.mMatchGain.load(), expected, 1e-12);
    EXPECT_EQ(HostWasToldAbout(h, vantrel::kMatchGain), c.clears);
  }
}

TEST(ParamHandler, GainMatchSetsTheMatchGainFromTheCurrentModesValue)
{
  struct Case
  {
    const char* label;
    int mode;
    double amplitudeDb;  // peak of a 1 kHz sine in both channels
    double seconds;
    int matchMode;       // 0 relative, 1 absolute
    double startGain;
    double target;
    bool limiter;
    double expected;
  };
  // EBU: a stereo 1 kHz sine reads its peak level in LUFS (the integrated value after 30 s,
  // when the three zero-padded blocks at the start no longer move the rounded value). RMS:
  // both channels' powers add, so a stereo sine of peak a reads 20 log10(a) dB.
  const Case kCases[] = {
    {"EBU IL -30 to -23", vantrel::kMeasureEBUIL, -30.0, 30.0, 0, 0.0, -23.0, true, 7.0},
    {"EBU IL relative, gain 5", vantrel::kMeasureEBUIL, -23.0, 30.0, 0, 5.0, -23.0, true, 0.0},
    {"EBU IL absolute, gain 5", vantrel::kMeasureEBUIL, -23.0, 30.0, 1, 5.0, -23.0, true, -5.0},
    {"EBU SL Max", vantrel::kMeasureEBUSLMax, -20.0, 5.0, 0, 0.0, -23.0, true, -3.0},
    {"EBU SL Max absolute, gain -2", vantrel::kMeasureEBUSLMax, -20.0, 5.0, 1, -2.0, -16.0, true, 6.0},
    {"RMS IL", vantrel::kMeasureRMSIL, -20.0, 2.0, 0, 0.0, -23.0, false, -3.0},
    {"RMS IL relative, gain 2.5", vantrel::kMeasureRMSIL, -20.0, 2.0, 0, 2.5, -12.0, false, 8.0},
    {"RMS SL Max absolute, gain 2", vantrel::kMeasureRMSSLMax, -20.0, 2.0, 1, 2.0, -23.0, false, -5.0},
    {"clamped at +60", vantrel::kMeasureRMSIL, -80.0, 2.0, 0, 0.0, 0.0, false, 60.0},
    {"clamped at -60", vantrel::kMeasureRMSSLMax, 0.0, 2.0, 0, 0.0, -72.0, false, -60.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.label);
    Harness h(Format::kVST3);
    Start(h);
    vantrel::Vantrel3& p = Plug(h);
    SetFromUI(h, vantrel::kLimiter, c.limiter ? 1.0 : 0.0);
    SetFromUI(h, vantrel::kMeasureMode, c.mode);
    SetFromUI(h, vantrel::kMatchMode, c.matchMode);
    SetFromUI(h, vantrel::kTargetLevel, c.target);
    SetFromUI(h, vantrel::kMatchGain, c.startGain);
    SetFromUI(h, vantrel::kResetMeter, 1.0);  // measure from here, with the start gain
    SetFromUI(h, vantrel::kResetMeter, 0.0);
    RunSine(h, GainOfDb(c.amplitudeDb), c.seconds);
    h.ClearLogs();

    Press(h, vantrel::kGainMatch);
    EXPECT_NEAR(ParamValue(h, vantrel::kMatchGain), c.expected, 1e-9);
    EXPECT_EQ(p.mMatchGain.load(), ParamValue(h, vantrel::kMatchGain));
    EXPECT_TRUE(HostWasToldAbout(h, vantrel::kMatchGain));
    const vantrel::MeterSnapshot s = p.GetMeterReadings();  // every meter starts over
    EXPECT_FALSE(s.mEBUHasData);
    EXPECT_FALSE(s.mEBUShortTermHasBlock);
    EXPECT_EQ(s.mRMSIntegratedDb, kSilenceDb);
    EXPECT_EQ(s.mTruePeakHoldL, 0.0);

    // Pressed again at once: nothing has been measured since, so nothing changes.
    h.ClearLogs();
    Press(h, vantrel::kGainMatch);
    EXPECT_NEAR(ParamValue(h, vantrel::kMatchGain), c.expected, 1e-9);
    EXPECT_FALSE(HostWasToldAbout(h, vantrel::kMatchGain));
  }
}

TEST(ParamHandler, GainMatchWithoutAValidMeasurementChangesNothing)
{
  struct Case
  {
    const char* label;
    int mode;
    double amplitudeDb;  // -1000: silence
    double seconds;
  };
  const Case kCases[] = {
    {"EBU IL, nothing processed", vantrel::kMeasureEBUIL, -1000.0, 0.0},
    {"EBU IL, silence", vantrel::kMeasureEBUIL, -1000.0, 3.0},
    {"EBU IL, below the -70 gate", vantrel::kMeasureEBUIL, -75.0, 3.0},
    {"EBU SL Max, nothing processed", vantrel::kMeasureEBUSLMax, -1000.0, 0.0},
    {"EBU SL Max, silence", vantrel::kMeasureEBUSLMax, -1000.0, 3.0},
    {"RMS IL, silence", vantrel::kMeasureRMSIL, -1000.0, 1.0},
    {"RMS SL Max, silence", vantrel::kMeasureRMSSLMax, -1000.0, 1.0},
    {"Dialog, a steady tone", vantrel::kMeasureDialog, -20.0, 8.0},
  };
  constexpr double kStartGain = 3.0;
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.label);
    Harness h(Format::kVST3);
    Start(h);
    vantrel::Vantrel3& p = Plug(h);
    SetFromUI(h, vantrel::kMeasureMode, c.mode);
    SetFromUI(h, vantrel::kMatchGain, kStartGain);
    if (c.seconds > 0.0)
      RunSine(h, c.amplitudeDb <= -1000.0 ? 0.0 : GainOfDb(c.amplitudeDb), c.seconds);
    h.ClearLogs();
    SetFromUI(h, vantrel::kGainMatch, 1.0);
    EXPECT_NEAR(ParamValue(h, vantrel::kMatchGain), kStartGain, 1e-12);
    EXPECT_FALSE(HostWasToldAbout(h, vantrel::kMatchGain));
    EXPECT_EQ(p.mGainMatch.load(), 1);  // the press is still recorded
  }
}

TEST(ParamHandler, GainMatchInDialogueModeUsesTheSpeechLoudness)
{
#ifndef VANTREL_SPEECH_FIXTURE
  GTEST_SKIP() << "the spoken fixture was not generated";
#else
  const std::vector<float> speech = speechtest::LoadSpokenFixture();
  if (speech.empty())
    GTEST_SKIP() << "the spoken fixture could not be read";
  const double rate = speechtest::kFixtureRate;
  Harness h(Format::kVST3);
  Start(h, rate);
  vantrel::Vantrel3& p = Plug(h);
  SetFromUI(h, vantrel::kMeasureMode, vantrel::kMeasureDialog);
  constexpr double kTarget = -31.0;
  SetFromUI(h, vantrel::kTargetLevel, kTarget);
  std::vector<double> x(speech.begin(), speech.end());
  RunSignal(h, {x, x}, kBlock);
  const vantrel::MeterSnapshot s = p.GetMeterReadings();
  ASSERT_TRUE(s.mDialogHasData);
  ASSERT_GT(s.mDialogLufs, -70.0);
  Press(h, vantrel::kGainMatch);
  EXPECT_NEAR(ParamValue(h, vantrel::kMatchGain), kTarget - s.mDialogLufs, 1e-9);
  EXPECT_FALSE(p.GetMeterReadings().mDialogHasData);
#endif
}

TEST(ParamHandler, SwitchingTheLimiterBackOnReplaysNoOldAudio)
{
  Harness h(Format::kVST3);
  Start(h);
  const size_t n = 4800;
  const Signal loud = {Noise(0.5, n, 3), Noise(0.5, n, 4)};
  const Signal silence = {std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
  RunSignal(h, loud, kBlock);
  SetFromUI(h, vantrel::kLimiter, 0.0);
  RunSignal(h, silence, kBlock);
  SetFromUI(h, vantrel::kLimiter, 1.0);
  EXPECT_EQ(RunSignal(h, silence, kBlock), silence);  // nothing from before the switch

  // The bypass delay lines were not fed while the limiter was off: they restart silent too.
  RunSignal(h, loud, kBlock);
  SetFromUI(h, vantrel::kLimiter, 0.0);
  SetFromUI(h, vantrel::kBypass, 1.0);
  RunSignal(h, silence, kBlock);
  SetFromUI(h, vantrel::kLimiter, 1.0);
  EXPECT_EQ(RunSignal(h, silence, kBlock), silence);
}

TEST(ParamHandler, CommandsThatNeedAnEditorDoNothingWithoutOne)
{
  Harness h(Format::kVST3);
  vantrel::Vantrel3& p = Plug(h);
  TempFolder folder;
  p.mDataFolder = folder.Str();
  p.mFormatFolder = folder.Str();
  const std::string chosen = (folder.path / "chosen.qxs").string();
  p.mEditorQueries.mChosenPresetPath = [&] { return chosen; };
  p.mEditorQueries.mDrawScale = [] { return 2.0; };
  p.mPresets.mUserPresets.push_back(std::make_unique<iplug::IPreset>());
  p.mResizePending = false;
  const int kCommands[] = {vantrel::kCmdAbout, vantrel::kCmdCheckForUpdate, vantrel::kCmdLoadPreset,
                           vantrel::kCmdSavePreset, vantrel::kCmdSaveAsDefault, vantrel::kCmdRescanUserPresets,
                           vantrel::kCmdStoreWindowScale, 14, 17, 22, 23, 28, 29, 99};
  for (int command : kCommands)
  {
    SCOPED_TRACE(command);
    h.Plugin().SendCommandFromUI(command);
    EXPECT_FALSE(p.mAboutRequested.load());
    EXPECT_FALSE(p.mUpdateCheckRequested.load());
    EXPECT_TRUE(fs::is_empty(folder.path));
    EXPECT_EQ(p.mPresets.mUserPresets.size(), 1u);
    EXPECT_EQ(p.mGUIScale.load(), 1.0);
    EXPECT_EQ(ParamValue(h, vantrel::kGUIScale), 1.0);
    EXPECT_FALSE(p.mResizePending.load());
  }
}

TEST(ParamHandler, ScaleCommandsSetGUIScaleWithOrWithoutAnEditor)
{
  struct Case
  {
    const char* label;
    int command;
    int fixedIndex;  // "Fixed GUI Scale" entry for command 27
    double scale;
  };
  const Case kCases[] = {
    {"reset", vantrel::kCmdResetGUIScale, 0, 1.0},
    {"minimum", vantrel::kCmdSetMinGUIScale, 0, 0.5},
    {"fixed 50%", vantrel::kCmdFixedGUIScale, 0, 0.5},
    {"fixed 75%", vantrel::kCmdFixedGUIScale, 1, 0.75},
    {"fixed 150%", vantrel::kCmdFixedGUIScale, 4, 1.5},
    {"fixed 275%", vantrel::kCmdFixedGUIScale, 9, 2.75},
    {"fixed 300%", vantrel::kCmdFixedGUIScale, 10, 3.0},
  };
  for (bool withEditor : {false, true})
  {
    for (const Case& c : kCases)
    {
      SCOPED_TRACE(testing::Message() << c.label << (withEditor ? " with editor" : " without editor"));
      Harness h(Format::kVST3);
      vantrel::Vantrel3& p = Plug(h);
      std::unique_ptr<FakeEditor> editor = withEditor ? std::make_unique<FakeEditor>(p) : nullptr;
      SetFromUI(h, vantrel::kGUIScale, 2.2);  // somewhere else first
      p.mResizePending = false;
      p.mExtraParams[0]->Set(c.fixedIndex);
      h.ClearLogs();
      h.Plugin().SendCommandFromUI(c.command);
      EXPECT_NEAR(ParamValue(h, vantrel::kGUIScale), c.scale, 1e-12);
      EXPECT_EQ(p.mGUIScale.load(), c.scale);
      EXPECT_TRUE(p.mResizePending.load());
      EXPECT_TRUE(HostWasToldAbout(h, vantrel::kGUIScale));
    }
  }
}

TEST(ParamHandler, EditorCommandsRequestSaveLoadAndStoreTheScale)
{
  Harness h(Format::kVST3);
  vantrel::Vantrel3& p = Plug(h);
  FakeEditor editor(p);
  TempFolder folder;
  p.mDataFolder = folder.Str();
  p.mFormatFolder = (folder.path / "VST3").string();
  fs::create_directory(p.mFormatFolder);
  std::string chosen;
  p.mEditorQueries.mChosenPresetPath = [&] { return chosen; };

  h.Plugin().SendCommandFromUI(vantrel::kCmdAbout);
  EXPECT_TRUE(p.mAboutRequested.load());
  h.Plugin().SendCommandFromUI(vantrel::kCmdCheckForUpdate);
  EXPECT_TRUE(p.mUpdateCheckRequested.load());

  // Save and load through the preset bar's chosen path; an empty path does nothing.
  h.Plugin().SendCommandFromUI(vantrel::kCmdSavePreset);
  h.Plugin().SendCommandFromUI(vantrel::kCmdLoadPreset);
  EXPECT_TRUE(fs::is_empty(folder.path / "VST3"));
  SetFromUI(h, vantrel::kTargetLevel, -16.0);
  chosen = (folder.path / "Night Mix.final.qxs").string();
  h.Plugin().SendCommandFromUI(vantrel::kCmdSavePreset);
  ASSERT_TRUE(fs::exists(chosen));
  std::string name;
  ASSERT_TRUE(p._LoadPresetXML(p, chosen.c_str(), &name, false, true));
  EXPECT_EQ(name, "Night Mix.final");
  SetFromUI(h, vantrel::kTargetLevel, -30.0);
  h.Plugin().SendCommandFromUI(vantrel::kCmdLoadPreset);
  EXPECT_NEAR(ParamValue(h, vantrel::kTargetLevel), -16.0, 1e-12);
  EXPECT_NEAR(p.mTargetLevel.load(), -16.0, 1e-12);  // the handler ran for the loaded values

  h.Plugin().SendCommandFromUI(vantrel::kCmdSaveAsDefault);
  EXPECT_TRUE(fs::is_regular_file(folder.path / "VST3" / "default.qxs"));

  // The editor's current scale becomes "GUI Scale", without a resize.
  p.mResizePending = false;
  h.ClearLogs();
  h.Plugin().SendCommandFromUI(vantrel::kCmdStoreWindowScale);  // no draw scale known: nothing
  EXPECT_EQ(ParamValue(h, vantrel::kGUIScale), 1.0);
  p.mEditorQueries.mDrawScale = [] { return 1.25; };
  h.Plugin().SendCommandFromUI(vantrel::kCmdStoreWindowScale);
  EXPECT_EQ(p.mGUIScale.load(), 1.25);
  EXPECT_NEAR(ParamValue(h, vantrel::kGUIScale), 1.25, 1e-12);
  EXPECT_TRUE(HostWasToldAbout(h, vantrel::kGUIScale));
  EXPECT_FALSE(p.mResizePending.load());
}

TEST(ParamHandler, TheSaveNameIsTheFileNameWithoutItsLastExtension)
{
  struct Case
  {
    const char* path;
    std::string name;
  };
  const std::string long300(300, 'n');
  const std::string cutAtChar = std::string(258, 'a') + "\xC3\xA9";  // 260 bytes, the last two one letter
  const Case kCases[] = {
    {"C:\\Presets\\Night Mix.final.qxs", "Night Mix.final"},
    {"C:\\a.b\\noext", "noext"},
    {"/home/me/Presets/Warm.qxs", "Warm"},
    {"/home/me/a.b/noext", "noext"},
    {"mixed/sep\\Name.qxs", "Name"},
    {"Plain", "Plain"},
    {"", ""},
    {"/folder/", ""},
    {"/folder/.qxs", ".qxs"},
    {"/folder/x.", "x"},
    {long300.c_str(), std::string(259, 'n')},
    {cutAtChar.c_str(), std::string(258, 'a')},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(vantrel::Vantrel3::PresetNameFromPath(c.path), c.name);
  }
  EXPECT_EQ(vantrel::Vantrel3::PresetNameFromPath(nullptr), "");
}

TEST(ParamHandler, RescanListsThePresetFilesInByteOrder)
{
  Harness h(Format::kVST3);
  vantrel::Vantrel3& p = Plug(h);
  FakeEditor editor(p);
  TempFolder folder;
  struct File
  {
    const char* fileName;
    const char* presetName;
  };
  const File kFiles[] = {
    {"b.qxs", "Bravo"}, {"a.qxs", "Alpha"}, {"c.qxs.bak", "Charlie"}, {"Z.qxs", "Zulu"}, {"\xC3\xA9t\xC3\xA9.qxs", "Summer"},
  };
  for (const File& f : kFiles)
    ASSERT_TRUE(p.SavePresetXML(p, (folder.path / f.fileName).string().c_str(), f.presetName));
  ASSERT_TRUE(p.SavePresetXML(p, (folder.path / "notes.txt").string().c_str(), "Not a preset"));
  std::ofstream(folder.path / "broken.qxs") << "not a preset file";
  fs::create_directory(folder.path / "d.qxs");

  p.mDataFolder = folder.Str();
  p.mPresets.mUserPresets.push_back(std::make_unique<iplug::IPreset>());  // replaced by the rescan
  h.Plugin().SendCommandFromUI(vantrel::kCmdRescanUserPresets);
  std::vector<std::string> names;
  for (const auto& preset : p.mPresets.mUserPresets)
    names.emplace_back(preset->mName);
  const std::vector<std::string> expected = {"Zulu", "Alpha", "Bravo", "Charlie", "Summer"};
  EXPECT_EQ(names, expected);
  for (const auto& preset : p.mPresets.mUserPresets)
    EXPECT_GT(preset->mChunk.Size(), 0);

  // No data folder: the list is emptied and nothing is read.
  p.mDataFolder.clear();
  h.Plugin().SendCommandFromUI(vantrel::kCmdRescanUserPresets);
  EXPECT_TRUE(p.mPresets.mUserPresets.empty());
}

TEST(ParamHandler, EditorWorkAskedOffTheUIThreadWaitsForTheIdleHandler)
{
  Harness h(Format::kVST3);
  Start(h);
  vantrel::Vantrel3& p = Plug(h);
  std::vector<std::pair<int, double>> controls;
  p.SetControlValueFunc([&](int idx, double value, bool normalized) {
    EXPECT_FALSE(normalized);
    controls.emplace_back(idx, value);
  });
  SetFromUI(h, vantrel::kMeasureMode, vantrel::kMeasureRMSIL);
  p.mReadoutRefreshPending = false;
  p.mOverlayRefreshPending = false;

  // Host automation (the audio thread in the VST3 deliverable): a mode change and a Gain Match.
  SetFromHost(h, vantrel::kMeasureMode, vantrel::kMeasureRMSSLMax);
  RunSine(h, GainOfDb(-20.0), 1.0);
  SetFromHost(h, vantrel::kGainMatch, 1.0);
  const double matched = ParamValue(h, vantrel::kMatchGain);
  EXPECT_NEAR(matched, -3.0, 1e-9);  // -23 target, -20 measured
  EXPECT_TRUE(p.mReadoutRefreshPending.load());
  EXPECT_TRUE(p.mOverlayRefreshPending.load());
  EXPECT_EQ(p.mControlRefreshMask.load(), 1u << vantrel::kMatchGain);
  EXPECT_TRUE(controls.empty());

  h.TickIdle();  // editor closed: the work waits
  EXPECT_TRUE(p.mReadoutRefreshPending.load());
  EXPECT_TRUE(controls.empty());

  p.mUIOpen = true;
  h.TickIdle();
  EXPECT_FALSE(p.mReadoutRefreshPending.load());
  EXPECT_FALSE(p.mOverlayRefreshPending.load());
  EXPECT_EQ(p.mControlRefreshMask.load(), 0u);
  EXPECT_EQ(controls, (std::vector<std::pair<int, double>>{{vantrel::kMatchGain, matched}}));

  // From the editor's own thread the controls are updated at once.
  controls.clear();
  h.Plugin().SendCommandFromUI(vantrel::kCmdSetMinGUIScale);
  EXPECT_EQ(controls, (std::vector<std::pair<int, double>>{{vantrel::kGUIScale, 0.5}}));
  EXPECT_EQ(p.mControlRefreshMask.load(), 0u);
  p.mUIOpen = false;
}

TEST(ParamHandler, TooltipsFollowTheParameterInTheEditor)
{
  Harness h(Format::kVST3);
  vantrel::Vantrel3& p = Plug(h);
  FakeEditor editor(p);
  bool enabled = true;
  int switches = 0;
  p.mEditorQueries.mTooltipsEnabled = [&] { return enabled; };
  p.mEditorQueries.mEnableTooltips = [&](bool on) {
    enabled = on;
    ++switches;
  };
  SetFromUI(h, vantrel::kTooltips, 0.0);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(p.mTooltips.load(), 0);
  SetFromUI(h, vantrel::kTooltips, 0.0);  // unchanged: no switch
  SetFromUI(h, vantrel::kTooltips, 1.0);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(switches, 2);
  // A preset restore (not the UI thread) leaves it to the overlay refresh of the idle handler.
  h.Plugin().GetParam(vantrel::kTooltips)->Set(0.0);
  p.mOverlayRefreshPending = false;
  p.OnParamChange(vantrel::kTooltips, iplug::kSourcePreset, -1);
  EXPECT_EQ(switches, 2);
  EXPECT_TRUE(p.mOverlayRefreshPending.load());
}
