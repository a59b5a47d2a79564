// The DSP's hot functions come in builds for several instruction sets, chosen at run time: the
// baseline x86-64, AVX2, and eight-lane code for AVX-512. Each build this processor can run gives
// the same bytes as the baseline build on the same input; builds it cannot run are named as
// skipped.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/dsp/InstructionSetOutputs.h"
#include "tests/support/LaneBuilds.h"

namespace
{
// The baseline program's bytes (see InstructionSetOutputsMain.cpp).
std::vector<uint8_t> BaselineOutputs()
{
  std::vector<uint8_t> bytes;
  FILE* pipe = popen("'" VANTREL_BASELINE_OUTPUTS_PATH "'", "r");
  if (!pipe)
    return bytes;
  uint8_t buffer[65536];
  for (size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  return pclose(pipe) == 0 ? bytes : std::vector<uint8_t>{};
}

// Where two outputs first differ, for the failure message.
std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
  if (a.size() != b.size())
    return std::to_string(a.size()) + " bytes against " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i])
      return "first difference at byte " + std::to_string(i) + " of " + std::to_string(a.size());
  return "the same";
}

TEST(InstructionSets, EveryBuildThisProcessorRunsGivesTheBaselineBytes)
{
  const std::vector<uint8_t> baseline = BaselineOutputs();
  ASSERT_FALSE(baseline.empty()) << "the baseline program gave nothing: " VANTREL_BASELINE_OUTPUTS_PATH;

  __builtin_cpu_init();
  const bool avx2 = __builtin_cpu_supports("avx2") != 0;
  struct Build
  {
    const char* name;
    bool wide;
    bool runs;
  };
  const Build kBuilds[] = {
      {"four lanes, AVX2", false, avx2},
      {"eight lanes, AVX-512", true, vantrel::test::LaneBuilds().size() > 1},
  };
  for (const Build& build : kBuilds)
  {
    if (!build.runs)
    {
      std::printf("skipped: this processor cannot run the build in %s\n", build.name);
      continue;
    }
    vantrel::test::ScopedLaneBuild lanes(build.wide);
    const std::vector<uint8_t> bytes = vantrel::test::DspOutputs();
    EXPECT_TRUE(bytes == baseline) << build.name << ": " << FirstDifference(bytes, baseline);
  }
}
} // namespace
