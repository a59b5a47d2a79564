/*
 * Implements the editor's graphics context on cairo and FreeType. It keeps the editor size in
 * points with a draw scale and renders into an offscreen ARGB image at the matching pixel size.
 * Fonts and decoded bitmaps are cached by name for the context's lifetime. The context owns the
 * attached controls plus four overlays (corner resizer, text entry, popup menu, modal dialog), and
 * routes mouse and key events to the overlays before the ordinary controls. ProcessEvents drives
 * each frame: idle tick, window events, then IsDirty, Draw and PresentToWindow; drawing primitives
 * work only inside Draw, while text measurement works at any time. Parameter values flow in
 * through the delegate's control value callback and out through SendParameterValueFromUI, which
 * echoes the stored value to the other bound controls.
 */
#include "platform/igraphics/IGraphics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "platform/igraphics/IControls.h"
#include "platform/igraphics/IModalDialogControl.h"
#include "platform/igraphics/IPopupMenuControl.h"
#include "platform/igraphics/ITextEntryControl.h"
#include "platform/igraphics/PendingDialog.h"
#include "platform/igraphics/X11Window.h"
#include "platform/iplug/IPlugAPIBase.h"
#include "platform/iplug/IPlugParameter.h"
#include "platform/os/Desktop.h"
#include "resources/Resources.h"

namespace iplug::igraphics
{
namespace
{
// Channel values run 0..255; dividing by this gives cairo's 0..1 components.
constexpr double kMaxChannel = 255.0;
// The tooltip's top-left sits this far right of and below the mouse, in points; SetTooltip then
// pulls the box back inside the editor.
constexpr float kTooltipOffsetX = 12.f;
constexpr float kTooltipOffsetY = 18.f;
constexpr float kTooltipPad = 4.f;
constexpr float kTooltipTextSize = 12.f;
// Colours are written alpha first, the same order GetPixel uses when it builds an IColor.
constexpr IColor kTooltipBG{240, 255, 255, 225};
constexpr IColor kTooltipFrame{255, 90, 90, 90};
constexpr IColor kTooltipText{255, 20, 20, 20};
// Draw paints this with the SOURCE operator over the clip before any control draws, so each redraw
// replaces whatever the region held before.
constexpr IColor kClearColor = COLOR_BLACK;
// ProcessEvents divides this by mFPS, in integer arithmetic, for the minimum gap between frames;
// at 60 fps that is 16 ms.
constexpr int kMillisPerSecond = 1000;
// The embedded file of the framework's default font.
constexpr const char* kDefaultFontFile = "Roboto-Regular.ttf";

// A null blend means full weight and OVER. Otherwise the colour's alpha is multiplied by the
// weight clamped to 0..1, so A = 255 with weight 0.5 gives alpha 0.5, and an Add blend switches
// the operator to ADD.
void SetSourceColor(cairo_t* cr, const IColor& c, const IBlend* blend)
{
  const double weight = blend ? std::clamp(static_cast<double>(blend->mWeight), 0.0, 1.0) : 1.0;
  cairo_set_source_rgba(cr, c.R / kMaxChannel, c.G / kMaxChannel, c.B / kMaxChannel, c.A / kMaxChannel * weight);
  cairo_set_operator(cr, blend && blend->mMethod == EBlend::Add ? CAIRO_OPERATOR_ADD : CAIRO_OPERATOR_OVER);
}

// Rounds to the nearest pixel and never returns less than 1, so a surface size stays positive: 300
// points at 1.5 gives 450, and 1 point at 0.25 gives 1 rather than 0.
int ToPixels(int points, float scale)
{
  return std::max(1, static_cast<int>(std::lround(points * static_cast<double>(scale))));
}

// A FreeType face and its own library, freed together when cairo drops the font face.
struct FtFont
{
  // Each font initialises its own FT_Library, so freeing one face never touches the library of
  // another.
  FT_Library mLibrary = nullptr;
  FT_Face mFace = nullptr;
};

// Only its address is used: it is the key under which an FtFont is attached to its cairo font
// face.
const cairo_user_data_key_t kFtFontKey{};

// Runs as the user-data destructor when cairo drops the face's last reference, and directly on
// load failures. The null checks allow a partly initialised FtFont, and the face is freed before
// the library it was created from.
void DestroyFtFont(void* data)
{
  auto* font = static_cast<FtFont*>(data);
  if (font->mFace)
    FT_Done_Face(font->mFace);
  if (font->mLibrary)
    FT_Done_FreeType(font->mLibrary);
  delete font;
}
} // namespace

// The decoded pixels of a bitmap: a premultiplied ARGB image surface.
class APIBitmap
{
public:
  // Takes over the surface's reference, which the destructor releases.
  explicit APIBitmap(cairo_surface_t* surface) : mSurface(surface) {}
  ~APIBitmap() { cairo_surface_destroy(mSurface); }
  // Copying is deleted so each surface is destroyed once; sharing goes through the shared_ptr held
  // by the cache and by IBitmap.
  APIBitmap(const APIBitmap&) = delete;
  APIBitmap& operator=(const APIBitmap&) = delete;
  cairo_surface_t* Surface() const { return mSurface; }

private:
  cairo_surface_t* mSurface = nullptr;
};

// Decodes a PNG from memory into an image surface (BitmapDecode.cpp).
cairo_surface_t* DecodePng(const unsigned char* data, size_t size, int& width, int& height);

// The offscreen image at WindowWidth x WindowHeight pixels plus the cairo contexts drawing on it.
struct IGraphics::Surface
{
  cairo_surface_t* mImage = nullptr;
  // The drawing primitives return early while this is null, so they only draw during Draw.
  cairo_t* mCr = nullptr;       // while drawing
  // Unlike mCr, this lives as long as the surface and carries no scale transform, so MeasureText
  // gives results in points from event handlers too, for example when SetTooltip sizes its box.
  cairo_t* mMeasure = nullptr;  // for text measurement at any time

  // The contexts go before the image they target.
  ~Surface()
  {
    if (mCr)
      cairo_destroy(mCr);
    if (mMeasure)
      cairo_destroy(mMeasure);
    if (mImage)
      cairo_surface_destroy(mImage);
  }
};

// Fonts keyed by name cut to kMaxFontNameBytes and decoded bitmaps keyed by resource file name,
// both kept for the context's lifetime; one options object is applied at every font selection.
struct ResourceCache
{
  // The map owns one reference to each face, released in the destructor or when LoadFontInto
  // replaces the entry.
  std::map<std::string, cairo_font_face_t*> mFonts;
  std::map<std::string, std::shared_ptr<const APIBitmap>> mBitmaps;
  cairo_font_options_t* mFontOptions = nullptr;

