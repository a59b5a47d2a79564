/*
 * Checks font loading and text layout on the offscreen context. TextProbe draws a string with a
 * given IText into its bounds. LitColumns scans the window for the leftmost and rightmost columns
 * holding a bright pixel within a row band; the tests compare these with MeasureText's width for
 * each alignment. Further cases check that a missing file or a non-font file fails to load, an
 * unknown font falls back to a default, and an empty string lights nothing.
 */
#include <gtest/gtest.h>

#include "tests/igraphics/GraphicsFixture.h"

using namespace vantrel::test;

namespace
{
class TextProbe : public IControl
{
public:
  TextProbe(const IRECT& bounds, const IText& text, const char* str)
    : IControl(bounds)
    , mStr(str)
  {
    // mText is inherited from IControl, so it is set after base construction rather than in the
    // initialiser list.
    mText = text;
  }
  void Draw(IGraphics& g) override { g.DrawText(mText, mStr, mRECT); }
  // The pointer is not copied; the tests pass string literals that outlive the control.
  const char* mStr;
};

IText Style(float size, EAlign align)
{
  IText t;
  t.mFont = "Verdana Bold";
  t.mSize = size;
  t.mColor = COLOR_WHITE;
  t.mAlign = align;
  t.mVAlign = EVAlign::kMiddle;
  return t;
}

// Horizontal extent (in pixels) of the lit pixels in a row band; {-1, -1} when none.
std::pair<int, int> LitColumns(const IGraphics& g, int y0, int y1)
{
  int first = -1;
  int last = -1;
  // Scans the whole window width in pixels. At the fixture's default scale of 1, pixels equal
  // points.
  for (int x = 0; x < g.WindowWidth(); ++x)
    for (int y = y0; y < y1; ++y)
    {
      IColor c;
      // Only the red channel is tested, which is enough for white text on a black background.
      if (g.GetPixel(x, y, c) && c.R > 128)
      {
        if (first < 0)
          first = x;
        last = x;
        // The first lit pixel in a column is enough, so the row loop stops there.
        break;
      }
    }
  return {first, last};
}
} // namespace

TEST(IGraphicsText, FontsLoadFromTheEmbeddedFilesOnly)
{
  GfxFixture f;
  EXPECT_TRUE(f.graphics->LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
  EXPECT_TRUE(f.graphics->LoadFont("Verdana Bold", "verdanab.ttf"));
  EXPECT_TRUE(f.graphics->HasFont("Verdana Bold"));
  EXPECT_FALSE(f.graphics->LoadFont("Missing", "missing.ttf"));
  EXPECT_FALSE(f.graphics->HasFont("Missing"));
  EXPECT_FALSE(f.graphics->LoadFont("Not a font", "background.png"));
}

TEST(IGraphicsText, TextIsAlignedInItsBoundsAndScalesWithItsSize)
{
  GfxFixture f;
  IGraphics& g = *f.graphics;
  g.LoadFont("Verdana Bold", "verdanab.ttf");
  IRECT r10(100, 100, 400, 140);
  IRECT r20 = r10;
  // MeasureText also rewrites the rectangle: with kNear the left edge stays at 100 and the width
  // becomes the measured width.
  const float w10 = g.MeasureText(Style(10.f, EAlign::kNear), "-23.0", r10);
  const float w20 = g.MeasureText(Style(20.f, EAlign::kNear), "-23.0", r20);
  EXPECT_GT(w10, 10.f);
  EXPECT_NEAR(w20, 2.f * w10, 0.5f) << "unhinted metrics scale with the size";
  EXPECT_FLOAT_EQ(r10.L, 100.f);
  EXPECT_FLOAT_EQ(r10.W(), w10);

  struct Case
  {
    EAlign align;
    float left;  // expected left edge of the ink in points, within a few points
  };
  const IRECT bounds(100, 100, 400, 140);
  // Centre alignment starts at the bounds' middle (250) minus half the width; far alignment starts
  // at 400 minus the width.
  const Case kCases[] = {
    {EAlign::kNear, 100.f},
    {EAlign::kCenter, 250.f - w20 / 2.f},
    {EAlign::kFar, 400.f - w20},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(static_cast<int>(c.align));
    g.RemoveAllControls();
    g.AttachControl(new TextProbe(bounds, Style(20.f, c.align), "-23.0"));
    g.DrawAll();
    const auto [first, last] = LitColumns(g, 100, 140);
    ASSERT_GE(first, 0) << "some text is drawn";
    // A 3-point tolerance covers glyph side bearings, since ink does not start exactly at the
    // advance origin.
    EXPECT_NEAR(first, c.left, 3.f);
    EXPECT_NEAR(last, c.left + w20, 3.f);
    EXPECT_EQ(LitColumns(g, 0, 99).first, -1) << "nothing above the bounds";
    EXPECT_EQ(LitColumns(g, 141, kEditorH).first, -1) << "nothing below them";
  }
}

TEST(IGraphicsText, UnknownFontsFallBackAndEmptyTextsDrawNothing)
{
  GfxFixture f;
  IGraphics& g = *f.graphics;
  g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
  IText unknown = Style(20.f, EAlign::kNear);
  unknown.mFont = "Nonexistent";
  g.AttachControl(new TextProbe(IRECT(10, 10, 200, 40), unknown, "Text"));
  g.AttachControl(new TextProbe(IRECT(10, 100, 200, 140), Style(20.f, EAlign::kNear), ""));
  g.DrawAll();
  EXPECT_GE(LitColumns(g, 10, 40).first, 0) << "drawn with the default font";
  EXPECT_EQ(LitColumns(g, 100, 140).first, -1);
}
