/*
 * Checks how the drawing context clamps and applies size and scale changes, how a corner resizer
 * is attached, dragged and reset, and how a screen scale change reaches controls. Each test builds
 * a fresh GfxFixture, or a ResizeFixture that also counts layout calls through the plugin's layout
 * hook. It then drives the context through Resize, the constraint setters or mouse events, and
 * reads back width, height, draw scale, dirty area and per-control hook counters. CountingResizer
 * and ProbeControl counters let the tests prove that a resize which changes nothing calls no hook.
 * Constraints are set before Resize so that the clamping applies to that call.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "tests/igraphics/GraphicsFixture.h"

using namespace vantrel::test;

namespace
{
// A corner resizer that counts the hooks the context calls.
class CountingResizer : public ICornerResizerControl
{
public:
  using ICornerResizerControl::ICornerResizerControl;
  // Counts the call, then forwards it to the base, which moves the resizer into the corner. With
  // bounds 0..624 by 0..500 and size 16, it lands at 608, 484, 624, 500.
  void OnResize() override
  {
    ++mResizes;
    ICornerResizerControl::OnResize();
  }
  // Does not call the base. It records the draw scale at call time, so a test can check that the
  // context already holds the new scale when the hook runs.
  void OnRescale() override
  {
    ++mRescales;
    mScaleSeen = GetUI()->GetDrawScale();
  }
  int mResizes = 0;
  int mRescales = 0;
  // Stays 0 until the first OnRescale.
  float mScaleSeen = 0.f;
};

struct ResizeFixture : GfxFixture
{
  ResizeFixture()
  {
    // Each layout call increments layouts. The lambda captures this, so a copy of the fixture
    // would still count into the original.
    plugin.mLayoutFunc = [this](IGraphics*) { ++layouts; };
  }
  int layouts = 0;
};
} // namespace

TEST(IGraphicsResize, ResizeClampsToTheScaleConstraintsAndSizeLimits)
{
  struct Case
  {
    int w, h;
    float scale;
    int expectW, expectH;
    float expectScale;
  };
  // Constraints are scale 0.5..3 and size 312..1248 by 250..1000. For example, 100 x 100 rises to
  // the minimums 312 x 250, and 5000 x 5000 falls to the maximums 1248 x 1000. NAN leaves the
  // default scale of 1. The last row shows that a non-integer scale inside the limits passes
  // through unchanged.
  const Case kCases[] = {
    {624, 500, 2.f, 624, 500, 2.f},        // inside the constraints
    {624, 500, 0.1f, 624, 500, 0.5f},      // below the lowest scale
    {624, 500, 9.f, 624, 500, 3.f},        // above the highest scale
    {624, 500, NAN, 624, 500, 1.f},        // not a number keeps the scale
    {100, 100, 1.f, 312, 250, 1.f},        // below the size limits
    {5000, 5000, 1.f, 1248, 1000, 1.f},    // above them
    {700, 600, 1.25f, 700, 600, 1.25f},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " at " << c.scale);
    GfxFixture f;
    f.graphics->SetScaleConstraints(3.f, 0.5f);  // either order
    f.graphics->SetSizeConstraints(312, 1248, 250, 1000);
    f.graphics->Resize(c.w, c.h, c.scale);
    EXPECT_EQ(f.graphics->Width(), c.expectW);
    EXPECT_EQ(f.graphics->Height(), c.expectH);
    EXPECT_FLOAT_EQ(f.graphics->GetDrawScale(), c.expectScale);
    // Window size is points times scale, rounded. For example, 624 * 0.5 = 312 and 700 * 1.25 =
    // 875.
    EXPECT_EQ(f.graphics->WindowWidth(), static_cast<int>(std::lround(c.expectW * c.expectScale)));
  }
}

TEST(IGraphicsResize, AResizeThatChangesNothingDoesNothing)
{
  ResizeFixture f;
  // The resizer starts over the whole bounds with size 16; attaching moves it into the corner.
  auto* resizer = new CountingResizer(f.graphics->GetBounds(), 16.f);
  f.graphics->AttachCornerResizer(resizer);
  auto* probe = static_cast<ProbeControl*>(f.graphics->AttachControl(new ProbeControl(IRECT(0, 0, 10, 10))));
  f.graphics->DrawAll();
  // Baseline taken after the attach, which already calls OnRescale once (see the attach test
  // below).
  const int rescales = resizer->mRescales;

  // Same size at scale 1 as the current state, so this call must trigger no hook, layout or
  // redraw.
  f.graphics->Resize(kEditorW, kEditorH, 1.f);
  f.graphics->SetScaleConstraints(0.5f, 3.f);
  f.graphics->Resize(kEditorW, kEditorH, 0.2f);  // clamps to 0.5: a change
  f.graphics->Resize(kEditorW, kEditorH, 0.3f);  // clamps to 0.5 again: none
  // Only the 0.2 call counts as a change, because 0.3 clamps to the same 0.5.
  EXPECT_EQ(resizer->mRescales, rescales + 1);
  EXPECT_FLOAT_EQ(resizer->mScaleSeen, 0.5f) << "the resizer sees the new scale";
  EXPECT_EQ(probe->mResizes, 1);
  EXPECT_EQ(f.layouts, 1) << "layout-on-resize runs the layout once per real change";
  IRECT dirty;
  EXPECT_TRUE(f.graphics->IsDirty(dirty));
  // A real change marks the whole bounds dirty, not just the controls' areas.
  EXPECT_EQ(dirty, f.graphics->GetBounds()) << "everything is redrawn";
}

TEST(IGraphicsResize, CornerResizerAttachSetsScaleModeAndLayoutOnResizeAndCallsItsHooksOnce)
{
  ResizeFixture f;
  f.graphics->SetResizerMode(EUIResizerMode::Size);
  // Size mode alone does not turn layout-on-resize on.
  EXPECT_FALSE(f.graphics->GetLayoutOnResize());
  auto* first = new CountingResizer(IRECT(0, 0, 624, 500), 16.f);
  // Attaching without a mode argument switches the context to Scale mode and turns on
  // layout-on-resize.
  f.graphics->AttachCornerResizer(first);
  EXPECT_EQ(f.graphics->GetResizerMode(), EUIResizerMode::Scale);
  EXPECT_TRUE(f.graphics->GetLayoutOnResize());
  EXPECT_EQ(first->mResizes, 1);
  // Attaching calls each hook exactly once but triggers no layout.
  EXPECT_EQ(first->mRescales, 1);
  EXPECT_EQ(first->GetRECT(), IRECT(608, 484, 624, 500));
  EXPECT_EQ(f.layouts, 0) << "attaching is no resize";

  auto* second = new CountingResizer(IRECT(0, 0, 624, 500), 20.f);
  f.graphics->AttachCornerResizer(second);  // replaces (and deletes) the first
  EXPECT_EQ(f.graphics->GetCornerResizer(), second);
  // The corner resizer is kept apart from the control list, so the count stays 0 even after
  // replacing one.
  EXPECT_EQ(f.graphics->NControls(), 0);

  f.graphics->SetSizeConstraints(100, 2000, 100, 2000);
  f.graphics->Resize(800, 600, 1.f);
  // Size 20 at 800 x 600 gives 800 - 20 = 780 and 600 - 20 = 580.
  EXPECT_EQ(second->GetRECT(), IRECT(780, 580, 800, 600)) << "the resizer follows the corner in points";
}

TEST(IGraphicsResize, DraggingTheResizerChangesTheScaleInScaleModeAndTheSizeInSizeMode)
{
  for (EUIResizerMode mode : {EUIResizerMode::Scale, EUIResizerMode::Size})
  {
    SCOPED_TRACE(static_cast<int>(mode));
    ResizeFixture f;
    f.graphics->SetScaleConstraints(0.5f, 3.f);
    f.graphics->SetSizeConstraints(312, 1248, 250, 1000);
    f.graphics->AttachCornerResizer(new ICornerResizerControl(f.graphics->GetBounds(), 16.f), mode);
    IMouseMod left;
    left.L = true;
    // (620, 496) falls inside the 16-point corner at 608..624 by 484..500, so the press starts a
    // resize.
    f.graphics->OnMouseDown(620, 496, left);
    EXPECT_TRUE(f.graphics->GetResizingInProcess());
    // 936 x 750 is 624 x 500 times 1.5. It stays within the size limit of 1248 x 1000 and the
    // scale limit of 3, so nothing is clamped.
    f.graphics->OnMouseDrag(936, 750, 316, 254, left);  // the corner to 1.5 x the size
    // The release point is the same corner expressed in points at scale 1.5, which is 624, 500.
    f.graphics->OnMouseUp(936 / 1.5f, 750 / 1.5f, left);
    EXPECT_FALSE(f.graphics->GetResizingInProcess());
    if (mode == EUIResizerMode::Scale)
    {
      EXPECT_FLOAT_EQ(f.graphics->GetDrawScale(), 1.5f);
      // Scale mode changes only the draw scale, not the point size.
      EXPECT_EQ(f.graphics->Width(), kEditorW);
    }
    else
    {
      EXPECT_FLOAT_EQ(f.graphics->GetDrawScale(), 1.f);
      EXPECT_EQ(f.graphics->Width(), 936);
      EXPECT_EQ(f.graphics->Height(), 750);
    }
    // At least one layout is required; a drag may lay out more than once.
    EXPECT_GE(f.layouts, 1);
  }
}

TEST(IGraphicsResize, ResizerDoubleClickReturnsToScaleOne)
{
  GfxFixture f;
  f.graphics->AttachCornerResizer(new ICornerResizerControl(f.graphics->GetBounds(), 16.f));
  f.graphics->Resize(kEditorW, kEditorH, 2.f);
  // Double-click inside the corner with no modifiers.
  f.graphics->OnMouseDblClick(620, 496, {});
  EXPECT_FLOAT_EQ(f.graphics->GetDrawScale(), 1.f);
}

TEST(IGraphicsResize, ScreenScaleChangeRescalesEveryControl)
{
  GfxFixture f;
  auto* probe = static_cast<ProbeControl*>(f.graphics->AttachControl(new ProbeControl(IRECT(0, 0, 10, 10))));
  f.graphics->SetScreenScale(2);
  // Repeating the same screen scale must not rescale again.
  f.graphics->SetScreenScale(2);
  EXPECT_EQ(probe->mRescales, 1);
  EXPECT_EQ(f.graphics->GetScreenScale(), 2);
}