  ResourceCache()
  {
    // Grayscale antialiasing without hinting is applied to every text draw and measurement through
    // SelectFont.
    mFontOptions = cairo_font_options_create();
    // Unhinted metrics keep text widths proportional to the draw scale.
    cairo_font_options_set_hint_metrics(mFontOptions, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(mFontOptions, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(mFontOptions, CAIRO_ANTIALIAS_GRAY);
  }
  ~ResourceCache()
  {
    // Releases the map's references; cairo frees each FtFont once a face's last reference is gone.
    for (auto& [name, face] : mFonts)
      cairo_font_face_destroy(face);
    cairo_font_options_destroy(mFontOptions);
  }
  ResourceCache(const ResourceCache&) = delete;
  ResourceCache& operator=(const ResourceCache&) = delete;
};

// ---- Construction ----

IGraphics::IGraphics(IEditorDelegate& delegate, int width, int height, int fps, float drawScale, EBackend backend)
  : mDelegate(delegate)
  , mBackend(backend)
  , mWidth(std::clamp(width, 1, kMaxEditorPoints))
  , mHeight(std::clamp(height, 1, kMaxEditorPoints))
  , mFPS(fps > 0 ? fps : kDefaultFps)
  , mDrawScale(std::isfinite(drawScale) && drawScale > 0.f ? drawScale : 1.f)
  , mResources(std::make_unique<ResourceCache>())
{
  // The image is sized from the clamped size and scale; if cairo cannot create it, mSurface stays
  // null and HasDrawingContext reports false.
  RecreateSurface();
  // Only the X11 backend connects to a display here; a failed connection leaves no window object,
  // and OpenWindow tries again later.
  if (backend == EBackend::X11)
  {
    mWindow = std::make_unique<X11Window>(*this);
    if (!mWindow->OpenDisplay())
      mWindow.reset();
  }
  // The delegate pushes parameter changes to the controls through this callback; it captures this,
  // so the destructor clears it.
  mDelegate.SetControlValueFunc(
    [this](int paramIdx, double value, bool normalized) { SetControlValueFromDelegate(paramIdx, value, normalized); });
}

IGraphics::~IGraphics()
{
  // Unhooked first so no delegate callback can reach an editor that is being torn down.
  mDelegate.SetControlValueFunc(nullptr);
  if (mDelegate.GetUI() == this)
    mDelegate.SetUI(nullptr);
  // The prompt targets point at controls, so they are cleared before the window and the controls
  // are destroyed.
  mInPopupMenu = nullptr;
  mInTextEntry = nullptr;
  CancelDialog();  // a dialog program still open is ended and reaped with the editor
  mWindow.reset();
  RemoveAllControls();
}

// Needs the image; the X11 backend also needs a live display connection, while other backends need
// only the image.
bool IGraphics::HasDrawingContext() const
{
  if (!mSurface || !mSurface->mImage)
    return false;
  return mBackend != EBackend::X11 || (mWindow && mWindow->HasDisplay());
}

int IGraphics::WindowWidth() const
{
  return ToPixels(mWidth, mDrawScale);
}

int IGraphics::WindowHeight() const
{
  return ToPixels(mHeight, mDrawScale);
}

// Null when the delegate is not an IPlugAPIBase; SendParameterValueFromUI and the mouse handlers
// then skip talking to the host.
IPlugAPIBase* IGraphics::GetAPI() const
{
  return dynamic_cast<IPlugAPIBase*>(&mDelegate);
}

IParam* IGraphics::GetParam(int paramIdx) const
{
  auto* plugin = dynamic_cast<IPluginBase*>(&mDelegate);
  // Null when the delegate is not a plugin base, which makes every control parameter lookup
  // through here fail.
  return plugin ? plugin->GetParam(paramIdx) : nullptr;
}

// The new surface is built fully before it is installed. If cairo cannot create the image, the old
// surface is dropped as well and none is left, so drawing stops until a later call succeeds; mCr
// is left null because only Draw sets it.
bool IGraphics::RecreateSurface()
{
  auto surface = std::make_unique<Surface>();
  surface->mImage = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, WindowWidth(), WindowHeight());
  if (cairo_surface_status(surface->mImage) != CAIRO_STATUS_SUCCESS)
  {
    mSurface.reset();
    return false;
  }
  // The measurement context targets the new image, and AttachControl and Resize callers can
  // measure text straight after a resize.
  surface->mMeasure = cairo_create(surface->mImage);
  mSurface = std::move(surface);
  return true;
}

// Values below 1 and unchanged values are ignored; otherwise every control, overlays included,
// reloads its bitmaps, and all are marked for redraw.
void IGraphics::SetScreenScale(int scale)
{
  if (scale < 1 || scale == mScreenScale)
    return;
  mScreenScale = scale;
  ForAllControls([](IControl& c) { c.OnRescale(); });
  SetAllControlsDirty();
}

// ---- Resources ----

namespace
{
// Registers the embedded font file under name in cache (replacing a font of that name).
bool LoadFontInto(ResourceCache& cache, const char* name, const char* fileName)
{
  // A null name or file, or an empty name, is rejected; the file is looked up among the embedded
  // resources.
  if (!name || !fileName || !*name)
    return false;
  const vantrel::resources::Resource* res = vantrel::resources::Find(fileName);
  if (!res)
    return false;
  // The unique_ptr guards the FtFont until cairo takes it; each failure path frees whatever was
  // initialised through DestroyFtFont.
  auto font = std::make_unique<FtFont>();
  if (FT_Init_FreeType(&font->mLibrary) != 0)
  {
    DestroyFtFont(font.release());
    return false;
  }
  // FreeType reads the face from res->mData in place, so the face depends on that memory for its
  // whole life.
  if (FT_New_Memory_Face(font->mLibrary, res->mData, static_cast<FT_Long>(res->mSize), 0, &font->mFace) != 0)
  {
    DestroyFtFont(font.release());
    return false;
  }
  cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(font->mFace, 0);
  // Attaching the FtFont as user data ties its release to the face; if creation or attaching
  // fails, destroying the face would not free it, so it is freed here.
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
      cairo_font_face_set_user_data(face, &kFtFontKey, font.get(), DestroyFtFont) != CAIRO_STATUS_SUCCESS)
  {
    cairo_font_face_destroy(face);
    DestroyFtFont(font.release());
    return false;
  }
  // Ownership has passed to cairo, so the guard lets go without freeing.
  font.release();  // cairo frees it with the face
  // The key is cut to kMaxFontNameBytes, as in HasFont and SelectFont, so names that differ only
  // past that length share one entry.
  std::string key(name, std::min(std::strlen(name), static_cast<size_t>(kMaxFontNameBytes)));
  // Re-registering a name drops the map's reference to the old face and stores the new one.
  if (auto it = cache.mFonts.find(key); it != cache.mFonts.end())
  {
    cairo_font_face_destroy(it->second);
    it->second = face;
  }
  else
  {
    cache.mFonts.emplace(std::move(key), face);
  }
  return true;
}
} // namespace

bool IGraphics::LoadFont(const char* name, const char* fileName)
{
  return LoadFontInto(*mResources, name, fileName);
}

bool IGraphics::HasFont(const char* name) const
{
  // A null name is false; the lookup cuts the name the same way LoadFontInto does.
  return name && mResources->mFonts.count(std::string(name).substr(0, kMaxFontNameBytes)) > 0;
}

IBitmap IGraphics::LoadBitmap(const char* fileName, int nStates, bool framesAreHorizontal, int /*targetScale*/)
{
  // A null name, an unknown resource or a failed decode returns an empty IBitmap; failures are not
  // cached, so a later call tries again.
  if (!fileName)
    return {};
  // A count of 0 or below becomes a single frame.
  nStates = std::max(nStates, 1);
  std::shared_ptr<const APIBitmap> pixels;
  // A cache hit shares the decoded pixels; frame count and orientation come from this call, so one
  // image can be loaded with different frame layouts.
  if (auto it = mResources->mBitmaps.find(fileName); it != mResources->mBitmaps.end())
  {
    pixels = it->second;
  }
  else
  {
    const vantrel::resources::Resource* res = vantrel::resources::Find(fileName);
    if (!res)
      return {};
    int w = 0;
    int h = 0;
    cairo_surface_t* surface = DecodePng(res->mData, res->mSize, w, h);
    if (!surface)
      return {};
    pixels = std::make_shared<const APIBitmap>(surface);
    mResources->mBitmaps.emplace(fileName, pixels);
  }
  cairo_surface_t* s = pixels->Surface();
  return IBitmap(pixels, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s), fileName, nStates,
                 framesAreHorizontal, kBitmapResourceScale);
}

