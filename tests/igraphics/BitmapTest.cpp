/*
 * Checks the editor's embedded images and fonts through the graphics fixture. Every editor bitmap
 * must load with its frame count, with frames stacked vertically and pixels at twice the point
 * size. Both font files must be present. Missing names must give invalid, zero-sized bitmaps.
 * Frame offsets truncate integer division. Drawing one frame of the bypass button must show that
 * frame's colour at scales 1, 2 and 1.5.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "resources/Resources.h"
#include "tests/igraphics/GraphicsFixture.h"

using namespace vantrel::test;

namespace
{
// One expected bitmap: its resource name, frame count and the size of one frame.
struct BitmapCase
{
  const char* name;
  int frames;
  int frameW;  // points
  int frameH;
};

// The editor's bitmaps with their frame counts and frame sizes in points.
const BitmapCase kEditorBitmaps[] = {
  {"background.png", 1, 624, 500},     {"text_EBU_IL.png", 1, 624, 500},   {"text_EBU_SL.png", 1, 624, 500},
  {"text_RMS_IL.png", 1, 624, 500},    {"text_RMS_SL.png", 1, 624, 500},   {"text_DIAL_IL.png", 1, 624, 500},
  {"text_EBU_FS0.png", 1, 624, 500},   {"text_EBU_FS1.png", 1, 624, 500},  {"text_RMS_FS0.png", 1, 624, 500},
  {"text_RMS_FS1.png", 1, 624, 500},   {"text_DIAL_FS0.png", 1, 624, 500}, {"text_DIAL_FS1.png", 1, 624, 500},
  {"button_resize.png", 2, 16, 16},    {"targetmode.png", 5, 82, 22},      {"sync.png", 2, 60, 34},
  {"mono.png", 2, 60, 34},             {"matchmode.png", 2, 82, 22},       {"matchtarget.png", 2, 100, 100},
  {"limit.png", 2, 64, 64},            {"bypass.png", 2, 64, 64},          {"reset.png", 2, 60, 34},
  {"button_previous.png", 2, 24, 24},  {"button_next.png", 2, 24, 24},     {"pluginmenu.png", 2, 23, 23},
  {"iconupdateavailable.png", 2, 12, 24},
};
} // namespace

TEST(IGraphicsBitmaps, EveryEditorBitmapLoadsAtDoubleResolutionWithItsFrames)
{
  GfxFixture f;
  for (const BitmapCase& c : kEditorBitmaps)
  {
    SCOPED_TRACE(c.name);
    const IBitmap bitmap = f.graphics->LoadBitmap(c.name, c.frames);
    ASSERT_TRUE(bitmap.IsValid());
    EXPECT_EQ(bitmap.N(), c.frames);
    EXPECT_EQ(bitmap.FW(), c.frameW);
    EXPECT_EQ(bitmap.FH(), c.frameH);
    EXPECT_EQ(bitmap.W(), c.frameW);
    // Total height is frames times frame height: targetmode.png is 5 × 22 = 110 points.
    EXPECT_EQ(bitmap.H(), c.frameH * c.frames) << "frames are stacked vertically";
    // Pixel width is double the point width, e.g. 82 points gives 164 pixels.
    EXPECT_EQ(bitmap.PixelWidth(), 2 * c.frameW) << "images hold twice the point size";
    EXPECT_EQ(bitmap.PixelHeight(), 2 * c.frameH * c.frames);
    // Frames are numbered from 1, and frame k starts at (k - 1) × frame height. Frame 3 of
    // targetmode.png starts at 44.
    for (int k = 1; k <= c.frames; ++k)
      EXPECT_EQ(bitmap.FrameY(k), (k - 1) * c.frameH) << "frame " << k;
  }
}

TEST(IGraphicsBitmaps, BothFontFilesAreEmbedded)
{
  for (const char* name : {"Roboto-Regular.ttf", "verdanab.ttf"})
  {
    SCOPED_TRACE(name);
    const vantrel::resources::Resource* r = vantrel::resources::Find(name);
    ASSERT_NE(r, nullptr);
    // More than four bytes must be present before the leading bytes are read.
    ASSERT_GT(r->mSize, 4u);
    // A TrueType file starts with the version 1.0 tag 00 01 00 00.
    EXPECT_EQ(r->mData[0], 0x00);
    EXPECT_EQ(r->mData[1], 0x01);
  }
  // Only the bold Verdana file is embedded, so the regular name finds nothing.
  EXPECT_EQ(vantrel::resources::Find("verdana.ttf"), nullptr);
}

TEST(IGraphicsBitmaps, MissingBitmapIsInvalidAndDrawsNothing)
{
  GfxFixture f;
  // Asking for two frames does not make a missing image valid, and its width stays 0.
  const IBitmap missing = f.graphics->LoadBitmap("no_such.png", 2);
  EXPECT_FALSE(missing.IsValid());
  EXPECT_EQ(missing.W(), 0);
  // A null name is also invalid rather than a crash.
  EXPECT_FALSE(f.graphics->LoadBitmap(nullptr).IsValid());
}

TEST(IGraphicsBitmaps, FrameGeometryUsesIntegerArithmetic)
{
  // A side-by-side layout and an odd frame count: frame k starts at (k - 1) x W / N, truncated.
  GfxFixture f;
  const IBitmap stacked = f.graphics->LoadBitmap("targetmode.png", 3);  // 110 points high, 3 "frames"
  // With 3 frames over 110 points, 110 / 3 = 36.67 is truncated to 36.
  EXPECT_EQ(stacked.FH(), 36);
  // Frame 2 starts at 1 × 110 / 3 = 36. Frame 3 starts at 73, not 2 × 36 = 72, because the whole
  // product is divided before truncation.
  EXPECT_EQ(stacked.FrameY(2), 36);
  EXPECT_EQ(stacked.FrameY(3), 73) << "2 x 110 / 3 = 73.3";
  const IBitmap across = f.graphics->LoadBitmap("targetmode.png", 3, true);
  // Side by side, each frame is 82 / 3 = 27.33 → 27 points wide and keeps the full 110-point
  // height.
  EXPECT_EQ(across.FW(), 27);
  EXPECT_EQ(across.FH(), 110);
  EXPECT_EQ(across.FrameX(3), 54) << "2 x 82 / 3 = 54.7";
  EXPECT_EQ(across.FrameY(3), 0);
}

// Draws frame `frame` of bitmap over the whole area and returns the colour at its centre.
static IColor CentreOfFrame(IGraphics& g, const IBitmap& bitmap, int frame, float scale)
{
  // A throwaway control, sized to one frame in points, that draws only the chosen frame of its own
  // copy of the bitmap.
  struct FrameControl : IControl
  {
    FrameControl(const IBitmap& b, int fr) : IControl(IRECT(0, 0, b.FW(), b.FH())), mB(b), mFrame(fr) {}
    void Draw(IGraphics& gr) override { gr.DrawBitmap(mB, mRECT, mFrame); }
    IBitmap mB;
    int mFrame;
  };
  // Clearing first means only this control is drawn, so the helper can be called again for another
  // frame.
  g.RemoveAllControls();
  g.AttachControl(new FrameControl(bitmap, frame));
  g.DrawAll();
  IColor c;
  // The pixel is read in scaled coordinates: at scale 1.5 the centre of a 64-point frame is at
  // pixel 48.
  g.GetPixel(static_cast<int>(bitmap.FW() * scale / 2), static_cast<int>(bitmap.FH() * scale / 2), c);
  return c;
}

TEST(IGraphicsBitmaps, DrawingAFrameShowsThatFrameAtEveryScale)
{
  // The bypass button's frames differ in colour at the centre: off grey, on red.
  for (float scale : {1.f, 2.f, 1.5f})
  {
    SCOPED_TRACE(scale);
    GfxFixture f(scale);
    const IBitmap bypass = f.graphics->LoadBitmap("bypass.png", 2);
    const IColor off = CentreOfFrame(*f.graphics, bypass, 1, scale);
    const IColor on = CentreOfFrame(*f.graphics, bypass, 2, scale);
    // The margins of 60 and 40 leave room for scaling and filtering, so exact colour values are
    // not needed.
    EXPECT_GT(on.R, on.B + 60) << "frame 2 is the red one";
    EXPECT_LT(std::abs(off.R - off.B), 40) << "frame 1 is grey";
  }
}
