// Draws the editor's bitmaps at twice their size in points and writes them as PNG files.
//   vantrel-draw-bitmaps <output folder> <bold font file>
// Every image is drawn in points on a cairo context scaled by 2, so one point is two pixels.
// Frames of multi-frame images are stacked vertically, frame 1 on top.
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace
{
// Used both for the surface size in Write and for the cairo_scale there. Changing it changes the
// pixel size of every PNG but none of the drawing coordinates, which stay in points.
constexpr double kResolution = 2.0;  // pixels per point of the embedded images
constexpr double kPi = 3.14159265358979323846;
// The background and every caption and unit overlay use this size, so the overlays share the
// background's coordinates.
constexpr double kEditorW = 624.0;
constexpr double kEditorH = 500.0;

// Components run from 0 to 1 as cairo expects; alpha defaults to opaque.
struct Rgb
{
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  double a = 1.0;
};

// Splits a 0xRRGGBB value into three bytes scaled to 0..1; bits above the low 24 are masked off.
// For example, 0xffa830 gives r = 1.0, g = 168/255 ≈ 0.659 and b = 48/255 ≈ 0.188.
constexpr Rgb Hex(unsigned rgb, double a = 1.0)
{
  return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, a};
}

// The palette.
constexpr Rgb kBackTop = Hex(0x23272e);
constexpr Rgb kBackBottom = Hex(0x16191e);
constexpr Rgb kBar = Hex(0x0f1114);
constexpr Rgb kPanel = Hex(0x2b3038);
constexpr Rgb kPanelEdge = Hex(0x3d434d);
constexpr Rgb kWindow = Hex(0x0b0d10);
constexpr Rgb kWindowEdge = Hex(0x050607);
constexpr Rgb kCaption = Hex(0xb4b4b4);
constexpr Rgb kCaptionDim = Hex(0x7d828a);
constexpr Rgb kAmber = Hex(0xffa830);
constexpr Rgb kGold = Hex(0xf4bd2f);
constexpr Rgb kButtonOff = Hex(0x353a43);
constexpr Rgb kButtonOffEdge = Hex(0x4a505b);
constexpr Rgb kButtonText = Hex(0x9aa0a8);
constexpr Rgb kButtonOnGreen = Hex(0x2f8f4e);
constexpr Rgb kButtonOnRed = Hex(0xb8322e);
constexpr Rgb kButtonPressed = Hex(0x23272d);
constexpr Rgb kWhite = Hex(0xf0f0f0);

// Set in main before DrawAll and destroyed after it; Text reads it, so all drawing must happen
// between those two points.
cairo_font_face_t* gFont = nullptr;