IBitmap IGraphics::GetScaledBitmap(const IBitmap& bitmap)
{
  // Invalid bitmaps come back unchanged; valid ones are reloaded by resource name, which is served
  // from the cache.
  if (!bitmap.IsValid())
    return bitmap;
  return LoadBitmap(bitmap.GetResourceName().c_str(), bitmap.N(), bitmap.GetFramesAreHorizontal(), mScreenScale);
}

// ---- Controls ----

void IGraphics::PrepareControl(IControl& control)
{
  // Every control, overlays included, gets its graphics pointer here before OnAttached runs.
  control.SetGraphics(this);
}

IControl* IGraphics::AttachControl(IControl* control, int tag)
{
  // A null control returns null; otherwise mControls takes ownership, and the tag, graphics
  // pointer and parameter values are set before OnAttached.
  if (!control)
    return nullptr;
  mControls.emplace_back(control);
  control->SetTag(tag);
  PrepareControl(*control);
  // Each value bound to a parameter starts at that parameter's normalised value, so the first
  // drawing shows the plugin's state; unbound values keep their own.
  for (int v = 0; v < control->NVals(); ++v)
    if (const IParam* param = control->GetParam(v))
      control->SetValue(param->GetNormalized(), v);
  control->OnAttached();
  control->SetDirty(false);
  return control;
}

IControl* IGraphics::GetControl(int index) const
{
  // An out-of-range index, negative included, gives null.
  return index >= 0 && index < NControls() ? mControls[static_cast<size_t>(index)].get() : nullptr;
}

IControl* IGraphics::GetControlWithTag(int tag) const
{
  // kNoTag never matches, so untagged controls cannot be found; with duplicate tags the first
  // attached wins.
  if (tag == kNoTag)
    return nullptr;
  for (const auto& c : mControls)
    if (c->GetTag() == tag)
      return c.get();
  return nullptr;
}

int IGraphics::GetControlIdx(const IControl* control) const
{
  // Returns -1 for overlays and unknown pointers; the event handlers use this to tell ordinary
  // controls from overlays.
  for (int i = 0; i < NControls(); ++i)
    if (mControls[static_cast<size_t>(i)].get() == control)
      return i;
  return -1;
}

void IGraphics::RemoveAllControls()
{
  // The dialog is cancelled and every pointer into the controls cleared before the controls are
  // destroyed, so no handler follows a freed control.
  CancelDialog();  // its answer would go to a control that is gone
  mInPopupMenu = nullptr;
  mInTextEntry = nullptr;
  mMouseOver = nullptr;
  mCapturedControl = nullptr;
  mMouseOverIdx = -1;
  mControls.clear();
  mCornerResizer.reset();
  mTextEntryControl.reset();
  mPopupMenuControl.reset();
  mModalDialogControl.reset();
}

void IGraphics::AttachCornerResizer(ICornerResizerControl* control, EUIResizerMode mode, bool layoutOnResize)
{
  // A null control leaves the current resizer in place. Hover and capture pointers to the old
  // resizer are cleared because reset destroys it; the new one is attached, moved to the corner by
  // OnResize and given its bitmaps by OnRescale. The mode and flag are read by OnMouseDrag and
  // Resize.
  if (!control)
    return;
  if (mMouseOver == mCornerResizer.get())
    mMouseOver = nullptr;
  if (mCapturedControl == mCornerResizer.get())
    mCapturedControl = nullptr;
  mCornerResizer.reset(control);
  mResizerMode = mode;
  mLayoutOnResize = layoutOnResize;
  PrepareControl(*control);
  control->OnAttached();
  control->OnResize();
  control->OnRescale();
  control->SetDirty(false);
}

void IGraphics::AttachTextEntryControl()
{
  // The overlay is created on first use; later calls keep the existing one.
  if (mTextEntryControl)
    return;
  mTextEntryControl = std::make_unique<ITextEntryControl>();
  PrepareControl(*mTextEntryControl);
}

void IGraphics::AttachPopupMenuControl(const IText& text, const IRECT& bounds)
{
  if (mPopupMenuControl)
    return;
  mPopupMenuControl = std::make_unique<IPopupMenuControl>(text, bounds);
  PrepareControl(*mPopupMenuControl);
}

// Visits ordinary controls in attach order, then the resizer, text entry, popup menu and dialog,
// the same order Draw paints them.
void IGraphics::ForAllControls(const std::function<void(IControl&)>& func)
{
  for (auto& c : mControls)
    func(*c);
  if (mCornerResizer)
    func(*mCornerResizer);
  if (mTextEntryControl)
    func(*mTextEntryControl);
  if (mPopupMenuControl)
    func(*mPopupMenuControl);
  if (mModalDialogControl)
    func(*mModalDialogControl);
}

void IGraphics::SetControlValueFromDelegate(int paramIdx, double value, bool normalized)
{
  // A plain value is normalised through the parameter; without a parameter the value is used as
  // given. Each value of every ordinary control bound to paramIdx is updated; overlays are not
  // visited.
  const IParam* param = GetParam(paramIdx);
  const double norm = normalized || !param ? value : param->ToNormalized(value);
  for (auto& c : mControls)
    for (int v = 0; v < c->NVals(); ++v)
      if (c->GetParamIdx(v) == paramIdx)
        c->SetValueFromDelegate(norm, v);
}

void IGraphics::UpdateControlsFromParams()
{
  // Resyncs every bound value of the ordinary controls from its parameter's current normalised
  // value.
  for (auto& c : mControls)
    for (int v = 0; v < c->NVals(); ++v)
      if (const IParam* param = c->GetParam(v))
        c->SetValueFromDelegate(param->GetNormalized(), v);
}

void IGraphics::SendParameterValueFromUI(const IControl* sender, int paramIdx, double normalizedValue)
{
  // An unknown parameter or missing API does nothing. After sending, the value the parameter now
  // holds is read back and given to every other control bound to it; the sender is skipped because
  // it already shows its own value.
  IPlugAPIBase* api = GetAPI();
  if (!api || !api->GetParam(paramIdx))
    return;
  api->SendParameterValueFromUI(paramIdx, normalizedValue);
  const double now = api->GetParam(paramIdx)->GetNormalized();
  for (auto& c : mControls)
  {
    if (c.get() == sender)
      continue;
    for (int v = 0; v < c->NVals(); ++v)
      if (c->GetParamIdx(v) == paramIdx)
        c->SetValueFromDelegate(now, v);
  }
}

// ---- Size and scale ----

void IGraphics::SetScaleConstraints(float lo, float hi)
{
  // Non-finite or non-positive limits are ignored; reversed limits are swapped, so (2, 0.5) gives
  // 0.5..2.
  if (!std::isfinite(lo) || !std::isfinite(hi) || lo <= 0.f || hi <= 0.f)
    return;
  mMinScale = std::min(lo, hi);
  mMaxScale = std::max(lo, hi);
}

