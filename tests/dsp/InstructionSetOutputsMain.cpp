// Writes DspOutputs to the standard output: built over the DSP for the baseline x86-64 alone, for
// InstructionSetsTest to compare with the builds it chooses at run time.
#include <cstdio>

#include "tests/dsp/InstructionSetOutputs.h"

int main()
{
  const std::vector<uint8_t> bytes = vantrel::test::DspOutputs();
  return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() ? 0 : 1;
}
