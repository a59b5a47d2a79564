#pragma once
// Shared pieces of the state, preset and folder tests: an instance whose data folder is a
// fresh temporary folder, a record of its OnParamChange calls, and the preset document
// text written out by hand from the document layout.
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "plugin/StateChunk.h"
#include "plugin/Vantrel3.h"
#include "tests/os/TempDir.h"

namespace vantrel::test
{
// Records every OnParamChange call before handing it on.
class RecordingPlugin : public Vantrel3
{
public:
  void OnParamChange(int paramIdx, iplug::ParamSource source, int sampleOffset) override
  {
    mCalls.emplace_back(paramIdx, source);
    Vantrel3::OnParamChange(paramIdx, source, sampleOffset);
  }
  std::vector<std::pair<int, iplug::ParamSource>> mCalls;
};

// The 14 calls a restore makes: every index in order, source kSourcePreset.
inline std::vector<std::pair<int, iplug::ParamSource>> PresetResetCalls()
{
  std::vector<std::pair<int, iplug::ParamSource>> calls;
  for (int i = 0; i < kNumParams; ++i)
    calls.emplace_back(i, iplug::kSourcePreset);
  return calls;
}

// XDG_DATA_HOME points into a fresh temporary folder for the test's lifetime.
class DataHomeTest : public testing::Test
{
protected:
  DataHomeTest() : mDataHome("XDG_DATA_HOME", mTemp.Path().c_str()) {}
  std::string DataFolder() const { return mTemp.Path() + "/Vantrel3"; }
  std::string FormatFolder() const { return DataFolder() + "/VST3"; }
  std::unique_ptr<RecordingPlugin> NewPlugin() { return std::make_unique<RecordingPlugin>(); }

  TempDir mTemp;
  ScopedEnv mDataHome;
};

// The plain values in parameter index order, as "%f" prints them.
using ValueTexts = std::vector<std::pair<const char*, std::string>>;

inline ValueTexts DefaultValueTexts()
{
  return {
    {"GUI Scale", "1.000000"},      {"Toggle Tooltips", "1.000000"},
    {"Measurement Mode", "0.000000"}, {"Sync Off/On", "1.000000"},
    {"Mono Off/On", "0.000000"},    {"MatchMode relative/absolute", "0.000000"},
    {"Target Level", "-23.000000"}, {"TP Ceiling", "-1.000000"},
    {"Match Gain", "0.000000"},     {"Limiter off/on", "1.000000"},
    {"Bypass off/on", "0.000000"},  {"Reset Meter", "0.000000"},
    {"Gain Match", "0.000000"},     {"Online Update Check", "1.000000"},
  };
}

// The preset document as TinyXML prints it: four-space indent, "\n" after every line.
inline std::string DocumentText(const std::string& presetName, const ValueTexts& values,
                                const std::string& pluginName = "Vantrel3", const std::string& vendor = "Orvalis")
{
  std::string text = "<?xml version=\"1.0\" ?>\n<PresetXMLTree version=\"1\">\n";
  text += "    <PluginVendor>" + vendor + "</PluginVendor>\n";
  text += "    <PluginName>" + pluginName + "</PluginName>\n";
  text += "    <PluginVersion>v3.0.23</PluginVersion>\n";
  text += "    <Preset name=\"" + presetName + "\">\n        <Parameter>\n";
  for (const auto& [name, value] : values)
    text += std::string("            <Param name=\"") + name + "\" val=\"" + value + "\" />\n";
  text += "        </Parameter>\n    </Preset>\n</PresetXMLTree>\n";
  return text;
}

inline uint32_t WordAt(const iplug::IByteChunk& chunk, int pos)
{
  uint32_t v = 0;
  std::memcpy(&v, chunk.GetData() + pos, sizeof v);
  return v;
}

inline std::string TagAt(const iplug::IByteChunk& chunk, int pos)
{
  return std::string(reinterpret_cast<const char*>(chunk.GetData()) + pos, 4);
}

// The document text inside a chunk written at `start`.
inline std::string ChunkText(const iplug::IByteChunk& chunk, int start = 0)
{
  const uint32_t length = WordAt(chunk, start + statechunk::kTextLengthOffset);
  return std::string(reinterpret_cast<const char*>(chunk.GetData()) + start + statechunk::kTextOffset, length);
}

// A state chunk framing an arbitrary document text (as another writer might produce).
inline iplug::IByteChunk FrameText(const std::string& text)
{
  iplug::IByteChunk chunk;
  statechunk::Append(chunk, [&](iplug::IByteChunk& c) {
    c.PutStr(text);
    return true;
  });
  return chunk;
}

inline std::vector<double> ParamValues(const iplug::IPluginBase& plugin)
{
  std::vector<double> values;
  for (int i = 0; i < plugin.NParams(); ++i)
    values.push_back(plugin.GetParam(i)->Value());
  return values;
}

inline std::vector<double> DefaultValues()
{
  return {1.0, 1.0, 0.0, 1.0, 0.0, 0.0, -23.0, -1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
}
// Makes a comma-decimal locale current for LC_ALL, generating one into a temporary folder
// when the system has none. Restores the C locale at the end.
class ScopedCommaLocale
{
public:
  ScopedCommaLocale()
  {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
      if (std::setlocale(LC_ALL, name))
      {
        Check();
        return;
      }
    const std::string command = "localedef -i de_DE -f UTF-8 '" + mDir.Path() + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0)
    {
      mLocPath = std::make_unique<ScopedEnv>("LOCPATH", mDir.Path().c_str());
      if (std::setlocale(LC_ALL, "de_DE.UTF-8"))
        Check();
    }
  }
  ~ScopedCommaLocale() { std::setlocale(LC_ALL, "C"); }
  bool Active() const { return mActive; }

private:
  void Check()
  {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    mActive = std::string(buf) == "1,5";
  }
  TempDir mDir;
  std::unique_ptr<ScopedEnv> mLocPath;
  bool mActive = false;
};
} // namespace vantrel::test