void SetColor(cairo_t* cr, const Rgb& c)
{
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

// The radius is clamped to half the shorter side so the corner arcs never overlap. For example, 80
// x 20 with radius 30 gives r = 10 and semicircular ends. The new sub-path keeps any current point
// from being joined to the first arc by a line.
void RoundRect(cairo_t* cr, double l, double t, double w, double h, double radius)
{
  const double r = std::min(radius, std::min(w, h) / 2.0);
  cairo_new_sub_path(cr);
  cairo_arc(cr, l + w - r, t + r, r, -kPi / 2.0, 0.0);
  cairo_arc(cr, l + w - r, t + h - r, r, 0.0, kPi / 2.0);
  cairo_arc(cr, l + r, t + h - r, r, kPi / 2.0, kPi);
  cairo_arc(cr, l + r, t + r, r, kPi, 3.0 * kPi / 2.0);
  cairo_close_path(cr);
}

// fill_preserve keeps the path so the same outline can be stroked. The stroke is centred on the
// edge, so half its width falls outside the box; callers that fill a whole frame therefore inset
// by 1 point so the edge is not cut off by Write's clip.
void FillRound(cairo_t* cr, double l, double t, double w, double h, double radius, const Rgb& fill, const Rgb& edge,
               double edgeWidth = 1.0)
{
  RoundRect(cr, l, t, w, h, radius);
  SetColor(cr, fill);
  cairo_fill_preserve(cr);
  SetColor(cr, edge);
  cairo_set_line_width(cr, edgeWidth);
  cairo_stroke(cr);
}

enum class Align
{
  Left,
  Center,
  Right,
};

// Text in the bold font, vertically centred on cy; made smaller when wider than maxWidth.
void Text(cairo_t* cr, const char* s, double x, double cy, double size, const Rgb& color, Align align = Align::Center,
          double maxWidth = 0.0)
{
  cairo_set_font_face(cr, gFont);
  // The size is set on every call, so a shrink made by an earlier call never carries over.
  cairo_set_font_size(cr, size);
  cairo_text_extents_t te;
  cairo_text_extents(cr, s, &te);
  // Scales the size by maxWidth over the measured advance. For example, an advance of 75 at size
  // 10 with maxWidth 60 gives size 8. The text is then measured again so the alignment below uses
  // the width at the new size.
  if (maxWidth > 0.0 && te.x_advance > maxWidth)
  {
    cairo_set_font_size(cr, size * maxWidth / te.x_advance);
    cairo_text_extents(cr, s, &te);
  }
  cairo_font_extents_t fe;
  // The baseline sits at cy + (ascent - descent) / 2, which centres the font's ascent-to-descent
  // span on cy. Font-wide metrics are used rather than the string's ink, so all labels of one size
  // share a baseline.
  cairo_font_extents(cr, &fe);
  // Alignment uses the advance width, not the ink bounds.
  double left = x;
  if (align == Align::Center)
    left = x - te.x_advance / 2.0;
  else if (align == Align::Right)
    left = x - te.x_advance;
  SetColor(cr, color);
  cairo_move_to(cr, left, cy + (fe.ascent - fe.descent) / 2.0);
  cairo_show_text(cr, s);
}

// Writes an image of w x h points holding frames drawn one below the other.
bool Write(const std::string& folder, const char* name, double w, double h, int frames,
           const std::function<void(cairo_t*, int frame)>& draw)
{
  // Pixel sizes are points times kResolution, rounded; the height covers all frames. For example,
  // targetmode.png at 82 x 22 points with 5 frames becomes 164 x 220 pixels.
  const int pw = static_cast<int>(std::lround(w * kResolution));
  const int ph = static_cast<int>(std::lround(h * frames * kResolution));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
  cairo_t* cr = cairo_create(surface);
  // The scale is applied once; every later translate and coordinate is in points.
  cairo_scale(cr, kResolution, kResolution);
  for (int f = 0; f < frames; ++f)
  {
    // The save/restore pair keeps each frame's translate and clip from accumulating. Frame f
    // starts at y = h * f points, and the clip stops it from drawing into its neighbours.
    cairo_save(cr);
    cairo_translate(cr, 0.0, h * f);
    cairo_rectangle(cr, 0.0, 0.0, w, h);
    cairo_clip(cr);
    draw(cr, f);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  const std::string path = folder + "/" + name;
  // A failed write is reported and returned, but DrawAll still goes on to the remaining images.
  const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok)
    std::fprintf(stderr, "vantrel-draw-bitmaps: cannot write %s\n", path.c_str());
  return ok;
}

// ---- Layout of the static art (points) ----
struct Box
{
  // Edges are left, top, right and bottom in points; MX and MY are the midpoints.
  double l, t, r, b;
  double W() const { return r - l; }
  double H() const { return b - t; }
  double MX() const { return (l + r) / 2.0; }
  double MY() const { return (t + b) / 2.0; }
};

// The four display panels and the dark windows that hold the read-outs and boxes.
constexpr double kPanelPad = 12.0;
// Height of the caption strip above each window; kUnitH is the unit strip below it.
constexpr double kCaptionH = 28.0;
constexpr double kUnitH = 22.0;
// Indices 0 and 2 are loudness windows and 1 and 3 are true-peak windows; DrawCaptions and
// DrawUnits rely on this order.
const Box kWindows[4] = {
  {44, 190, 177, 257},   // source loudness
  {44, 349, 177, 416},   // source true peak
  {434, 190, 567, 257},  // target level
  {434, 349, 567, 416},  // target true peak
};
// For window 0, {44,190,177,257} gives a panel of {32, 156, 189, 283}. The top is 190 - 28 - 6 and
// the bottom is 257 + 22 + 4.
Box PanelOf(const Box& w)
{
  return {w.l - kPanelPad, w.t - kCaptionH - 6.0, w.r + kPanelPad, w.b + kUnitH + 4.0};
}
double CaptionY(const Box& w)
{
  // For window 0 this is 190 - 14 - 3 = 173, inside the caption strip between 156 and 190.
  return w.t - kCaptionH / 2.0 - 3.0;
}
double UnitY(const Box& w)
{
  // For window 0 this is 257 + 11 + 1 = 269, between the window bottom at 257 and the panel bottom
  // at 283.
  return w.b + kUnitH / 2.0 + 1.0;
}
// The gain box also positions the gain unit in DrawUnits; its MX of 137.5 matches the x of the
// "Gain" caption.
const Box kGainBox{114, 68, 161, 91};
const Box kPresetField{248, 7, 426, 33};

void DrawBackground(cairo_t* cr)
{
  // The gradient runs vertically over the full editor height, and the paint covers the whole clip.
  cairo_pattern_t* grad = cairo_pattern_create_linear(0.0, 0.0, 0.0, kEditorH);
  cairo_pattern_add_color_stop_rgb(grad, 0.0, kBackTop.r, kBackTop.g, kBackTop.b);
  cairo_pattern_add_color_stop_rgb(grad, 1.0, kBackBottom.r, kBackBottom.g, kBackBottom.b);
  cairo_set_source(cr, grad);
  cairo_paint(cr);
  cairo_pattern_destroy(grad);

  // Top bar with the product name and the preset field.
  SetColor(cr, kBar);
  cairo_rectangle(cr, 0, 0, kEditorW, 40);
  cairo_fill(cr);
  Text(cr, "VANTREL", 14, 20, 17, kWhite, Align::Left);
  // Placed at a fixed x after the product name, so changing that name's font or size means moving
  // this too.
  Text(cr, "3", 101, 20, 17, kAmber, Align::Left);
  Text(cr, "loudness match", 118, 21, 9, kCaptionDim, Align::Left);
  FillRound(cr, kPresetField.l, kPresetField.t, kPresetField.W(), kPresetField.H(), 4, kWindow, kPanelEdge);

  // Captions of the second row.
  Text(cr, "Target Mode", 52, 60, 10, kCaption);
  Text(cr, "Gain", 137.5, 60, 10, kCaption);
  Text(cr, "Match Mode", 240, 60, 10, kCaption);
  FillRound(cr, kGainBox.l, kGainBox.t, kGainBox.W(), kGainBox.H(), 3, kWindow, kWindowEdge);
  SetColor(cr, kPanelEdge);
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, 10, 104);
  cairo_line_to(cr, kEditorW - 10, 104);
  cairo_stroke(cr);

  // SOURCE -> TARGET.
  Text(cr, "SOURCE", PanelOf(kWindows[0]).l + PanelOf(kWindows[0]).W() / 2.0, 128, 15, kCaption);
  Text(cr, "TARGET", PanelOf(kWindows[2]).l + PanelOf(kWindows[2]).W() / 2.0, 128, 15, kCaption);
  SetColor(cr, kCaptionDim);
  cairo_set_line_width(cr, 3.0);
  // The shaft ends at 382 while the arrowhead spans x 378 to 392, so the head overlaps the shaft
  // and leaves no gap.
  cairo_move_to(cr, 232, 128);
  cairo_line_to(cr, 382, 128);
  cairo_stroke(cr);
  cairo_move_to(cr, 392, 128);
  cairo_line_to(cr, 378, 120);
  cairo_line_to(cr, 378, 136);
  cairo_close_path(cr);
  cairo_fill(cr);

  // The four panels with their windows.
  for (const Box& w : kWindows)
  {
    // Each panel is drawn before its window so the window lies on top.
    const Box p = PanelOf(w);
    FillRound(cr, p.l, p.t, p.W(), p.H(), 8, kPanel, kPanelEdge);
    FillRound(cr, w.l, w.t, w.W(), w.H(), 4, kWindow, kWindowEdge);
  }

  // Sockets of the round buttons in the centre column.
  const double sockets[3][3] = {{314, 193, 38}, {314, 303, 56}, {314, 413, 38}};
  for (const auto& s : sockets)
  {
    cairo_arc(cr, s[0], s[1], s[2], 0.0, 2.0 * kPi);
    SetColor(cr, kBar);
    cairo_fill(cr);
  }
  // Each label sits 8 points below its socket's bottom edge: 193 + 38 = 231, 303 + 56 = 359 and
  // 413 + 38 = 451.
  Text(cr, "bypass", 314, 239, 9, kCaptionDim);
  Text(cr, "match", 314, 366, 9, kCaptionDim);
  Text(cr, "true-peak limiter", 314, 459, 9, kCaptionDim);
}

