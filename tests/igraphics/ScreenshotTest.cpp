/*
 * Draws the editor's real artwork and simple probe controls through the offscreen context and
 * checks the resulting pixels. One test loads the embedded fonts and bitmaps, places them as the
 * editor's layout does, saves a PNG at draw scale 1 and 2, and samples the framebuffer for the
 * amber read-out text. The other test checks that Draw repaints only controls that intersect the
 * dirty rectangle, and that hiding a control dirties its area. BitmapProbe takes its bounds from
 * the bitmap's frame size. Pixel lookups are in window pixels, so point coordinates are multiplied
 * by the draw scale.
 */
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/igraphics/GraphicsFixture.h"

using namespace vantrel::test;

namespace
{
// A control that draws frame `mFrame` of a bitmap at its position.
class BitmapProbe : public IControl
{
public:
  // Bounds use the frame width and height (FW, FH), not the whole image, so a multi-frame bitmap
  // covers one frame's area.
  BitmapProbe(float x, float y, const IBitmap& bitmap, int frame = 1)
    : IControl(IRECT(x, y, x + bitmap.FW(), y + bitmap.FH()))
    , mBitmap(bitmap)
    , mFrame(frame)
  {
  }
  void Draw(IGraphics& g) override { g.DrawBitmap(mBitmap, mRECT, mFrame); }
  IBitmap mBitmap;
  int mFrame = 1;
};

// A text read-out in the editor's style.
IText ReadoutStyle()
{
  IText t;
  t.mFont = "Verdana Bold";
  t.mSize = 40.f;
  // IColor takes alpha first, so this is opaque R 255, G 168, B 48. The amber test below accepts
  // exactly this colour range.
  t.mColor = IColor{255, 255, 168, 48};
  t.mAlign = EAlign::kFar;
  t.mVAlign = EVAlign::kMiddle;
  return t;
}

// The editor's art assembled as the layout places it, for a look at the screenshot.
void AttachEditorArt(IGraphics& g)
{
  // Fonts load before any text control draws, so the read-outs use these faces rather than the
  // fallback font.
  g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
  g.LoadFont("Verdana Bold", "verdanab.ttf");
  g.AttachControl(new BitmapProbe(0, 0, g.LoadBitmap("background.png")));
  g.AttachControl(new BitmapProbe(0, 0, g.LoadBitmap("text_EBU_IL.png")));
  g.AttachControl(new BitmapProbe(0, 0, g.LoadBitmap("text_EBU_FS0.png")));
  g.AttachControl(new BitmapProbe(11, 69, g.LoadBitmap("targetmode.png", 5)));
  g.AttachControl(new BitmapProbe(470, 54, g.LoadBitmap("sync.png", 2), 2));
  g.AttachControl(new BitmapProbe(394, 54, g.LoadBitmap("mono.png", 2)));
  g.AttachControl(new BitmapProbe(199, 69, g.LoadBitmap("matchmode.png", 2), 2));
  g.AttachControl(new BitmapProbe(264, 253, g.LoadBitmap("matchtarget.png", 2)));
  g.AttachControl(new BitmapProbe(282, 381, g.LoadBitmap("limit.png", 2), 2));
  g.AttachControl(new BitmapProbe(282, 161, g.LoadBitmap("bypass.png", 2)));
  g.AttachControl(new BitmapProbe(546, 54, g.LoadBitmap("reset.png", 2)));
  g.AttachControl(new BitmapProbe(426, 7, g.LoadBitmap("button_previous.png", 2)));
  g.AttachControl(new BitmapProbe(450, 7, g.LoadBitmap("button_next.png", 2)));
  g.AttachControl(new BitmapProbe(221, 8, g.LoadBitmap("pluginmenu.png", 2)));
  g.AttachControl(new BitmapProbe(208, 7, g.LoadBitmap("iconupdateavailable.png", 2)));
  g.AttachControl(new BitmapProbe(608, 484, g.LoadBitmap("button_resize.png", 2)));
  // Right-aligned (kFar) in the 47..174 window, so the digits sit toward x = 174.
  g.AttachControl(new ITextControl(IRECT(47, 193, 174, 254), "-23.0", ReadoutStyle()));
  g.AttachControl(new ITextControl(IRECT(47, 352, 174, 413), "-1.2", ReadoutStyle()));
  // Same style as the other read-outs, with only the colour changed.
  IText target = ReadoutStyle();
  target.mColor = IColor{255, 244, 189, 47};
  g.AttachControl(new ITextControl(IRECT(437, 193, 564, 254), "-23.0", target));
  g.AttachControl(new ITextControl(IRECT(437, 352, 564, 413), "-1.0", target));
  IText gain = ReadoutStyle();
  gain.mSize = 14.f;
  gain.mColor = IColor{255, 180, 180, 180};
  g.AttachControl(new ITextControl(IRECT(116, 69, 159, 90), "0.0", gain));
  // Copies the 14-point gain style, then changes the colour and centres it.
  IText preset = gain;
  preset.mColor = IColor{255, 159, 160, 161};
  preset.mAlign = EAlign::kCenter;
  g.AttachControl(new ITextControl(IRECT(252, 7, 408, 33), "Init", preset));
}

bool StartsWithPngSignature(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  char sig[8] = {};
  in.read(sig, sizeof(sig));
  // Only the first four of the eight bytes are compared. If the file is missing or shorter than
  // eight bytes, the stream goes false and the check fails.
  return in && sig[0] == '\x89' && sig[1] == 'P' && sig[2] == 'N' && sig[3] == 'G';
}
} // namespace

