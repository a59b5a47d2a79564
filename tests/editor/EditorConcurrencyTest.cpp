// An editor opened and closed on this (the UI) thread while the framework's idle timer runs on
// its own thread and audio is processed on a third: the editor takes the idle ticks over the way
// the format wrappers do, so the timer thread never touches the open editor (ThreadSanitizer
// checks that in CI).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/editor/EditorTestSupport.h"

using edtest::PluginOf;
using vantrel::host::Format;
using vantrel::host::Harness;

TEST(EditorConcurrency, TimerThreadLeavesTheOpenEditorAlone)
{
  constexpr int kOpenings = 20;
  constexpr int kTicksPerOpening = 5;
  constexpr int kBlock = 480;  // 10 ms at 48 kHz: the meter flag rises every 10 blocks
  Harness h(Format::kVST3);
  h.Setup(48000.0, kBlock);
  h.Connect("REAPER");
  vantrel::Vantrel3& p = PluginOf(h);
  p.StartIdleTimer();

  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<double> in(kBlock, 0.25), outL(kBlock), outR(kBlock);
    double* ins[] = {in.data(), in.data()};
    double* outs[] = {outL.data(), outR.data()};
    while (!stop.load())
      h.ProcessBlock(ins, 2, outs, 2, kBlock);
  });

  for (int i = 0; i < kOpenings; ++i)
  {
    p.SetEditorDrivesIdle(true);
    p.TickIdle();  // waits for a timer tick that may be running
    {
      edtest::OpenedEditor e(p);
      ASSERT_TRUE(e.graphics);
      for (int t = 0; t < kTicksPerOpening; ++t)
      {
        p.TickIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    p.SetEditorDrivesIdle(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));  // the timer ticks meanwhile
  }
  stop = true;
  audio.join();
  p.StopIdleTimer();
  EXPECT_FALSE(p.mUIOpen.load());
}