// The captions of one mode: the mode name over both loudness panels, TP Max over both
// true-peak panels.
void DrawCaptions(cairo_t* cr, const char* mode)
{
  for (int i : {0, 2})
    Text(cr, mode, kWindows[i].MX(), CaptionY(kWindows[i]), 15, kAmber);
  for (int i : {1, 3})
    Text(cr, "TP Max", kWindows[i].MX(), CaptionY(kWindows[i]), 15, kAmber);
}

// The units of one mode: loudness unit under both loudness panels, dBTP under the true-peak
// panels and the gain unit beside the gain box.
void DrawUnits(cairo_t* cr, const char* loudnessUnit, const char* gainUnit)
{
  for (int i : {0, 2})
    Text(cr, loudnessUnit, kWindows[i].MX(), UnitY(kWindows[i]), 12, kCaption);
  for (int i : {1, 3})
    Text(cr, "dBTP", kWindows[i].MX(), UnitY(kWindows[i]), 12, kCaption);
  // Left-aligned at x = 161 + 4 = 165 and centred on the gain box's middle at y = 79.5.
  Text(cr, gainUnit, kGainBox.r + 4, kGainBox.MY(), 11, kCaption, Align::Left);
}

// A rectangular push or switch button with a label; lit frames glow in color.
void DrawRectButton(cairo_t* cr, double w, double h, const char* label, bool lit, bool pressed, const Rgb& color)
{
  // Pressed overrides lit.
  const Rgb fill = pressed ? kButtonPressed : (lit ? color : kButtonOff);
  FillRound(cr, 1, 1, w - 2, h - 2, 5, fill, lit ? Hex(0xd0d0d0, 0.5) : kButtonOffEdge);
  // Pressed labels drop by 1 point. Buttons taller than 30 points get size 12, so the 34-point
  // buttons use 12.
  Text(cr, label, w / 2.0, h / 2.0 + (pressed ? 1.0 : 0.0), h > 30 ? 12 : 10, lit ? kWhite : kButtonText);
}