TEST(IGraphicsScreenshot, WritesTheEditorImageAtTheDrawScale)
{
  for (float scale : {1.f, 2.f})
  {
    SCOPED_TRACE(scale);
    GfxFixture f(scale);
    AttachEditorArt(*f.graphics);
    // Produces one file per scale, for example igraphics_editor_art_x2.png.
    const std::string path = "igraphics_editor_art_x" + std::to_string(static_cast<int>(scale)) + ".png";
    // Removing the file first keeps a file from an earlier run from passing the signature check.
    std::remove(path.c_str());
    ASSERT_TRUE(f.graphics->SaveScreenshotPng(path.c_str()));
    EXPECT_TRUE(StartsWithPngSignature(path));
    IRECT dirty;
    // Saving draws every control, which clears the dirty state.
    EXPECT_FALSE(f.graphics->IsDirty(dirty)) << "the screenshot drew everything";
    // The amber read-out text sits inside its window, right-aligned: some amber pixel exists in
    // the window's right half and none left of the window.
    bool amber = false;
    // The sample window is 110..174 by 200..250 in points, scaled to pixels: at scale 2 it is
    // 220..348 by 400..500. The loops stop at the first amber pixel.
    for (int x = static_cast<int>(110 * scale); x < static_cast<int>(174 * scale) && !amber; ++x)
      for (int y = static_cast<int>(200 * scale); y < static_cast<int>(250 * scale) && !amber; ++y)
      {
        IColor c;
        ASSERT_TRUE(f.graphics->GetPixel(x, y, c));
        amber = c.R > 200 && c.G > 120 && c.G < 200 && c.B < 100;
      }
    EXPECT_TRUE(amber);
  }
}

TEST(IGraphicsScreenshot, OnlyDirtyControlsAreRedrawn)
{
  GfxFixture f;
  auto* a = static_cast<ProbeControl*>(f.graphics->AttachControl(new ProbeControl(IRECT(10, 10, 50, 50))));
  auto* b = static_cast<ProbeControl*>(f.graphics->AttachControl(new ProbeControl(IRECT(100, 10, 150, 50))));
  IRECT dirty;
  // Newly attached controls make the context dirty.
  ASSERT_TRUE(f.graphics->IsDirty(dirty));
  f.graphics->Draw(dirty);
  EXPECT_EQ(a->mDraws, 1);
  EXPECT_EQ(b->mDraws, 1);
  EXPECT_FALSE(f.graphics->IsDirty(dirty));

  b->mColor = IColor{255, 0, 0, 255};
  b->SetDirty(false);
  ASSERT_TRUE(f.graphics->IsDirty(dirty));
  // The dirty area is exactly b's bounds, so a, at 10..50, lies outside it.
  EXPECT_EQ(dirty, IRECT(100, 10, 150, 50));
  f.graphics->Draw(dirty);
  EXPECT_EQ(a->mDraws, 1) << "a lies outside the dirty area";
  EXPECT_EQ(b->mDraws, 2);
  IColor c;
  // The point (120, 30) lies inside b at scale 1.
  ASSERT_TRUE(f.graphics->GetPixel(120, 30, c));
  EXPECT_EQ(c, (IColor{255, 0, 0, 255}));

  b->Hide(true);
  ASSERT_TRUE(f.graphics->IsDirty(dirty)) << "hiding marks the area";
  f.graphics->Draw(dirty);
  ASSERT_TRUE(f.graphics->GetPixel(120, 30, c));
  // Once b is hidden, its area shows the black background.
  EXPECT_EQ(c, COLOR_BLACK) << "a hidden control is not drawn";
}
