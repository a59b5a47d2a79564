// The VST3 deliverable's editor view, loaded from the bundle by our own minimal host: a view for
// "X11EmbedWindowID" embedded in an X11 window of the host, driven by the frame's run loop. The
// window part needs an X display (CI runs it on a virtual X server); without one, no view is offered.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/editor/HostWindow.h"
#include "tests/editor/NoDisplay.h"
#include "tests/vst3/TestHost.h"

namespace
{
using hostabi::Result;
using hostabi::UnknownV;

// Interface ids the test uses: queryInterface with kPlugView must hand back the view's own
// pointer, and the frame answers only kRunLoop.
constexpr hostabi::Iid kPlugView = hostabi::MakeIid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
constexpr hostabi::Iid kPlugFrame = hostabi::MakeIid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
constexpr hostabi::Iid kRunLoop = hostabi::MakeIid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
// The one platform type the view accepts: attached with "HWND" fails, even once a frame is set.
constexpr const char* kX11Type = "X11EmbedWindowID";
// The editor's size at a GUI scale of 1; the reload test expects the width times the scale
// instead.
constexpr int kEditorWidth = 624;
constexpr int kEditorHeight = 500;

// Each field is read by position, so the order left, top, right, bottom must match what getSize
// and checkSizeConstraint write; the tests only ever use right - left and bottom - top.
struct ViewRect
{
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The view's function table, read through the view's first pointer by hostabi::Vt; each member is
// found by its position, so reordering the fields would call the wrong function.
struct PlugViewV
{
  UnknownV u;
  Result (*isPlatformTypeSupported)(void*, const char*);
  Result (*attached)(void*, void*, const char*);
  Result (*removed)(void*);
  Result (*onWheel)(void*, float);
  Result (*onKeyDown)(void*, char16_t, int16_t, int16_t);
  Result (*onKeyUp)(void*, char16_t, int16_t, int16_t);
  Result (*getSize)(void*, ViewRect*);
  Result (*onSize)(void*, ViewRect*);
  Result (*onFocus)(void*, uint8_t);
  Result (*setFrame)(void*, void*);
  Result (*canResize)(void*);
  Result (*checkSizeConstraint)(void*, ViewRect*);
};
// The object the view hands to registerTimer; the test calls onTimer itself in place of a host
// loop firing it.
struct TimerHandlerV
{
  UnknownV u;
  void (*onTimer)(void*);
};
// The object the view hands to registerEventHandler; onFDIsSet takes the descriptor it was
// registered with.
struct EventHandlerV
{
  UnknownV u;
  void (*onFDIsSet)(void*, int);
};

// The host's run loop: records what the view registers; the test fires the timers.
struct RunLoop;
// Table of the host run loop's calls, filled in by kRunLoopV; its order must match what the view
// calls through.
struct RunLoopV
{
  UnknownV u;
  Result (*registerEventHandler)(void*, void*, int);
  Result (*unregisterEventHandler)(void*, void*);
  Result (*registerTimer)(void*, void*, uint64_t);
  Result (*unregisterTimer)(void*, void*);
};
// mVtbl must stay the first member, so that a RunLoop* is itself the interface pointer the view
// calls through.
struct RunLoop
{
  RunLoop();
  const RunLoopV* mVtbl = nullptr;
  // One entry per registerTimer call: the handler and its interval in ms. The interval is recorded
  // but the test fires timers by hand.
  std::vector<std::pair<void*, uint64_t>> mTimers;
  // One entry per registerEventHandler call: the handler and its descriptor.
  std::vector<std::pair<void*, int>> mHandlers;
  // addRef minus release, including the reference the frame's queryInterface hands out; it must be
  // back to 0 once the view is removed.
  int mRefs = 0;
};

// The view's frame: hands out the run loop and records resize requests.
struct Frame;
struct FrameV
{
  UnknownV u;
  Result (*resizeView)(void*, void*, ViewRect*);
};
// Lives on the test's stack; the view reaches the embedded run loop only through queryInterface,
// so the Frame must outlive the view's attachment.
struct Frame
{
  Frame();
  const FrameV* mVtbl = nullptr;
  RunLoop mRunLoop;
  // Every resizeView request, in order.
  std::vector<ViewRect> mResizes;
};

// Shared addRef and release for Frame: the frame is owned by the test, so no count is kept and 1
// is always returned.
uint32_t One(void*) { return 1; }

// Answers no interface for any id, and nulls *obj so the caller never sees a stale pointer.
const RunLoopV kRunLoopV = {
  {[](void*, const char*, void** obj) -> Result {
     *obj = nullptr;
     return hostabi::kNoInterface;
   },
   [](void* self) -> uint32_t { return static_cast<uint32_t>(++static_cast<RunLoop*>(self)->mRefs); },
   [](void* self) -> uint32_t { return static_cast<uint32_t>(--static_cast<RunLoop*>(self)->mRefs); }},
  [](void* self, void* handler, int fd) -> Result {
    // Duplicates are kept as separate entries; nothing is checked.
    static_cast<RunLoop*>(self)->mHandlers.emplace_back(handler, fd);
    return hostabi::kOk;
  },
  [](void* self, void* handler) -> Result {
    auto& v = static_cast<RunLoop*>(self)->mHandlers;
    // Removes every entry for this handler, so one unregister undoes any number of registrations.
    std::erase_if(v, [handler](const auto& h) { return h.first == handler; });
    return hostabi::kOk;
  },
  [](void* self, void* handler, uint64_t ms) -> Result {
    // Appends even when the same handler is already registered; the tests expect exactly one entry
    // after attached.
    static_cast<RunLoop*>(self)->mTimers.emplace_back(handler, ms);
    return hostabi::kOk;
  },
  [](void* self, void* handler) -> Result {
    auto& v = static_cast<RunLoop*>(self)->mTimers;
    std::erase_if(v, [handler](const auto& t) { return t.first == handler; });
    return hostabi::kOk;
  },
};
RunLoop::RunLoop() : mVtbl(&kRunLoopV) {}

const FrameV kFrameV = {
  {[](void* self, const char* iid, void** obj) -> Result {
     // queryInterface counts a reference because the caller owns what it gets; the view's release
     // on removal brings mRefs back to 0.
     if (kRunLoop.Is(iid))
     {
       RunLoop& loop = static_cast<Frame*>(self)->mRunLoop;
       ++loop.mRefs;
       *obj = &loop;
       return hostabi::kOk;
     }
     *obj = nullptr;
     return hostabi::kNoInterface;
   },
   One, One},
  [](void* self, void*, ViewRect* rect) -> Result {
    // Copies the rect, so the caller's storage need not outlive the call.
    static_cast<Frame*>(self)->mResizes.push_back(*rect);
    return hostabi::kOk;
  },
};
Frame::Frame() : mVtbl(&kFrameV) {}

const PlugViewV& View(void* view)
{
  return hostabi::Vt<PlugViewV>(view);
}

// Asks the controller's edit interface for a named view; per the tests, only "editor" yields a
// view, and only while a display is present.
void* CreateView(testhost::Instance& in, const char* name)
{
  return in.E().createView(in.mController, name);
}

using edtest::HostWindow;
} // namespace

// While noDisplay lives the editor has no X display; the second call checks that the first failure
// does not leave a view offered later.
TEST(EditorVst3View, WithoutADisplayNoViewIsOffered)
{
  edtest::NoDisplay noDisplay;
  testhost::Module module(VANTREL_VST3_BUNDLE);
  ASSERT_TRUE(module.Loaded()) << module.Error();
  testhost::Instance in(module, "Ardour");
  ASSERT_TRUE(in.Ok());
  EXPECT_EQ(CreateView(in, "editor"), nullptr);
  EXPECT_EQ(CreateView(in, "editor"), nullptr);  // the has-editor flag stays cleared
}

// Needs no display: a name other than "editor", or a null name, gets null back without crashing.
TEST(EditorVst3View, OnlyTheEditorViewIsMade)
{
  testhost::Module module(VANTREL_VST3_BUNDLE);
  ASSERT_TRUE(module.Loaded()) << module.Error();
  testhost::Instance in(module, "Ardour");
  EXPECT_EQ(CreateView(in, "other"), nullptr);
  EXPECT_EQ(CreateView(in, nullptr), nullptr);
}

TEST(EditorVst3View, EmbedsTheEditorInTheHostWindowAndRunsOnTheRunLoop)
{
  HostWindow host(kEditorWidth, kEditorHeight);
  if (!host.display)
    GTEST_SKIP() << "no X display";
  testhost::Module module(VANTREL_VST3_BUNDLE);
  ASSERT_TRUE(module.Loaded()) << module.Error();
  testhost::Instance in(module, "Ardour");
  void* view = CreateView(in, "editor");
  ASSERT_NE(view, nullptr);
  const PlugViewV& v = View(view);

  // The query adds a reference to the view; the release below returns it, so the final release can
  // reach 0.
  void* same = nullptr;
  ASSERT_EQ(v.u.queryInterface(view, kPlugView.Ptr(), &same), hostabi::kOk);
  EXPECT_EQ(same, view);
  v.u.release(view);
  EXPECT_EQ(v.isPlatformTypeSupported(view, kX11Type), hostabi::kOk);
  EXPECT_EQ(v.isPlatformTypeSupported(view, "HWND"), hostabi::kFalse);
  // The editor is fixed-size, so the host must not offer resizing.
  EXPECT_EQ(v.canResize(view), hostabi::kFalse);
  ViewRect size;
  ASSERT_EQ(v.getSize(view, &size), hostabi::kOk);
  EXPECT_EQ(size.right - size.left, kEditorWidth);
  EXPECT_EQ(size.bottom - size.top, kEditorHeight);

  // Without a frame there is no run loop to drive the editor.
  EXPECT_NE(v.attached(view, reinterpret_cast<void*>(host.window), kX11Type), hostabi::kOk);
  Frame frame;
  ASSERT_EQ(v.setFrame(view, &frame), hostabi::kOk);
  // With a frame set, a wrong platform type still fails: frame and type are both required.
  EXPECT_NE(v.attached(view, reinterpret_cast<void*>(host.window), "HWND"), hostabi::kOk);
  ASSERT_EQ(v.attached(view, reinterpret_cast<void*>(host.window), kX11Type), hostabi::kOk);
  EXPECT_EQ(host.Children(), 1);
  // attached registers one timer and one descriptor handler; removed must undo both.
  ASSERT_EQ(frame.mRunLoop.mTimers.size(), 1u);
  EXPECT_EQ(frame.mRunLoop.mHandlers.size(), 1u);  // the display connection's descriptor

  // The host's run loop pumps the editor and its idle ticks on this thread.
  void* timer = frame.mRunLoop.mTimers[0].first;
  // Each onTimer stands in for one run-loop tick; the sleeps let time pass between ticks as a real
  // loop would.
  for (int i = 0; i < 5; ++i)
  {
    hostabi::Vt<TimerHandlerV>(timer).onTimer(timer);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // mHandlers' size was only an EXPECT, so this guard keeps [0] from indexing an empty vector.
  if (!frame.mRunLoop.mHandlers.empty())
  {
    void* handler = frame.mRunLoop.mHandlers[0].first;
    hostabi::Vt<EventHandlerV>(handler).onFDIsSet(handler, frame.mRunLoop.mHandlers[0].second);
  }

  // removed must undo all of attached: timers and handlers unregistered, the run-loop reference
  // released, and the child window gone.
  EXPECT_EQ(v.removed(view), hostabi::kOk);
  EXPECT_TRUE(frame.mRunLoop.mTimers.empty());
  EXPECT_TRUE(frame.mRunLoop.mHandlers.empty());
  EXPECT_EQ(frame.mRunLoop.mRefs, 0);
  EXPECT_EQ(host.Children(), 0);
  // After removal the editor is closed, so getSize has nothing to report.
  EXPECT_EQ(v.getSize(view, &size), hostabi::kFalse);  // closed
  // Only the creation reference remains, so this release destroys the view.
  EXPECT_EQ(v.u.release(view), 0u);

  // A second view opens a fresh editor.
  void* again = CreateView(in, "editor");
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(View(again).setFrame(again, &frame), hostabi::kOk);
  ASSERT_EQ(View(again).attached(again, reinterpret_cast<void*>(host.window), kX11Type), hostabi::kOk);
  EXPECT_EQ(host.Children(), 1);
  // Released while attached (a host that skips removed): everything is undone.
  EXPECT_EQ(View(again).u.release(again), 0u);
  EXPECT_TRUE(frame.mRunLoop.mTimers.empty());
  EXPECT_EQ(host.Children(), 0);
}

// A session reload as a VST3 host does it: the component state, then the parameter values the
// host stored. Opening and closing the view then reports no edit and no restart to the host.
TEST(EditorVst3View, OpeningAfterAReloadReportsNoEdit)
{
  // Runs once at scale 1.0 and once at 1.37, a value a float does not hold exactly.
  HostWindow host(kEditorWidth, kEditorHeight);
  if (!host.display)
    GTEST_SKIP() << "no X display";
  testhost::Module module(VANTREL_VST3_BUNDLE);
  ASSERT_TRUE(module.Loaded()) << module.Error();
  constexpr uint32_t kGUIScale = 0;
  for (const double scale : {1.0, 1.37})
  {
    SCOPED_TRACE(scale);
    std::vector<uint8_t> state;
    std::vector<double> stored;
    {
      // The saving instance is scoped so it is destroyed before the reload; only its component
      // state and normalized parameter values carry over.
      testhost::Instance saved(module, "Qtractor");
      ASSERT_TRUE(saved.Ok());
      // The plain scale is converted to the controller's normalized range before it is set.
      saved.E().setParamNormalized(saved.mController, kGUIScale,
                                   saved.E().plainParamToNormalized(saved.mController, kGUIScale, scale));
      state = saved.ComponentState();
      for (int32_t i = 0; i < saved.E().getParameterCount(saved.mController); ++i)
        stored.push_back(saved.E().getParamNormalized(saved.mController, saved.ParamId(i)));
    }
    testhost::Instance in(module, "Qtractor");
    ASSERT_TRUE(in.Ok());
    testhost::MemoryStream s;
    s.mBytes = state;
    // The state comes first and the stored values after it, so the later values land on an already
    // restored component.
    ASSERT_EQ(in.C().setState(in.mComponent, &s), hostabi::kOk);
    for (size_t i = 0; i < stored.size(); ++i)
      in.E().setParamNormalized(in.mController, in.ParamId(static_cast<int>(i)), stored[i]);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the restore's restart, on the idle timer
    {
      // Cleared under the handler's mutex, which guards mEdits and mRestarts; anything logged
      // afterwards comes from the view cycles.
      std::lock_guard<std::mutex> lock(in.mHandler.mMutex);
      in.mHandler.mEdits.clear();
      in.mHandler.mRestarts.clear();
    }
    for (int cycle = 0; cycle < 3; ++cycle)
    {
      void* view = CreateView(in, "editor");
      ASSERT_NE(view, nullptr);
      Frame frame;
      ASSERT_EQ(View(view).setFrame(view, &frame), hostabi::kOk);
      ASSERT_EQ(View(view).attached(view, reinterpret_cast<void*>(host.window), kX11Type), hostabi::kOk);
      ViewRect size;
      ASSERT_EQ(View(view).getSize(view, &size), hostabi::kOk);
      // The size follows the restored scale: 624 × 1.37 = 854.88, so 854 or 855 pass within the
      // 1.0 tolerance.
      EXPECT_NEAR(size.right - size.left, kEditorWidth * scale, 1.0);
      ASSERT_EQ(frame.mRunLoop.mTimers.size(), 1u);
      void* timer = frame.mRunLoop.mTimers[0].first;
      for (int i = 0; i < 3; ++i)
      {
        hostabi::Vt<TimerHandlerV>(timer).onTimer(timer);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      EXPECT_EQ(View(view).removed(view), hostabi::kOk);
      EXPECT_EQ(View(view).u.release(view), 0u);
    }
    std::lock_guard<std::mutex> lock(in.mHandler.mMutex);
    // gtest builds the streamed message only when the expectation fails, and then mEdits is
    // non-empty, so [0] exists.
    EXPECT_TRUE(in.mHandler.mEdits.empty()) << in.mHandler.mEdits.size() << " edits, first " << in.mHandler.mEdits[0].kind
                                            << " for " << in.mHandler.mEdits[0].id;
    EXPECT_TRUE(in.mHandler.mRestarts.empty()) << "first restart flags " << in.mHandler.mRestarts[0];
  }
}
