#pragma once
// The builds in vector lanes that the DSP code chooses between at run time: four lanes on every
// processor, eight where AVX-512 runs. Tests of bit-identity run each build this processor has.
#include <vector>

#include <gtest/gtest.h>

#include "dsp/LaneMath.h"

namespace vantrel::test
{
// false: the four-lane build; true: the eight-lane build (only where supported).
inline std::vector<bool> LaneBuilds()
{
  if (kAvx512LanesSupported)
    return {false, true};
  return {false};
}

// Runs the chosen build until the end of the scope.
class ScopedLaneBuild
{
public:
  explicit ScopedLaneBuild(bool wide) : mBefore(gAvx512Lanes) { gAvx512Lanes = wide; }
  ~ScopedLaneBuild() { gAvx512Lanes = mBefore; }
  ScopedLaneBuild(const ScopedLaneBuild&) = delete;
  ScopedLaneBuild& operator=(const ScopedLaneBuild&) = delete;

private:
  bool mBefore;
};

// Runs check() in every build this processor has, each named in the failures it reports; stops
// at the first fatal failure.
template <class Check>
void InEveryLaneBuild(Check check)
{
  for (bool wide : LaneBuilds())
  {
    SCOPED_TRACE(wide ? "eight-lane build" : "four-lane build");
    ScopedLaneBuild build(wide);
    check();
    if (testing::Test::HasFatalFailure())
      return;
  }
}
} // namespace vantrel::test