void IGraphics::SetSizeConstraints(int widthLo, int widthHi, int heightLo, int heightHi)
{
  // Each pair is ordered, then clamped to 1..kMaxEditorPoints, so (800, 200) sets the width range
  // 200..800.
  mMinWidth = std::clamp(std::min(widthLo, widthHi), 1, kMaxEditorPoints);
  mMaxWidth = std::clamp(std::max(widthLo, widthHi), 1, kMaxEditorPoints);
  mMinHeight = std::clamp(std::min(heightLo, heightHi), 1, kMaxEditorPoints);
  mMaxHeight = std::clamp(std::max(heightLo, heightHi), 1, kMaxEditorPoints);
}

void IGraphics::Resize(int width, int height, float scale)
{
  // Width and height are clamped to the size constraints and the scale to the scale constraints,
  // with a non-finite scale keeping the current one; when nothing changes, nothing is rebuilt or
  // notified.
  width = std::clamp(width, mMinWidth, mMaxWidth);
  height = std::clamp(height, mMinHeight, mMaxHeight);
  if (!std::isfinite(scale))
    scale = mDrawScale;
  scale = std::clamp(scale, mMinScale, mMaxScale);
  if (width == mWidth && height == mHeight && scale == mDrawScale)
    return;
  mWidth = width;
  mHeight = height;
  mDrawScale = scale;
  // The image is rebuilt at the new pixel size, so every control is marked dirty below.
  RecreateSurface();
  // The resizer reloads its bitmaps first; its OnResize in the loop below moves it to the new
  // corner.
  if (mCornerResizer)
    mCornerResizer->OnRescale();
  if (mWindow && mWindow->IsOpen())
    mWindow->Resize(WindowWidth(), WindowHeight());
  // The host callback gets the new size in pixels, not points.
  if (mWindowResizeFunc)
    mWindowResizeFunc(WindowWidth(), WindowHeight());
  ForAllControls([](IControl& c) { c.OnResize(); });
  SetAllControlsDirty();
  // The layout function runs only when AttachCornerResizer asked for layout on resize.
  if (mLayoutOnResize && mDelegate.mLayoutFunc)
    mDelegate.mLayoutFunc(this);
}

void IGraphics::EndDragResize()
{
  // Ends the drag gesture begun by the resizer and marks it for redraw.
  mResizingInProcess = false;
  if (mCornerResizer)
    mCornerResizer->SetDirty(false);
}

// ---- Switches ----

void IGraphics::EnableTooltips(bool enable)
{
  mEnableTooltips = enable;
  // Disabling clears any tooltip on screen.
  if (!enable)
    SetTooltip("", 0.f, 0.f);
}

ECursor IGraphics::SetMouseCursor(ECursor cursor)
{
  // Returns the previous cursor so a caller can restore it later; without an open window the
  // cursor is applied when OpenWindow opens one.
  const ECursor previous = mCursor;
  mCursor = cursor;
  if (mWindow && mWindow->IsOpen())
    mWindow->SetCursor(mCursor, mCursorHidden);
  return previous;
}

void IGraphics::HideCursor(bool hide, bool lock)
{
  mCursorHidden = hide;
  // The lock holds only while hidden, so showing the cursor also releases it.
  mCursorLocked = hide && lock;
  if (mWindow && mWindow->IsOpen())
    mWindow->SetCursor(mCursor, mCursorHidden);
}

// ---- Platform services ----

bool IGraphics::OpenURL(const char* url, const char* msgWindowTitle, const char* confirmMsg,
                        const char* errMsgOnFailure)
{
  // A non-empty confirmMsg asks first, and any answer but yes cancels; the error message is shown
  // only on failure and only when given.
  if (!url || !*url)
    return false;
  if (confirmMsg && *confirmMsg && ShowMessageBox(confirmMsg, msgWindowTitle, kMB_YESNO) != kYES)
    return false;
  const bool opened = vantrel::os::OpenAddress(url);
  if (!opened && errMsgOnFailure && *errMsgOnFailure)
    ShowMessageBox(errMsgOnFailure, msgWindowTitle, kMB_OK);
  return opened;
}

bool IGraphics::OpenURLTellingFailure(const char* url, const char* what, const char* caption)
{
  // A started opener is queued so PollPendingOpens can report a later failure; the other outcomes
  // are reported now, except going offline.
  if (!url || !*url)
    return false;
  // Null what and caption become empty strings for the messages.
  PendingOpen open{{}, what ? what : "", url, caption ? caption : ""};
  const std::string cannot = "Cannot open " + open.mWhat + ": ";
  switch (vantrel::os::OpenAddressWatched(open.mURL, open.mWatch))
  {
    case vantrel::os::EOpenResult::kStarted:
      mPendingOpens.push_back(std::move(open));
      return true;
    case vantrel::os::EOpenResult::kOffline:
      return false;  // as OpenURL: nothing is opened and nothing is said
    case vantrel::os::EOpenResult::kNoOpener:
      ShowMessageBox((cannot + "the desktop's opener " + vantrel::os::kDesktopOpener +
                      " is not installed (Debian package xdg-utils).").c_str(),
                     open.mCaption.c_str(), kMB_OK);
      return false;
    case vantrel::os::EOpenResult::kNotStarted:
      break;
  }
  // kNotStarted lands here after the switch.
  ShowMessageBox((cannot + vantrel::os::kDesktopOpener + " could not be started.").c_str(), open.mCaption.c_str(),
                 kMB_OK);
  return false;
}

