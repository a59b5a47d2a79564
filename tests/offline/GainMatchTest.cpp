// --gain-match's verdict on a written file: each cause that moved the file off its target is
// named with its share, in the mode's unit, and the part of a miss none of them explains is said.
#include "host/offline/GainMatch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plugin/Params.h"

namespace vantrel::offline
{
namespace
{

// A file whose figure of the mode is value, or has none for the reason given.
FileLoudness Figures(int mode, std::optional<double> value, const char* whyNot = "")
{
  // Only the field of the given mode is filled: kMeasureRMSIL fills mRMSIntegrated, kMeasureDialog
  // fills mDialog, and any other mode, such as kMeasureEBUIL, fills mIntegrated.
  FileLoudness f;
  // The reason is kept only when there is no value: (nullopt, "x") gives no figure with reason
  // "x", while (-23.0, "x") gives -23.0 with an empty reason.
  const FileFigure figure{value, value ? std::string() : std::string(whyNot)};
  switch (mode)
  {
    case kMeasureRMSIL: f.mRMSIntegrated = figure; break;
    case kMeasureDialog: f.mDialog = figure; break;
    default: f.mIntegrated = figure; break;
  }
  return f;
}

TEST(GainMatch, TheNotesNameEveryCauseOfAMissInTheModesUnit)
{
  // Passed only for the written figure, and Figures drops it unless that figure is absent.
  constexpr const char* kVorbisIntoPipe = "not measured: Vorbis into the standard output";
  struct Case
  {
    const char* what;
    int mode;
    double target;
    bool limiter;
    double input;                  // the input's figure
    double gain;                   // "Match Gain" used
    std::optional<double> afterGain;  // the input's figure after that gain alone
    std::optional<double> rendered;
    std::optional<double> written;  // none: not measured (lossy into the standard output)
    const char* encoding;
    std::vector<const char*> said;     // in the notes, in this order
    std::vector<const char*> notSaid;  // in none of them
    std::optional<double> unexplained;
    bool absolute = false;
    double prior = 0.0;
    std::optional<double> wanted = std::nullopt;  // the gain asked for, when clamped
  };
  // Two worked cases. In "blocks leaving the gate", the gain takes the input to -67.33 against a
  // target of -69.9, which is 2.57 LU up. Vorbis then takes 0.26 LU, from -67.33 rendered to
  // -67.59 written, so the miss of 2.31 LU is fully explained. In "the encoding and a rest",
  // nothing named moves the figure from -23.0 after the gain to -23.4 rendered, since the limiter
  // is off, so that -0.4 is unexplained.
  const Case kCases[] = {
    {"on target", kMeasureEBUIL, -23.0, true, -30.0, 7.0, -23.0, -23.0, -23.0, "", {}, {"the"}, std::nullopt},
    // Two loudness levels, the quieter one under the gate after the gain, into Vorbis.
    {"blocks leaving the gate, then the encoding", kMeasureEBUIL, -69.9, false, -20.0, -49.9, -67.33, -67.33, -67.59,
     "Vorbis",
     {"after the gain of -49.90 LU, blocks of the input fall under the -70 LUFS absolute gate",
      "that moved it 2.57 LU up", "the Vorbis encoding took 0.26 LU",
      "in all the file misses the target by 2.31 LU: the file measures -67.59 LUFS (integrated loudness; target -69.9 "
      "LUFS)"},
     {"none of the reasons", "limiter"}, std::nullopt},
    {"blocks rising above the gate", kMeasureEBUIL, -60.0, false, -68.0, 8.0, -61.0, -61.0, -61.0, "",
     {"blocks of the input rise above the -70 LUFS absolute gate", "that moved it 1.00 LU down",
      "in all the file misses the target by 1.00 LU"},
     {"none of the reasons"}, std::nullopt},
    {"the encoding and a rest nothing names", kMeasureDialog, -23.0, false, -30.0, 7.0, -23.0, -23.4, -23.7, "Vorbis",
     {"the Vorbis encoding took 0.30 LU",
      "in all the file misses the target by 0.70 LU, 0.40 LU of it for none of the reasons above: the file measures "
      "-23.70 LUFS (dialogue loudness"},
     {"gate", "limiter"}, -0.4},
    {"the limiter and the encoding in an RMS mode", kMeasureRMSIL, -10.0, true, -20.0, 10.0, -10.0, -10.3, -10.5,
     "Vorbis",
     {"the limiter took 0.30 dB", "the Vorbis encoding took 0.20 dB",
      "in all the file misses the target by 0.50 dB: the file measures -10.50 dB (RMS integrated level; target -10.0 "
      "dB)"},
     {" LU"}, std::nullopt},
    {"an encoding that adds", kMeasureEBUIL, -12.0, false, -20.0, 8.0, -12.0, -12.0, -11.8, "mu-Law",
     {"the mu-Law encoding added 0.20 LU", "in all the file misses the target by 0.20 LU"}, {}, std::nullopt},
    {"lossy into the standard output", kMeasureEBUIL, -10.0, true, -20.0, 10.0, -10.0, -10.2, std::nullopt, "Vorbis",
     {"the limiter took 0.20 LU", "the file's integrated loudness cannot be measured (not measured: Vorbis into the "
      "standard output)",
      "before the Vorbis encoding the audio measures -10.20 LUFS"},
     {"the file measures", "misses the target"}, std::nullopt},
    {"absolute mode after a Match Gain already set", kMeasureEBUIL, -20.0, false, -20.0, -3.0, -23.0, -23.0, -23.0, "",
     {"absolute match mode measured the input after the \"Match Gain\" of +3.00 LU already set",
      "so the target is missed by 3.00 LU", "in all the file misses the target by 3.00 LU"},
     {"none of the reasons"}, std::nullopt, true, 3.0},
    {"a gain clamped by its range", kMeasureEBUIL, -23.0, false, -100.0, 60.0, -40.0, -40.0, -40.0, "",
     {"Gain Match asked for +77.0 LU; \"Match Gain\" stops at +60 LU, so the target is missed by 17.0 LU",
      "in all the file misses the target by 17.00 LU"},
     {"none of the reasons"}, std::nullopt, false, 0.0, 77.0},
    {"a miss with no cause named", kMeasureEBUIL, -23.0, false, -30.0, 7.0, -23.0, -23.3, -23.3, "",
     {"the file misses the target by 0.30 LU: the file measures -23.30 LUFS"}, {"in all"}, std::nullopt},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.what);
    const FileLoudness input = Figures(c.mode, c.input);
    const FileLoudness rendered = Figures(c.mode, c.rendered);
    // Only the written figure can be absent with a reason; input and rendered carry none.
    const FileLoudness written = Figures(c.mode, c.written, kVorbisIntoPipe);
    MatchFacts facts;
    facts.mMeasureMode = c.mode;
    facts.mTarget = c.target;
    // The same ceiling in every case.
    facts.mCeiling = -1.0;
    facts.mLimiter = c.limiter;
    facts.mAbsolute = c.absolute;
    facts.mPriorMatchGain = c.prior;
    facts.mMatchGain = c.gain;
    facts.mWantedMatchGain = c.wanted;
    facts.mAfterGain = c.afterGain;
    // Pointers to locals of this iteration, alive for the JudgeMatch call below.
    facts.mInput = &input;
    facts.mRendered = &rendered;
    facts.mWritten = &written;
    facts.mEncoding = c.encoding;
    const MatchVerdict v = JudgeMatch(facts);
    std::string all;
    // The notes are joined with newlines so that one ordered search can run across all of them.
    for (const std::string& note : v.mNotes)
      all += note + "\n";
    size_t at = 0;
    for (const char* part : c.said)
    {
      // Each part is searched for from where the previous one started, so the parts must appear in
      // the listed order. ASSERT stops at the first missing part instead of searching on from
      // npos.
      at = all.find(part, at);
      ASSERT_NE(at, std::string::npos) << part << "\nin:\n" << all;
    }
    // Forbidden parts are looked for in the whole text, regardless of order; "on target" lists
    // "the", so that case must give no note holding that word.
    for (const char* part : c.notSaid)
      EXPECT_EQ(all.find(part), std::string::npos) << part << "\nin:\n" << all;
    // Whether something is unexplained is compared first; the amounts are compared only when both
    // have one.
    EXPECT_EQ(v.mUnexplained.has_value(), c.unexplained.has_value());
    if (v.mUnexplained && c.unexplained)
    {
      EXPECT_NEAR(*v.mUnexplained, *c.unexplained, 1e-9);
    }
    // The miss is checked only when the file was measured, as written minus target: -67.59 -
    // (-69.9) = 2.31, or -23.7 - (-23.0) = -0.70.
    if (c.written)
    {
      EXPECT_NEAR(*v.mMissedBy, *c.written - c.target, 1e-9);
    }
  }
}
} // namespace
} // namespace vantrel::offline
