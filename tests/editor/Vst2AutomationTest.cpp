// Host automation of the VST2 deliverable while its editor is open: the plug-in's VST2 profile
// behind the deliverable's dispatcher, driven in process through its effect record, with the
// editor drawn offscreen on this (the UI) thread. A VST2 host calls the record's set-parameter
// entry from its audio thread, so the editor's controls must follow on the UI thread, at the
// next idle tick, and never be written from the host's thread (ThreadSanitizer checks the
// concurrency case in CI).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/igraphics/IControl.h"
#include "platform/igraphics/IGraphics.h"
#include "platform/iplug/vst2/Vst2Abi.h"
#include "plugin/Factory.h"
#include "plugin/Params.h"
#include "plugin/wrappers/Vantrel3VST2.h"

namespace vantrel
{
inline namespace vst2
{
iplug::Config MakeConfig();  // the VST2 profile's configuration, as its entry point passes it
}
} // namespace vantrel

namespace
{
namespace ig = iplug::igraphics;

intptr_t HostCallback(::vst2::Effect*, int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
  if (opcode == ::vst2::kHostGetProductString && ptr)
  {
    std::strcpy(static_cast<char*>(ptr), "Ardour");
    return 1;
  }
  return 0;
}

// One instance as a VST2 host holds it: created, wrapped, opened (the idle timer runs from here
// on) and closed again at the end.
struct Vst2Instance
{
  Vst2Instance()
  {
    std::unique_ptr<iplug::IPlugVST2> owned(vantrel::vst2::CreatePluginInstance());
    plugin = owned.get();
    effect = (new vantrel::Vantrel3Vst2Wrapper(std::move(owned), vantrel::vst2::MakeConfig(), &HostCallback))
               ->GetEffect();
    Dispatch(::vst2::kEffOpen);
  }
  ~Vst2Instance() { Dispatch(::vst2::kEffClose); }
  Vst2Instance(const Vst2Instance&) = delete;
  Vst2Instance& operator=(const Vst2Instance&) = delete;

  intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr)
  {
    return effect->mDispatcher(effect, opcode, index, value, ptr, 0.f);
  }
  void SetParameter(int32_t index, float value) { effect->mSetParameter(effect, index, value); }

  iplug::IPlugVST2* plugin = nullptr;
  ::vst2::Effect* effect = nullptr;
};

// The editor, opened and closed on this thread the way the wrapper's effEditOpen and effEditClose
// do it, but drawn offscreen: the editor takes the idle ticks over from the timer thread first.
struct OffscreenEditor
{
  explicit OffscreenEditor(iplug::IPlugVST2& p)
    : plugin(p)
  {
    plugin.SetEditorDrivesIdle(true);
    plugin.TickIdle();  // waits for a timer tick that may be running
    graphics.reset(plugin.OpenEditor());
  }
  ~OffscreenEditor()
  {
    plugin.CloseEditor();
    graphics.reset();
    plugin.SetEditorDrivesIdle(false);
  }
  OffscreenEditor(const OffscreenEditor&) = delete;
  OffscreenEditor& operator=(const OffscreenEditor&) = delete;

  // The normalised values of the controls bound to parameter idx.
  std::vector<double> ControlValues(int idx) const
  {
    std::vector<double> values;
    for (int i = 0; i < graphics->NControls(); ++i)
      if (const ig::IControl* c = graphics->GetControl(i); c && c->GetParamIdx() == idx)
        values.push_back(c->GetValue());
    return values;
  }

  iplug::IPlugVST2& plugin;
  std::unique_ptr<ig::IGraphics> graphics;
};

// Runs f on a thread of its own standing in for the host's audio thread, and waits for it.
template <typename F>
void OnHostThread(F&& f)
{
  std::thread host(std::forward<F>(f));
  host.join();
}
} // namespace

// Each parameter set through the record from the host's thread: the call leaves the controls as
// they were, and the next idle tick on the UI thread shows the new value. The text entry of the
// dispatcher (effString2Parameter) takes the same way.
TEST(Vst2Automation, ControlsFollowAHostThreadChangeAtTheNextIdleTick)
{
  struct Case
  {
    const char* name;
    int param;
    float normalized;    // set through the record's set-parameter entry, or
    const char* text;    // through effString2Parameter when not null
  };
  const Case kCases[] = {
    {"target level box", vantrel::kTargetLevel, 0.25f, nullptr},
    {"ceiling box", vantrel::kCeiling, 0.9f, nullptr},
    {"match mode switch", vantrel::kMatchMode, 1.f, nullptr},
    {"match gain box as text", vantrel::kMatchGain, 0.f, "12.5"},
  };
  Vst2Instance vst2;
  iplug::IPlugVST2& plugin = *vst2.plugin;
  OffscreenEditor editor(plugin);
  ASSERT_TRUE(editor.graphics);
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    const std::vector<double> before = editor.ControlValues(c.param);
    ASSERT_FALSE(before.empty());
    const double old = plugin.GetParam(c.param)->GetNormalized();
    OnHostThread([&] {
      if (c.text)
      {
        char text[32] = {};
        std::strncpy(text, c.text, sizeof(text) - 1);
        EXPECT_EQ(vst2.Dispatch(::vst2::kEffString2Parameter, c.param, 0, text), 1);
      }
      else
      {
        vst2.SetParameter(c.param, c.normalized);
      }
    });
    const double now = plugin.GetParam(c.param)->GetNormalized();
    ASSERT_NE(now, old) << "the case must change the parameter";
    EXPECT_FLOAT_EQ(vst2.effect->mGetParameter(vst2.effect, c.param), static_cast<float>(now));
    EXPECT_EQ(editor.ControlValues(c.param), before) << "changed on the host's thread";

    plugin.TickIdle();
    for (double v : editor.ControlValues(c.param))
      EXPECT_NEAR(v, now, 1e-9);
  }
}

// A host's audio thread automates parameters without pause while the UI thread opens the editor,
// idles it and closes it again, over and over. Nothing of the editor is touched from the host's
// thread; after the last change an open editor shows the values the parameters hold.
TEST(Vst2Automation, ConcurrencySetParameterWhileTheEditorOpensIdlesAndCloses)
{
  constexpr int kOpenings = 3;
  constexpr int kTicksPerOpening = 4;
  const int kAutomated[] = {vantrel::kTargetLevel, vantrel::kCeiling, vantrel::kMatchGain, vantrel::kMatchMode};
  Vst2Instance vst2;
  iplug::IPlugVST2& plugin = *vst2.plugin;

  std::atomic<bool> stop{false};
  std::atomic<int> sets{0};
  std::thread audio([&] {
    for (unsigned n = 0; !stop.load(); ++n)
    {
      for (int param : kAutomated)
        vst2.SetParameter(param, static_cast<float>((n + static_cast<unsigned>(param)) % 100u) / 100.f);
      sets.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(100));  // about one block per pass
    }
  });

  for (int i = 0; i < kOpenings; ++i)
  {
    OffscreenEditor editor(plugin);
    ASSERT_TRUE(editor.graphics);
    for (int t = 0; t < kTicksPerOpening; ++t)
    {
      plugin.TickIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  while (sets.load() < 100)  // the host's thread has really run alongside
    std::this_thread::yield();
  stop = true;
  audio.join();

  OffscreenEditor editor(plugin);
  ASSERT_TRUE(editor.graphics);
  plugin.TickIdle();
  for (int param : kAutomated)
    for (double v : editor.ControlValues(param))
      EXPECT_NEAR(v, plugin.GetParam(param)->GetNormalized(), 1e-9) << "parameter " << param;
}
