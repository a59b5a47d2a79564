#include "host/offline/Report.h"

#include <cmath>
#include <cstdio>

#include "host/offline/ReadoutText.h"
#include "dsp/Levels.h"
#include "plugin/Params.h"

namespace vantrel::offline
{
namespace
{
constexpr int kJsonDigits = 10;

std::string JsonString(const std::string& s)
{
  std::string out = "\"";
  for (unsigned char ch : s)
  {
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

std::string JsonNumber(std::optional<double> v)
{
  if (!v || !std::isfinite(*v))
    return "null";
  char text[64] = {};
  std::snprintf(text, sizeof text, "%.*g", kJsonDigits, *v);
  return text;
}

std::string TextNumber(const Reading& v, const char* unit)
{
  if (!v.mValue || !std::isfinite(*v.mValue))
    return v.mWhyNot.empty() ? "no data" : v.mWhyNot;
  char text[64] = {};
  std::snprintf(text, sizeof text, "%.2f %s", *v.mValue, unit);
  return text;
}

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

std::optional<double> WantedMatchGain(const iplug::IPlugCore& plugin, const Readings& r)
{
  double measured = kSilenceDb;
  bool valid = false;
  switch (plugin.GetParam(kMeasureMode)->Int())
  {
    case kMeasureEBUIL:
      measured = RoundToTenth(r.mEBUIntegratedLufs);
      valid = r.mEBUHasData && measured > kAbsoluteGateLufs;
      break;
    case kMeasureEBUSLMax:
      measured = r.mEBUShortTermMaxLufs;
      valid = r.mEBUShortTermHasBlock && measured > kSilenceDb;
      break;
    case kMeasureRMSIL:
      measured = r.mRMSIntegratedDb;
      valid = measured > kSilenceDb;
      break;
    case kMeasureRMSSLMax:
      measured = r.mRMSShortTermMaxDb;
      valid = measured > kSilenceDb;
      break;
    case kMeasureDialog:
      measured = r.mDialogLufs;
      valid = r.mDialogHasData && measured > kAbsoluteGateLufs;
      break;
    default: break;
  }
  if (!valid)
    return std::nullopt;
  // Relative mode adds the correction to the current gain; absolute mode replaces it.
  const bool relative = plugin.GetParam(kMatchMode)->Int() == 0;
  const double current = relative ? plugin.GetParam(kMatchGain)->Value() : 0.0;
  return plugin.GetParam(kTargetLevel)->Value() - (measured - current);
}

Results CollectResults(const iplug::IPlugCore& plugin, const PluginAccess& access, int latency)
{
  const Readings r = access.ReadMeters();
  const iplug::IParam& mode = *plugin.GetParam(kMeasureMode);
  Results res;
  res.mMode = mode.GetDisplay();
  res.mSourceText = SourceReadoutText(mode.Int(), r, plugin.GetParam(kTargetLevel)->Value());
  res.mTruePeakText = TruePeakReadoutText(r);
  // The plug-in feeds only the meter of its measurement mode; the others keep their reset state.
  // A fed meter has a value once it has data above silence.
  const std::string notFed = "not measured: mode " + res.mMode;
  auto reading = [&](bool fed, bool hasData, double value) {
    if (!fed)
      return Reading{std::nullopt, notFed};
    if (!hasData || !(value > kSilenceDb))
      return Reading{std::nullopt, "no data"};
    return Reading{value, {}};
  };
  const int m = mode.Int();
  const bool ebuFed = m == kMeasureEBUIL || m == kMeasureEBUSLMax;
  const bool rmsFed = m == kMeasureRMSIL || m == kMeasureRMSSLMax;
  res.mEBUIntegrated = reading(ebuFed, r.mEBUHasData, r.mEBUIntegratedLufs);
  res.mEBUShortTermMax = reading(ebuFed, r.mEBUShortTermHasBlock, r.mEBUShortTermMaxLufs);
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
  return res;
}

void PrintJson(std::ostream& out, const Results& r)
{
  out << "{\"mode\": " << JsonString(r.mMode) << ", \"source_text\": " << JsonString(r.mSourceText)
      << ", \"true_peak_text\": " << JsonString(r.mTruePeakText)
      << ", \"ebu_integrated\": " << JsonNumber(r.mEBUIntegrated.mValue)
      << ", \"ebu_short_term_max\": " << JsonNumber(r.mEBUShortTermMax.mValue)
      << ", \"rms_integrated\": " << JsonNumber(r.mRMSIntegrated.mValue)
      << ", \"rms_short_term_max\": " << JsonNumber(r.mRMSShortTermMax.mValue)
      << ", \"dialog\": " << JsonNumber(r.mDialog.mValue) << ", \"true_peak\": " << JsonNumber(r.mTruePeak.mValue)
      << ", \"match_gain\": " << JsonNumber(r.mMatchGain)
      << ", \"match_gain_clamped\": " << (r.mMatchGainClamped ? "true" : "false") << ", \"latency\": " << r.mLatency
      << ", \"output_sample_peak\": " << JsonNumber(r.mOutputSamplePeak) << ", \"clipped_samples\": "
      << (r.mClippedSamples ? std::to_string(*r.mClippedSamples) : std::string("null")) << "}\n";
}

void PrintText(std::ostream& out, const Results& r)
{
  auto line = [&](const char* label, const std::string& value) {
    char head[32] = {};
    std::snprintf(head, sizeof head, "%-24s", label);
    out << head << value << "\n";
  };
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
  line("Output sample peak", TextNumber(Reading{r.mOutputSamplePeak, "silent"}, "dBFS"));
  if (r.mClippedSamples)
    line("Clipped samples", std::to_string(*r.mClippedSamples));
}
} // namespace vantrel::offline
