// The editor reads the RMS and dialogue read-outs on the UI thread while the audio
// thread measures; these run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "dsp/DialogLoudnessMeter.h"
#include "dsp/RMSMeter.h"
#include "tests/dsp/SpeechTestSignals.h"

TEST(SpeechMetersConcurrency, ReadOutsCanBeReadWhileTheAudioThreadMeasures)
{
  constexpr int kRate = 48000;
  RMSMeter rms;
  rms.Init(100.0, 600.0, kRate);
  rms.SetWindowMs(600.0);
  auto dialog = std::make_unique<DialogLoudnessMeter>();
  dialog->Init(kRate, 3000.0);
  const std::vector<float> programme = speechtest::WhiteNoise(0.3, kRate * 3, 12);

  std::atomic<bool> done{false};
  std::thread audio([&] {
    for (float v : programme)
    {
      rms.Process(v, -v);
      dialog->Process(v, v);
    }
    done.store(true);
  });
  double lowest = 0.0;
  long reads = 0;
  while (!done.load())
  {
    lowest = std::min({lowest, rms.GetIntegrated(), rms.GetShortTermMax()});
    if (dialog->mGate.HasData())
      lowest = std::min(lowest, dialog->GetDialogLoudness());
    ++reads;
  }
  audio.join();
  EXPECT_GT(reads, 0);
  EXPECT_GE(lowest, -144.0);
  // Two channels of uniform noise of peak 0.3: 2 x 0.3^2 / 3 = 0.06, 10 log10(0.06) = -12.2 dB.
  EXPECT_NEAR(rms.GetIntegrated(), -12.2, 0.15);
}