void IGraphics::PollPendingOpens()
{
  // Finished entries are erased in place, and the index advances only past kept ones. Running
  // opens stay; a failed open stays while a dialog is up, so its message waits; it is shown once,
  // and a success is removed silently.
  for (size_t i = 0; i < mPendingOpens.size();)
  {
    PendingOpen& open = mPendingOpens[i];
    const auto state = open.mWatch.Poll();
    if (state == vantrel::os::OpenerWatch::EState::kRunning ||
        (state == vantrel::os::OpenerWatch::EState::kFailed && DialogIsOpen()))
    {
      ++i;
      continue;
    }
    if (state == vantrel::os::OpenerWatch::EState::kFailed)
      ShowMessageBox(("Cannot open " + open.mWhat + ": " + vantrel::os::kDesktopOpener + " could not open " +
                      open.mURL + " (" + vantrel::os::OpenerFailureText(open.mWatch.ExitStatus()) + ").")
                       .c_str(),
                     open.mCaption.c_str(), kMB_OK);
    mPendingOpens.erase(mPendingOpens.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void IGraphics::PromptForFile(std::string& fileName, std::string& path, EFileAction action, const char* ext)
{
  // Without a dialog function, or with an empty choice, fileName is cleared and path is kept. A
  // save without an extension gets one, so "preset" with "fxp" becomes "preset.fxp"; fileName
  // receives the full path and path its directory.
  const std::string extension = ext ? ext : "";
  std::string chosen;
  if (mFileDialogFunc)
    chosen = mFileDialogFunc(action, path, fileName, extension);
  if (chosen.empty())
  {
    fileName.clear();
    return;
  }
  std::filesystem::path chosenPath(chosen);
  if (action == EFileAction::Save && !extension.empty() && !chosenPath.has_extension())
    chosenPath += "." + extension;
  fileName = chosenPath.string();
  path = chosenPath.parent_path().string();
}

// ---- Menus and prompts ----

void IGraphics::CreatePopupMenu(IControl& control, IPopupMenu& menu, const IRECT& bounds, int valIdx)
{
  // Only one menu is open at a time; the opener and value index are kept for
  // SetControlValueAfterPopupMenu.
  AttachPopupMenuControl();
  if (mPopupMenuControl->IsOpen())
    mPopupMenuControl->Dismiss();
  mInPopupMenu = &control;
  mPromptValIdx = valIdx;
  SetTooltip("", 0.f, 0.f);  // the opener's tooltip would cover the menu's first rows
  mPopupMenuControl->CreatePopupMenu(menu, bounds);
}

void IGraphics::PromptUserInput(IControl& control, const IRECT& bounds, int valIdx)
{
  // No parameter means no prompt. Enum parameters, and stepped ones with display texts, get a menu
  // of every step; others get a text entry holding the current value.
  const IParam* param = control.GetParam(valIdx);
  if (!param)
    return;
  const bool asMenu = param->Type() == IParam::kTypeEnum || (param->GetStepped() && param->NDisplayTexts() > 0);
  if (asMenu)
  {
    mPromptMenu.Clear();
    mPromptMenu.SetRootTitle(param->GetName());
    // One item per step from the minimum: min 0, step 1 and 3 steps give four items for 0..3, with
    // the item whose text matches the current display checked.
    const int nItems = param->GetNumSteps() + 1;
    const std::string current = param->GetDisplay();
    for (int i = 0; i < nItems; ++i)
    {
      const std::string text = param->GetDisplay(param->GetMin() + i * param->GetStep());
      mPromptMenu.AddItem(text.c_str(), -1, text == current ? IPopupMenu::Item::kChecked : IPopupMenu::Item::kNoFlags);
    }
    CreatePopupMenu(control, mPromptMenu, bounds, valIdx);
    control.SetDirty(false);
    return;
  }
  // Doubles use the display precision, so 0.5 at precision 2 gives "0.50"; other types are
  // truncated to an integer.
  char text[64] = {};
  const double value = param->Value();
  if (param->Type() == IParam::kTypeDouble)
    std::snprintf(text, sizeof(text), "%.*f", param->GetDisplayPrecision(), value);
  else
    std::snprintf(text, sizeof(text), "%d", static_cast<int>(value));
  CreateTextEntry(control, control.GetText(), bounds, text, valIdx);
}

void IGraphics::CreateTextEntry(IControl& control, const IText& text, const IRECT& bounds, const char* str, int valIdx)
{
  // The text entry is created on first use; the target and value index are kept for
  // SetControlValueAfterTextEdit.
  AttachTextEntryControl();
  mInTextEntry = &control;
  mPromptValIdx = valIdx;
  SetTooltip("", 0.f, 0.f);
  mTextEntryControl->CreateTextEntry(bounds, text, str);
}

void IGraphics::SetControlValueAfterPopupMenu(IPopupMenu* menu)
{
  // The target is cleared before the callback, so a callback that opens a new prompt keeps its own
  // target.
  IControl* control = mInPopupMenu;
  mInPopupMenu = nullptr;
  if (control)
    control->OnPopupMenuSelection(menu, mPromptValIdx);
}

void IGraphics::SetControlValueAfterTextEdit(const char* str)
{
  // Cleared before the callback for the same reason as the popup menu target.
  IControl* control = mInTextEntry;
  mInTextEntry = nullptr;
  if (control)
    control->OnTextEntryCompletion(str, mPromptValIdx);
}

// ---- Events ----

IControl* IGraphics::GetMouseControl(float x, float y, bool /*mouseOver*/) const
{
  // An open dialog or menu takes every point; the text entry and resizer only points inside them.
  // Ordinary controls are searched from the last attached, so the topmost wins, skipping hidden,
  // disabled and mouse-ignoring ones.
  if (ModalDialogOpen())
    return mModalDialogControl.get();
  if (mPopupMenuControl && mPopupMenuControl->IsOpen())
    return mPopupMenuControl.get();
  if (mTextEntryControl && mTextEntryControl->IsActive() && mTextEntryControl->IsHit(x, y))
    return mTextEntryControl.get();
  if (mCornerResizer && !mCornerResizer->IsHidden() && mCornerResizer->IsHit(x, y))
    return mCornerResizer.get();
  for (auto it = mControls.rbegin(); it != mControls.rend(); ++it)
  {
    IControl& c = **it;
    if (!c.IsHidden() && !c.GetIgnoreMouse() && !c.IsDisabled() && c.IsHit(x, y))
      return &c;
  }
  return nullptr;
}

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod)
{
  // Overlays come first: the dialog and an open menu take the press; an active text entry takes a
  // press inside it and commits on a press outside, swallowing that press.
  if (ModalDialogOpen())
  {
    mModalDialogControl->OnMouseDown(x, y, mod);
    return;
  }
  if (mPopupMenuControl && mPopupMenuControl->IsOpen())
  {
    mPopupMenuControl->OnMouseDown(x, y, mod);
    return;
  }
  if (mTextEntryControl && mTextEntryControl->IsActive())
  {
    if (mTextEntryControl->IsHit(x, y))
      mTextEntryControl->OnMouseDown(x, y, mod);
    else
      mTextEntryControl->CommitEdit();
    return;
  }
  IControl* control = GetMouseControl(x, y, false);
  if (!control)
    return;
  // Ordinary means held in mControls, as opposed to an overlay such as the resizer.
  const bool ordinary = GetControlIdx(control) >= 0;
  // A right click on an ordinary control bound by its first value goes to the host's parameter
  // menu instead of the control, and nothing is captured.
  if (mod.R && ordinary && control->GetParamIdx(0) > kNoParameter)
  {
    // The host's menu for the parameter takes right clicks on bound controls.
    if (mParamMenuFunc)
      mParamMenuFunc(control->GetParamIdx(0), x, y);
    return;
  }
  // Captured so drags and the release reach this control even outside its bounds; the host is told
  // a gesture begins for each bound value before the control changes it.
  mCapturedControl = control;
  if (IPlugAPIBase* api = GetAPI(); api && ordinary)
    for (int v = 0; v < control->NVals(); ++v)
      if (control->GetParamIdx(v) > kNoParameter)
        api->BeginInformHostOfParamChangeFromUI(control->GetParamIdx(v));
  control->OnMouseDown(x, y, mod);
}

void IGraphics::OnMouseUp(float x, float y, const IMouseMod& mod)
{
  // A release always ends a resize gesture, even with nothing captured.
  if (mResizingInProcess)
    EndDragResize();
  IControl* control = mCapturedControl;
  mCapturedControl = nullptr;
  if (!control)
    return;
  control->OnMouseUp(x, y, mod);
  // The end of each gesture matches the begin in OnMouseDown, and likewise applies only to
  // ordinary controls.
  if (IPlugAPIBase* api = GetAPI(); api && GetControlIdx(control) >= 0)
    for (int v = 0; v < control->NVals(); ++v)
      if (control->GetParamIdx(v) > kNoParameter)
        api->EndInformHostOfParamChangeFromUI(control->GetParamIdx(v));
}

void IGraphics::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod)
{
  if (mResizingInProcess)
  {
    // The corner follows the mouse: x, y are points at the current scale.
    const float px = std::max(x, 1.f) * mDrawScale;
    const float py = std::max(y, 1.f) * mDrawScale;
    if (mResizerMode == EUIResizerMode::Scale)
      Resize(mWidth, mHeight, std::max(px / static_cast<float>(mWidth), py / static_cast<float>(mHeight)));
    else
      Resize(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), mDrawScale);
    return;
  }
  // Drags are held back while a menu or dialog is open.
  if (mCapturedControl && !(mPopupMenuControl && mPopupMenuControl->IsOpen()) && !ModalDialogOpen())
    mCapturedControl->OnMouseDrag(x, y, dX, dY, mod);
}

