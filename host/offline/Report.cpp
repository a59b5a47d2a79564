/*
 * Turns the host's Results into its report. CollectReadouts fills the plug-in side of Results from
 * the plug-in's parameters and meter readings after rendering. PrintJson or PrintText then writes
 * everything, including the whole-file figures it reads from Results as given. A value that may be
 * missing travels with the reason it is missing: the JSON writes it as null, and the text writes
 * the reason.
 */
#include "host/offline/Report.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "host/offline/ReadoutText.h"
#include "dsp/Levels.h"
#include "plugin/Params.h"

namespace vantrel::offline
{
namespace
{
// Significant digits for %g, so -23.0 prints as "-23" and 1.0/3 as "0.3333333333".
constexpr int kJsonDigits = 10;

std::string JsonString(const std::string& s)
{
  std::string out = "\"";
  for (unsigned char ch : s)
  {
    // The comma operator appends both characters in one statement.
    if (ch == '"' || ch == '\\')
      out += static_cast<char>('\\'), out += static_cast<char>(ch);
    else if (ch < 0x20)
    {
      char esc[8] = {};
      std::snprintf(esc, sizeof esc, "\\u%04x", ch);
      out += esc;
    }
    else
      out += static_cast<char>(ch);
  }
  return out + "\"";
}

// An empty value, NaN or infinity becomes null, since JSON has no literal for a non-finite number.
std::string JsonNumber(std::optional<double> v)
{
  if (!v || !std::isfinite(*v))
    return "null";
  char text[64] = {};
  std::snprintf(text, sizeof text, "%.*g", kJsonDigits, *v);
  return text;
}

// With no finite value it gives the stated reason, or "no data" when the reason is empty.
// Otherwise it gives two decimals and the unit: -23.456 with "LUFS" gives "-23.46 LUFS".
std::string TextNumber(const Reading& v, const char* unit)
{
  if (!v.mValue || !std::isfinite(*v.mValue))
    return v.mWhyNot.empty() ? "no data" : v.mWhyNot;
  char text[64] = {};
  std::snprintf(text, sizeof text, "%.2f %s", *v.mValue, unit);
  return text;
}


// The clamp note appears only when the flag and the wanted gain are both set. For example, 12 with
// a wanted 15.3 gives "12.00 LU (clamped: Gain Match asked for +15.3 LU)".
std::string MatchGainText(const Results& r)
{
  char text[128] = {};
  if (r.mMatchGainClamped && r.mWantedMatchGain)
    std::snprintf(text, sizeof text, "%.2f LU (clamped: Gain Match asked for %+.1f LU)", r.mMatchGain,
                  *r.mWantedMatchGain);
  else
    std::snprintf(text, sizeof text, "%.2f LU", r.mMatchGain);
  return text;
}
} // namespace

// Copies the figure into a Reading so that file figures and read-outs share one format.
std::string FigureText(const FileFigure& f, const char* unit)
{
  return TextNumber(Reading{f.mValue, f.mWhyNot}, unit);
}

// The parameter pointers from GetParam are dereferenced unchecked, so each index used here must
// exist on the plug-in.
void CollectReadouts(const iplug::IPlugCore& plugin, const PluginAccess& access, int latency, Results& res)
{
  const Readings r = access.ReadMeters();
  const iplug::IParam& mode = *plugin.GetParam(kMeasureMode);
  res.mMode = mode.GetDisplay();
  res.mSourceText = SourceReadoutText(mode.Int(), r, plugin.GetParam(kTargetLevel)->Value());
  res.mTruePeakText = TruePeakReadoutText(r);
  // The plug-in feeds only the meter of its measurement mode; the others keep their reset state.
  // A fed meter has a value once it has data above silence.
  const std::string notFed = "not measured: mode " + res.mMode;
  // The checks run in order: an unfed meter reports the mode, then a meter lacking data or not
  // above kSilenceDb reports "no data". Writing !(value > kSilenceDb) also sends NaN to "no data".
  auto reading = [&](bool fed, bool hasData, double value) {
    if (!fed)
      return Reading{std::nullopt, notFed};
    if (!hasData || !(value > kSilenceDb))
      return Reading{std::nullopt, "no data"};
    return Reading{value, {}};
  };
  const int m = mode.Int();
  // The two EBU modes feed both EBU readings, and the two RMS modes feed both RMS readings.
  const bool ebuFed = m == kMeasureEBUIL || m == kMeasureEBUSLMax;
  const bool rmsFed = m == kMeasureRMSIL || m == kMeasureRMSSLMax;
  res.mEBUIntegrated = reading(ebuFed, r.mEBUHasData, r.mEBUIntegratedLufs);
  res.mEBUShortTermMax = reading(ebuFed, r.mEBUShortTermHasBlock, r.mEBUShortTermMaxLufs);
  // RMS has no data flag, so only the silence threshold decides whether it has a value.
  res.mRMSIntegrated = reading(rmsFed, true, r.mRMSIntegratedDb);
  res.mRMSShortTermMax = reading(rmsFed, true, r.mRMSShortTermMaxDb);
  res.mDialog = reading(m == kMeasureDialog, r.mDialogHasData, r.mDialogLufs);
  // The true-peak detector is part of the limiter.
  if (plugin.GetParam(kLimiter)->Bool())
    res.mTruePeak = reading(true, true, TruePeakDbtp(r));
  else
    res.mTruePeak = Reading{std::nullopt, "not measured: limiter off"};
  res.mMatchGain = plugin.GetParam(kMatchGain)->Value();
  res.mLatency = latency;
}

// Writes one object on one line, with keys in a fixed order. sep starts empty, so only the first
// field has no leading comma.
void PrintJson(std::ostream& out, const Results& r)
{
  out << "{";
  const char* sep = "";
  auto field = [&](const std::string& key, const std::string& value) {
    out << sep << JsonString(key) << ": " << value;
    sep = ", ";
  };
  // Gives each file the same eight keys under the "input_" or "output_" prefix.
  for (const auto& [prefix, file] : {std::pair<const char*, const FileLoudness*>{"input_", &r.mInput},
                                     std::pair<const char*, const FileLoudness*>{"output_", &r.mOutput}})
  {
    const std::string p = prefix;
    field(p + "integrated", JsonNumber(file->mIntegrated.mValue));
    field(p + "loudness_range", JsonNumber(file->mLoudnessRange.mValue));
    field(p + "short_term_max", JsonNumber(file->mShortTermMax.mValue));
    field(p + "true_peak", JsonNumber(file->mTruePeak.mValue));
    field(p + "sample_peak", JsonNumber(file->mSamplePeak.mValue));
    field(p + "rms_integrated", JsonNumber(file->mRMSIntegrated.mValue));
    field(p + "rms_short_term_max", JsonNumber(file->mRMSShortTermMax.mValue));
    field(p + "dialog", JsonNumber(file->mDialog.mValue));
  }
  field("gain_match", r.mGainMatch ? "true" : "false");
  field("gain_matched", r.mGainMatched ? "true" : "false");
  field("match_gain", JsonNumber(r.mMatchGain));
  field("match_gain_clamped", r.mMatchGainClamped ? "true" : "false");
  field("wanted_match_gain", JsonNumber(r.mWantedMatchGain));
  field("limiter_took", JsonNumber(r.mLimiterTook));
  field("encoding_took", JsonNumber(r.mEncodingTook));
  field("target_missed_by", JsonNumber(r.mTargetMissedBy));
  field("over_ceiling", JsonNumber(r.mOverCeiling));
  std::string notes = "[";
  for (const std::string& note : r.mMatchNotes)
    notes += (notes.size() > 1 ? ", " : "") + JsonString(note);
  field("gain_match_notes", notes + "]");
  field("latency", std::to_string(r.mLatency));
  // Without an output file there is no count, and the value is null rather than 0.
  field("clipped_samples", r.mClippedSamples ? std::to_string(*r.mClippedSamples) : std::string("null"));
  field("plugin_mode", JsonString(r.mMode));
  field("plugin_source_text", JsonString(r.mSourceText));
  field("plugin_true_peak_text", JsonString(r.mTruePeakText));
  field("plugin_ebu_integrated", JsonNumber(r.mEBUIntegrated.mValue));
  field("plugin_ebu_short_term_max", JsonNumber(r.mEBUShortTermMax.mValue));
  field("plugin_rms_integrated", JsonNumber(r.mRMSIntegrated.mValue));
  field("plugin_rms_short_term_max", JsonNumber(r.mRMSShortTermMax.mValue));
  field("plugin_dialog", JsonNumber(r.mDialog.mValue));
  field("plugin_true_peak", JsonNumber(r.mTruePeak.mValue));
  out << "}\n";
}

// Pads labels to 26 columns and first values to 34, so the input and output columns line up under
// the header row. snprintf cuts any line past 159 characters.
void PrintText(std::ostream& out, const Results& r)
{
  auto line = [&](const char* label, const std::string& value, const std::string& second = {}) {
    char text[160] = {};
    if (second.empty())
      std::snprintf(text, sizeof text, "  %-26s%s", label, value.c_str());
    else
      std::snprintf(text, sizeof text, "  %-26s%-34s%s", label, value.c_str(), second.c_str());
    out << text << "\n";
  };
  auto figures = [&](const char* label, FileFigure FileLoudness::*figure, const char* unit) {
    line(label, FigureText(r.mInput.*figure, unit), FigureText(r.mOutput.*figure, unit));
  };
  out << "Whole file (BS.1770-4 / EBU R128, every sample)\n";
  line("", "input", "output");
  figures("Integrated loudness", &FileLoudness::mIntegrated, "LUFS");
  figures("Loudness range", &FileLoudness::mLoudnessRange, "LU");
  figures("Short-term max", &FileLoudness::mShortTermMax, "LUFS");
  figures("True peak", &FileLoudness::mTruePeak, "dBTP");
  figures("Sample peak", &FileLoudness::mSamplePeak, "dBFS");
  figures("RMS integrated", &FileLoudness::mRMSIntegrated, "dB");
  figures("RMS short-term max", &FileLoudness::mRMSShortTermMax, "dB");
  // The Dialog row appears only when the file meters measured dialogue, and the clipped count only
  // when one exists.
  if (r.mDialogMeasured)
    figures("Dialog", &FileLoudness::mDialog, "LUFS");
  if (r.mClippedSamples)
    line("Clipped samples", "", std::to_string(*r.mClippedSamples));
  out << "Plug-in read-outs (its real-time meters, as its editor shows them)\n";
  line("Measurement Mode", r.mMode);
  line("Source read-out", "\"" + r.mSourceText + "\"");
  line("True-peak read-out", "\"" + r.mTruePeakText + "\"");
  line("EBU integrated", TextNumber(r.mEBUIntegrated, "LUFS"));
  line("EBU short-term max", TextNumber(r.mEBUShortTermMax, "LUFS"));
  line("RMS integrated", TextNumber(r.mRMSIntegrated, "dB"));
  line("RMS short-term max", TextNumber(r.mRMSShortTermMax, "dB"));
  line("Dialog", TextNumber(r.mDialog, "LUFS"));
  line("Output true peak max", TextNumber(r.mTruePeak, "dBTP"));
  line("Match Gain", MatchGainText(r));
  line("Latency", std::to_string(r.mLatency) + " samples");
}
} // namespace vantrel::offline