// A round button with a label and a ring that lights when on.
void DrawRoundButton(cairo_t* cr, double size, const char* label, bool lit, const Rgb& color)
{
  const double c = size / 2.0;
  // The 2-point ring reaches 1 point beyond r, so r = c - 3 leaves a 2-point margin. For size 64,
  // c = 32 and r = 29.
  const double r = c - 3.0;
  cairo_pattern_t* grad = cairo_pattern_create_linear(0.0, 0.0, 0.0, size);
  const Rgb top = lit ? color : Hex(0x444a55);
  // The lit gradient ends at 60% of the button colour.
  const Rgb bottom = lit ? Rgb{color.r * 0.6, color.g * 0.6, color.b * 0.6, 1.0} : Hex(0x2a2e35);
  cairo_pattern_add_color_stop_rgb(grad, 0.0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(grad, 1.0, bottom.r, bottom.g, bottom.b);
  cairo_arc(cr, c, c, r, 0.0, 2.0 * kPi);
  cairo_set_source(cr, grad);
  cairo_fill_preserve(cr);
  // The pattern is released after the fill; SetColor then replaces it as the source for the ring.
  cairo_pattern_destroy(grad);
  SetColor(cr, lit ? kWhite : kButtonOffEdge);
  cairo_set_line_width(cr, 2.0);
  cairo_stroke(cr);
  // Only sizes above 80 get size 18, which among the calls here is just the 100-point MATCH
  // button.
  Text(cr, label, c, c, size > 80 ? 18 : 11, lit ? kWhite : kButtonText);
}

// Draws a 24-point button whose triangle spans y 7 to 17 around the centre line at 12, pointing
// right for next and left for previous.
void DrawTriangleButton(cairo_t* cr, bool next, bool pressed)
{
  FillRound(cr, 1, 1, 22, 22, 4, pressed ? kButtonPressed : kButtonOff, kButtonOffEdge);
  SetColor(cr, pressed ? kAmber : kButtonText);
  if (next)
  {
    cairo_move_to(cr, 9, 7);
    cairo_line_to(cr, 17, 12);
    cairo_line_to(cr, 9, 17);
  }
  else
  {
    cairo_move_to(cr, 15, 7);
    cairo_line_to(cr, 7, 12);
    cairo_line_to(cr, 15, 17);
  }
  cairo_close_path(cr);
  cairo_fill(cr);
}

bool DrawAll(const std::string& out)
{
  bool ok = true;
  // The &= chain keeps drawing after any failure; the result is false if any single write failed.
  ok &= Write(out, "background.png", kEditorW, kEditorH, 1, [](cairo_t* cr, int) { DrawBackground(cr); });

  struct Caption
  {
    const char* file;
    const char* mode;
  };
  const Caption captions[] = {{"text_EBU_IL.png", "EBU IL"},   {"text_EBU_SL.png", "EBU SL Max"},
                              {"text_RMS_IL.png", "RMS IL"},   {"text_RMS_SL.png", "RMS SL Max"},
                              {"text_DIAL_IL.png", "Dial IL"}};
  for (const Caption& c : captions)
    ok &= Write(out, c.file, kEditorW, kEditorH, 1, [&](cairo_t* cr, int) { DrawCaptions(cr, c.mode); });

  struct Units
  {
    const char* file;
    const char* loudness;
    const char* gain;
  };
  // Each base name comes in an FS0 and an FS1 variant with different unit strings.
  const Units units[] = {{"text_EBU_FS0.png", "LUFS", "LU"}, {"text_EBU_FS1.png", "LU", "LU"},
                         {"text_RMS_FS0.png", "dBFS", "dB"}, {"text_RMS_FS1.png", "dB", "dB"},
                         {"text_DIAL_FS0.png", "LUFS", "LU"}, {"text_DIAL_FS1.png", "LU", "LU"}};
  for (const Units& u : units)
    ok &= Write(out, u.file, kEditorW, kEditorH, 1, [&](cairo_t* cr, int) { DrawUnits(cr, u.loudness, u.gain); });

  // Frame 0 is dim and frame 1 amber. All three diagonals go into one path that is stroked once.
  ok &= Write(out, "button_resize.png", 16, 16, 2, [](cairo_t* cr, int f) {
    SetColor(cr, f == 1 ? kAmber : kCaptionDim);
    cairo_set_line_width(cr, 1.5);
    for (double d : {4.0, 8.0, 12.0})
    {
      cairo_move_to(cr, 15 - d, 15);
      cairo_line_to(cr, 15, 15 - d);
    }
    cairo_stroke(cr);
  });

  // Indexed by frame, so this array needs exactly as many entries as the 5 frames below.
  const char* modes[] = {"EBU IL", "EBU SL Max", "RMS IL", "RMS SL Max", "Dialog"};
  ok &= Write(out, "targetmode.png", 82, 22, 5, [&](cairo_t* cr, int f) {
    FillRound(cr, 1, 1, 80, 20, 4, kWindow, kPanelEdge);
    // Centred at 36.5, left of the drop arrow, with a 60-point limit so longer names shrink
    // instead of reaching the arrow.
    Text(cr, modes[f], 36.5, 11, 10, kAmber, Align::Center, 60.0);
    SetColor(cr, kCaption);
    cairo_move_to(cr, 70, 9);
    cairo_line_to(cr, 77, 9);
    cairo_line_to(cr, 73.5, 14);
    cairo_close_path(cr);
    cairo_fill(cr);
  });
  // Frame 0 reads "relative" and frame 1 "absolute".
  ok &= Write(out, "matchmode.png", 82, 22, 2, [](cairo_t* cr, int f) {
    FillRound(cr, 1, 1, 80, 20, 4, kWindow, kPanelEdge);
    Text(cr, f == 0 ? "relative" : "absolute", 41, 11, 10, kGold);
  });
  // SYNC and MONO light on frame 1, while RESET is only pressed on frame 1 and never lit.
  ok &= Write(out, "sync.png", 60, 34, 2, [](cairo_t* cr, int f) { DrawRectButton(cr, 60, 34, "SYNC", f == 1, false, kButtonOnGreen); });
  ok &= Write(out, "mono.png", 60, 34, 2, [](cairo_t* cr, int f) { DrawRectButton(cr, 60, 34, "MONO", f == 1, false, kButtonOnGreen); });
  ok &= Write(out, "reset.png", 60, 34, 2, [](cairo_t* cr, int f) { DrawRectButton(cr, 60, 34, "RESET", false, f == 1, kButtonOnGreen); });
  ok &= Write(out, "matchtarget.png", 100, 100, 2, [](cairo_t* cr, int f) { DrawRoundButton(cr, 100, "MATCH", f == 1, kAmber); });
  ok &= Write(out, "limit.png", 64, 64, 2, [](cairo_t* cr, int f) { DrawRoundButton(cr, 64, "LIMIT", f == 1, kButtonOnGreen); });
  ok &= Write(out, "bypass.png", 64, 64, 2, [](cairo_t* cr, int f) { DrawRoundButton(cr, 64, "BYPASS", f == 1, kButtonOnRed); });
  ok &= Write(out, "button_previous.png", 24, 24, 2, [](cairo_t* cr, int f) { DrawTriangleButton(cr, false, f == 1); });
  ok &= Write(out, "button_next.png", 24, 24, 2, [](cairo_t* cr, int f) { DrawTriangleButton(cr, true, f == 1); });
  ok &= Write(out, "pluginmenu.png", 23, 23, 2, [](cairo_t* cr, int f) {
    FillRound(cr, 1, 1, 21, 21, 4, f == 1 ? kPanelEdge : kButtonOff, kButtonOffEdge);
    SetColor(cr, f == 1 ? kAmber : kButtonText);
    // Three bars 2 points tall, centred at y 7.5, 11.5 and 15.5; they are filled together once.
    for (double y : {7.5, 11.5, 15.5})
      cairo_rectangle(cr, 6, y - 1, 11, 2);
    cairo_fill(cr);
  });
  // Each 12 x 24 frame holds a shaft, an arrowhead below it and a base bar.
  ok &= Write(out, "iconupdateavailable.png", 12, 24, 2, [](cairo_t* cr, int f) {
    SetColor(cr, f == 1 ? kAmber : kCaptionDim);
    cairo_rectangle(cr, 4.5, 5, 3, 8);
    cairo_fill(cr);
    cairo_move_to(cr, 1.5, 12);
    cairo_line_to(cr, 10.5, 12);
    cairo_line_to(cr, 6, 17);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_rectangle(cr, 1.5, 18.5, 9, 1.5);
    cairo_fill(cr);
  });
  return ok;
}
} // namespace

int main(int argc, char** argv)
{
  // Wrong argument counts exit with 2; a font that cannot be read exits with 1.
  if (argc != 3)
  {
    std::fprintf(stderr, "usage: vantrel-draw-bitmaps <output folder> <bold font file>\n");
    return 2;
  }
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, argv[2], 0, &face) != 0)
  {
    std::fprintf(stderr, "vantrel-draw-bitmaps: cannot read the font %s\n", argv[2]);
    return 1;
  }
  // Created only after the face loads, and destroyed before the face and the library are released.
  gFont = cairo_ft_font_face_create_for_ft_face(face, 0);
  const bool ok = DrawAll(argv[1]);
  cairo_font_face_destroy(gFont);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  // Returns nonzero if any image failed to write.
  return ok ? 0 : 1;
}