bool IGraphics::OnMouseDblClick(float x, float y, const IMouseMod& mod)
{
  // While an overlay is up, a double-click counts as a press, as it does for controls set to treat
  // it as a single click. Others are captured and get the double-click without a host gesture;
  // false only when nothing is under the mouse.
  if (ModalDialogOpen() || (mPopupMenuControl && mPopupMenuControl->IsOpen()) || (mTextEntryControl && mTextEntryControl->IsActive()))
  {
    OnMouseDown(x, y, mod);
    return true;
  }
  IControl* control = GetMouseControl(x, y, false);
  if (!control)
    return false;
  if (control->GetDblAsSingleClick())
  {
    OnMouseDown(x, y, mod);
    return true;
  }
  mCapturedControl = control;
  control->OnMouseDblClick(x, y, mod);
  return true;
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float d)
{
  // Same overlay order as presses; an active text entry swallows the wheel.
  if (ModalDialogOpen())
  {
    mModalDialogControl->OnMouseWheel(x, y, mod, d);
    return;
  }
  if (mPopupMenuControl && mPopupMenuControl->IsOpen())
  {
    mPopupMenuControl->OnMouseWheel(x, y, mod, d);
    return;
  }
  if (mTextEntryControl && mTextEntryControl->IsActive())
    return;
  if (IControl* control = GetMouseControl(x, y, false))
    control->OnMouseWheel(x, y, mod, d);
}

bool IGraphics::OnMouseOver(float x, float y, const IMouseMod& mod)
{
  // The hover pointer is always tracked, but out and over calls are made only with mouse-over
  // enabled; a hovered overlay leaves mMouseOverIdx at -1.
  IControl* control = GetMouseControl(x, y, true);
  if (control != mMouseOver)
  {
    if (mMouseOver && mEnableMouseOver)
      mMouseOver->OnMouseOut();
    mMouseOver = control;
  }
  mMouseOverIdx = GetControlIdx(control);
  if (control && mEnableMouseOver)
    control->OnMouseOver(x, y, mod);
  // The tooltip is refreshed on every move, so it follows the mouse and changes with the hovered
  // control.
  const char* tip = control ? control->GetTooltip() : "";
  // No tooltip over an open menu, text entry or dialog: they sit where tooltips would.
  const bool overlayOpen = (mPopupMenuControl && mPopupMenuControl->IsOpen()) ||
                           (mTextEntryControl && mTextEntryControl->IsActive()) || ModalDialogOpen();
  SetTooltip(mEnableTooltips && !overlayOpen ? tip : "", x, y);
  return control != nullptr;
}

void IGraphics::OnMouseOut()
{
  // Leaving the editor clears the hover state and the tooltip.
  if (mMouseOver && mEnableMouseOver)
    mMouseOver->OnMouseOut();
  mMouseOver = nullptr;
  mMouseOverIdx = -1;
  SetTooltip("", 0.f, 0.f);
}

bool IGraphics::OnKeyDown(float x, float y, const IKeyPress& key)
{
  // Keys go to the dialog, then an active text entry, then an open menu, else to the control under
  // the mouse; the result tells whether the key was handled.
  if (ModalDialogOpen())
    return mModalDialogControl->OnKeyDown(x, y, key);
  if (mTextEntryControl && mTextEntryControl->IsActive())
    return mTextEntryControl->OnKeyDown(x, y, key);
  if (mPopupMenuControl && mPopupMenuControl->IsOpen())
    return mPopupMenuControl->OnKeyDown(x, y, key);
  return mMouseOver ? mMouseOver->OnKeyDown(x, y, key) : false;
}

bool IGraphics::OnKeyUp(float x, float y, const IKeyPress& key)
{
  // Key releases are reported handled while any overlay is open, so none reach the hovered
  // control.
  if (ModalDialogOpen() || (mTextEntryControl && mTextEntryControl->IsActive()) || (mPopupMenuControl && mPopupMenuControl->IsOpen()))
    return true;
  return mMouseOver ? mMouseOver->OnKeyUp(x, y, key) : false;
}

// ---- Tooltips ----

void IGraphics::SetTooltip(const std::string& text, float x, float y)
{
  // An unchanged empty tip, or unchanged text whose box starts at the same offset from x, needs no
  // work.
  if (text == mShownTooltip && (text.empty() || (mTooltipRect.L == x + kTooltipOffsetX)))
    return;
  const IRECT old = mTooltipRect;
  mShownTooltip = text;
  mTooltipRect = IRECT();
  if (!text.empty())
  {
    IText style;
    style.mSize = kTooltipTextSize;
    IRECT r;
    // Width is the measured advance plus padding on both sides; height comes from the text size,
    // not the font's extents.
    const float w = MeasureText(style, text.c_str(), r) + 2.f * kTooltipPad;
    const float h = kTooltipTextSize + 2.f * kTooltipPad;
    float l = x + kTooltipOffsetX;
    float t = y + kTooltipOffsetY;
    // The box is pushed back inside the editor, never above or left of 0: editor width 400, box
    // width 100 and mouse at 350 give l = min(362, 300) = 300.
    l = std::max(0.f, std::min(l, static_cast<float>(mWidth) - w));
    t = std::max(0.f, std::min(t, static_cast<float>(mHeight) - h));
    mTooltipRect = IRECT(l, t, l + w, t + h);
  }
  mTooltipDirty = true;
  // Old and new boxes accumulate, padded by 1 point around the frame's stroke, until
  // SetAllControlsClean clears them after a Draw.
  mTooltipDirtyRect = mTooltipDirtyRect.Union(old.GetPadded(1.f)).Union(mTooltipRect.GetPadded(1.f));
}

void IGraphics::DrawTooltip()
{
  // Painted last in Draw, above every control and overlay.
  if (mShownTooltip.empty() || mTooltipRect.Empty())
    return;
  IText style;
  style.mSize = kTooltipTextSize;
  style.mColor = kTooltipText;
  FillRect(kTooltipBG, mTooltipRect);
  DrawRect(kTooltipFrame, mTooltipRect);
  DrawText(style, mShownTooltip.c_str(), mTooltipRect);
}

// ---- Drawing ----

void IGraphics::SetAllControlsDirty()
{
  // Marks the ordinary controls and all overlays for redraw.
  ForAllControls([](IControl& c) { c.SetDirty(false); });
}

void IGraphics::SetAllControlsClean()
{
  // Called at the end of every Draw, and also clears the tooltip's dirty state.
  ForAllControls([](IControl& c) { c.SetClean(); });
  mTooltipDirty = false;
  mTooltipDirtyRect = IRECT();
}

bool IGraphics::IsDirty(IRECT& rect) const
{
  // The area is the union of dirty controls' rectangles and the tooltip's area, clipped to the
  // editor; the result can be true even when that area clips to empty.
  IRECT area;
  bool dirty = false;
  auto add = [&](const IControl* c) {
    if (c && c->IsDirty())
    {
      dirty = true;
      area = area.Union(c->GetRECT());
    }
  };
  for (const auto& c : mControls)
    add(c.get());
  add(mCornerResizer.get());
  add(mTextEntryControl.get());
  add(mPopupMenuControl.get());
  add(mModalDialogControl.get());
  if (mTooltipDirty)
  {
    dirty = true;
    area = area.Union(mTooltipDirtyRect);
  }
  rect = area.Intersect(GetBounds());
  return dirty;
}

void IGraphics::DrawControl(IControl& control, const IRECT& clip)
{
  // Hidden controls and controls outside the clip are skipped; save and restore keep a control's
  // clip or transform from reaching the next one.
  if (control.IsHidden() || !control.GetRECT().Intersects(clip))
    return;
  cairo_save(mSurface->mCr);
  control.Draw(*this);
  cairo_restore(mSurface->mCr);
}

void IGraphics::Draw(const IRECT& rect)
{
  // Without an image nothing is drawn and nothing is marked clean.
  if (!mSurface || !mSurface->mImage)
    return;
  // The clip is aligned to the pixel grid at the draw scale by GetPixelAligned, then the whole
  // pass runs in points through the scale transform.
  const IRECT clip = rect.Intersect(GetBounds()).GetPixelAligned(mDrawScale);
  if (!clip.Empty())
  {
    cairo_t* cr = cairo_create(mSurface->mImage);
    mSurface->mCr = cr;
    cairo_scale(cr, mDrawScale, mDrawScale);
    cairo_rectangle(cr, clip.L, clip.T, clip.W(), clip.H());
    cairo_clip(cr);
    SetSourceColor(cr, kClearColor, nullptr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (auto& c : mControls)
      DrawControl(*c, clip);
    if (mCornerResizer)
      DrawControl(*mCornerResizer, clip);
    if (mTextEntryControl)
      DrawControl(*mTextEntryControl, clip);
    if (mPopupMenuControl)
      DrawControl(*mPopupMenuControl, clip);
    if (mModalDialogControl)
      DrawControl(*mModalDialogControl, clip);
    DrawTooltip();
    // Cleared before the context is destroyed so no primitive can use it afterwards.
    mSurface->mCr = nullptr;
    cairo_destroy(cr);
    // Flushed so Present, GetPixel and the PNG writer see the finished pixels.
    cairo_surface_flush(mSurface->mImage);
  }
  // Runs even for an empty clip, so dirty state is dropped for areas outside the editor.
  SetAllControlsClean();
}

void IGraphics::DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int frame, const IBlend* blend)
{
  // The frame is clamped to 1..N, with N below 1 treated as 1, and turned into the frame's
  // offsets.
  frame = std::clamp(frame, 1, std::max(bitmap.N(), 1));
  DrawBitmap(bitmap, bounds, bitmap.FrameX(frame), bitmap.FrameY(frame), blend);
}

void IGraphics::DrawBitmap(const IBitmap& bitmap, const IRECT& bounds, int srcX, int srcY, const IBlend* blend)
{
  // The bitmap region starting at srcX, srcY (in points) fills bounds and is clipped to it.
  // Scaling by 1 / GetScale maps bitmap pixels to points, so a scale-2 bitmap draws 200 pixels as
  // 100 points.
  cairo_t* cr = mSurface ? mSurface->mCr : nullptr;
  if (!cr || !bitmap.IsValid() || bounds.Empty())
    return;
  const double weight = blend ? std::clamp(static_cast<double>(blend->mWeight), 0.0, 1.0) : 1.0;
  const double inv = 1.0 / bitmap.GetScale();
  cairo_save(cr);
  cairo_rectangle(cr, bounds.L, bounds.T, bounds.W(), bounds.H());
  cairo_clip(cr);
  cairo_translate(cr, bounds.L - srcX, bounds.T - srcY);
  cairo_scale(cr, inv, inv);
  cairo_set_source_surface(cr, bitmap.GetAPIBitmap()->Surface(), 0.0, 0.0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_set_operator(cr, blend && blend->mMethod == EBlend::Add ? CAIRO_OPERATOR_ADD : CAIRO_OPERATOR_OVER);
  cairo_paint_with_alpha(cr, weight);
  cairo_restore(cr);
}

namespace
{
// Selects the text style's font at its size. An unknown name takes the framework's default
// font, registered from its embedded file when the editor has not done so.
void SelectFont(cairo_t* cr, ResourceCache& cache, const IText& text)
{
  // Lookup uses the cut name; if even the default font cannot be registered, the context keeps
  // whatever face it had.
  auto it = cache.mFonts.find(text.mFont.substr(0, kMaxFontNameBytes));
  if (it == cache.mFonts.end())
  {
    it = cache.mFonts.find(kDefaultFontName);
    if (it == cache.mFonts.end() && LoadFontInto(cache, kDefaultFontName, kDefaultFontFile))
      it = cache.mFonts.find(kDefaultFontName);
  }
  if (it != cache.mFonts.end())
    cairo_set_font_face(cr, it->second);
  cairo_set_font_options(cr, cache.mFontOptions);
  // A negative size is treated as 0.
  cairo_set_font_size(cr, std::max(text.mSize, 0.f));
}

// Left edge and baseline of str aligned in bounds; width the advance of the text.
void AlignText(cairo_t* cr, const IText& text, const char* str, const IRECT& bounds, double& x, double& y,
               double& width)
{
  // Cairo reports descent as a positive distance below the baseline. Middle alignment centres the
  // ascent-descent box: centre 50, ascent 10, descent 3 gives a baseline at 53.5.
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_text_extents_t te;
  cairo_text_extents(cr, str, &te);
  width = te.x_advance;
  switch (text.mAlign)
  {
    case EAlign::kNear: x = bounds.L; break;
    case EAlign::kCenter: x = bounds.MW() - 0.5 * width; break;
    case EAlign::kFar: x = bounds.R - width; break;
  }
  switch (text.mVAlign)
  {
    case EVAlign::kTop: y = bounds.T + fe.ascent; break;
    case EVAlign::kMiddle: y = bounds.MH() + 0.5 * (fe.ascent - fe.descent); break;
    case EVAlign::kBottom: y = bounds.B - fe.descent; break;
  }
}
} // namespace

void IGraphics::DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend)
{
  cairo_t* cr = mSurface ? mSurface->mCr : nullptr;
  // Nothing is drawn for a null or empty string, a non-positive size, or outside Draw.
  if (!cr || !str || !*str || text.mSize <= 0.f)
    return;
  cairo_save(cr);
  SelectFont(cr, *mResources, text);
  // Rotation is in degrees about the bounds' centre, and alignment is then computed in the rotated
  // frame.
  if (text.mAngle != 0.f)
  {
    constexpr double kDegToRad = 3.14159265358979323846 / 180.0;
    cairo_translate(cr, bounds.MW(), bounds.MH());
    cairo_rotate(cr, text.mAngle * kDegToRad);
    cairo_translate(cr, -bounds.MW(), -bounds.MH());
  }
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  AlignText(cr, text, str, bounds, x, y, width);
  SetSourceColor(cr, text.mColor, blend);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, str);
  cairo_restore(cr);
}

float IGraphics::MeasureText(const IText& text, const char* str, IRECT& bounds)
{
  // On any early exit the bounds collapse to a zero-size box at their top-left and the width is 0.
  // Otherwise the bounds become the aligned text box from ascent above to descent below the
  // baseline, and the advance is returned.
  cairo_t* cr = mSurface ? mSurface->mMeasure : nullptr;
  if (!cr || !str || !*str || text.mSize <= 0.f)
  {
    bounds = IRECT(bounds.L, bounds.T, bounds.L, bounds.T);
    return 0.f;
  }
  cairo_save(cr);
  SelectFont(cr, *mResources, text);
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  AlignText(cr, text, str, bounds, x, y, width);
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);
  cairo_restore(cr);
  bounds = IRECT(static_cast<float>(x), static_cast<float>(y - fe.ascent), static_cast<float>(x + width),
                 static_cast<float>(y + fe.descent));
  return static_cast<float>(width);
}

void IGraphics::FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend)
{
  cairo_t* cr = mSurface ? mSurface->mCr : nullptr;
  if (!cr || bounds.Empty())
    return;
  cairo_save(cr);
  SetSourceColor(cr, color, blend);
  cairo_rectangle(cr, bounds.L, bounds.T, bounds.W(), bounds.H());
  cairo_fill(cr);
  cairo_restore(cr);
}

void IGraphics::DrawRect(const IColor& color, const IRECT& bounds, const IBlend* blend, float thickness)
{
  cairo_t* cr = mSurface ? mSurface->mCr : nullptr;
  if (!cr || bounds.Empty())
    return;
  cairo_save(cr);
  SetSourceColor(cr, color, blend);
  cairo_set_line_width(cr, thickness);
  // The stroke is inset by half its thickness so it stays inside bounds: thickness 1 at L = 10
  // strokes along 10.5, covering 10..11.
  const double half = 0.5 * thickness;
  cairo_rectangle(cr, bounds.L + half, bounds.T + half, bounds.W() - thickness, bounds.H() - thickness);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void IGraphics::DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend,
                         float thickness)
{
  // Lines and triangles take no bounds, so only the clip limits them.
  cairo_t* cr = mSurface ? mSurface->mCr : nullptr;
  if (!cr)
    return;
  cairo_save(cr);
  SetSourceColor(cr, color, blend);
  cairo_set_line_width(cr, thickness);
  cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void IGraphics::FillTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3,
                             const IBlend* blend)
{
  cairo_t* cr = mSurface ? mSurface->mCr : nullptr;
  if (!cr)
    return;
  cairo_save(cr);
  SetSourceColor(cr, color, blend);
  cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_line_to(cr, x3, y3);
  cairo_close_path(cr);
  cairo_fill(cr);
  cairo_restore(cr);
}

// ---- Offscreen image ----

bool IGraphics::SaveScreenshotPng(const char* path)
{
  if (!path || !mSurface || !mSurface->mImage)
    return false;
  // Pending dirty regions are drawn first so the file matches the current state, at the image's
  // pixel size.
  IRECT dirty;
  if (IsDirty(dirty))
    Draw(dirty);
  return cairo_surface_write_to_png(mSurface->mImage, path) == CAIRO_STATUS_SUCCESS;
}

bool IGraphics::GetPixel(int px, int py, IColor& color) const
{
  // Coordinates are in pixels. Each pixel is a native 32-bit premultiplied ARGB word,
  // unpremultiplied with rounding: a = 128 with a stored red of 64 gives (16320 + 64) / 128 = 128;
  // fully transparent pixels give 0 components.
  if (!mSurface || !mSurface->mImage)
    return false;
  cairo_surface_t* img = mSurface->mImage;
  const int w = cairo_image_surface_get_width(img);
  const int h = cairo_image_surface_get_height(img);
  if (px < 0 || py < 0 || px >= w || py >= h)
    return false;
  cairo_surface_flush(img);
  // Rows are addressed by stride because they can be wider than 4 x width bytes.
  const unsigned char* row = cairo_image_surface_get_data(img) + static_cast<size_t>(py) * cairo_image_surface_get_stride(img);
  uint32_t argb = 0;
  std::memcpy(&argb, row + 4 * static_cast<size_t>(px), sizeof(argb));
  const int a = static_cast<int>(argb >> 24);
  auto unpremultiply = [a](uint32_t c) { return a == 0 ? 0 : static_cast<int>((c * 255 + a / 2) / a); };
  color = IColor{a, unpremultiply((argb >> 16) & 0xFF), unpremultiply((argb >> 8) & 0xFF), unpremultiply(argb & 0xFF)};
  return true;
}

// ---- X11 window ----

bool IGraphics::OpenWindow(unsigned long parentWindowId)
{
  // Needs a surface and a non-zero parent. A display connection is made here if the constructor
  // made none, and an open window is closed and reopened under the new parent.
  if (!mSurface || parentWindowId == 0)
    return false;
  if (!mWindow)
  {
    mWindow = std::make_unique<X11Window>(*this);
    if (!mWindow->OpenDisplay())
    {
      mWindow.reset();
      return false;
    }
  }
  if (mWindow->IsOpen())
    mWindow->Close();
  if (!mWindow->Open(parentWindowId))
    return false;
  mWindow->SetCursor(mCursor, mCursorHidden);
  SetAllControlsDirty();
  // Resetting the frame time lets the next ProcessEvents draw at once.
  mLastFrame = {};
  return true;
}

void IGraphics::CloseWindow()
{
  if (mWindow)
    mWindow->Close();
}

bool IGraphics::WindowIsOpen() const
{
  return mWindow && mWindow->IsOpen();
}

unsigned long IGraphics::GetWindowId() const
{
  return mWindow ? mWindow->GetId() : 0;
}

int IGraphics::GetEventFD() const
{
  return mWindow ? mWindow->GetFD() : -1;
}

void IGraphics::PresentToWindow(const IRECT& rect)
{
  if (!WindowIsOpen() || !mSurface)
    return;
  // The rectangle in points becomes a pixel-aligned rectangle in pixels, the units Present takes.
  const IRECT px = rect.Intersect(GetBounds()).GetPixelAligned(mDrawScale).GetScaled(mDrawScale);
  if (px.Empty())
    return;
  mWindow->Present(mSurface->mImage, static_cast<int>(px.L), static_cast<int>(px.T), static_cast<int>(px.W()),
                   static_cast<int>(px.H()));
}

void IGraphics::ProcessEvents()
{
  // The idle tick runs even without a window; event handling can close the window, so that is
  // checked again.
  OnIdleTick();
  if (!WindowIsOpen())
    return;
  const bool exposeAll = mWindow->ProcessEvents();
  if (!WindowIsOpen())
    return;
  const auto now = std::chrono::steady_clock::now();
  const auto frame = std::chrono::milliseconds(kMillisPerSecond / mFPS);
  IRECT dirty;
  // A frame is drawn only once the interval has elapsed; dirty regions wait for a later call
  // otherwise.
  if (IsDirty(dirty) && now - mLastFrame >= frame)
  {
    Draw(dirty);
    mLastFrame = now;
    // With an expose of the whole window, the full present below also covers the region just
    // drawn.
    if (!exposeAll)
      PresentToWindow(dirty);
  }
  // The whole image is presented after an expose even when nothing was drawn this call.
  if (exposeAll)
    PresentToWindow(GetBounds());
}
} // namespace iplug::igraphics
