// PNG decoding with stb_image into cairo's premultiplied ARGB image surfaces. This is the one
// translation unit that holds stb_image's implementation.
#include <cstdint>
#include <cstring>

#include <cairo.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "platform/igraphics/IBitmap.h"

namespace iplug::igraphics
{
namespace
{
// Asking stb_image for four channels makes it expand grey, grey-with-alpha and RGB files to RGBA,
// so every pixel read below is four bytes whatever the PNG held.
constexpr int kRgbaChannels = 4;
constexpr unsigned kFullAlpha = 255;
// Largest image side accepted from a resource.
constexpr int kMaxImageSide = 16384;

// Packs one pixel into cairo's ARGB32 word, scaling each colour by alpha and rounding to nearest.
// For r = 200 and a = 128: (200 x 128 + 127) / 255 = 100. Fully opaque pixels keep their colours
// exactly.
uint32_t Premultiply(unsigned r, unsigned g, unsigned b, unsigned a)
{
  auto mul = [a](unsigned c) { return (c * a + kFullAlpha / 2) / kFullAlpha; };
  return (a << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}
} // namespace

IBitmap::IBitmap(std::shared_ptr<const APIBitmap> pixels, int pixelWidth, int pixelHeight, const std::string& name,
                 int nStates, bool framesAreHorizontal, int resourceScale)
  : mPixels(std::move(pixels))
  , mPixelWidth(pixelWidth)
  , mPixelHeight(pixelHeight)
  , mName(name)
  , mNStates(nStates > 0 ? nStates : 1)
  , mFramesAreHorizontal(framesAreHorizontal)
  , mResourceScale(resourceScale > 0 ? resourceScale : 1)
{
}

// Decodes a PNG; returns a new image surface (null on failure) and its size in pixels.
cairo_surface_t* DecodePng(const unsigned char* data, size_t size, int& width, int& height)
{
  width = 0;
  height = 0;
  // stb_image takes the length as an int, so larger buffers are refused before the cast.
  if (!data || size == 0 || size > static_cast<size_t>(INT32_MAX))
    return nullptr;
  int w = 0;
  int h = 0;
  int channels = 0;
  stbi_uc* rgba = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, kRgbaChannels);
  if (!rgba)
    return nullptr;
  // Each side must be between 1 and kMaxImageSide, so the byte offsets computed below stay well
  // inside size_t.
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide)
  {
    stbi_image_free(rgba);
    return nullptr;
  }
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS)
  {
    cairo_surface_destroy(surface);
    stbi_image_free(rgba);
    return nullptr;
  }
  // cairo requires a flush before its pixel memory is written directly and mark_dirty after, or it
  // may keep stale cached contents.
  cairo_surface_flush(surface);
  unsigned char* dst = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < h; ++y)
  {
    // Source rows are packed at w x 4 bytes, while cairo rows are stride bytes apart and may be
    // wider, so each row start is computed on its own.
    const stbi_uc* src = rgba + static_cast<size_t>(y) * static_cast<size_t>(w) * kRgbaChannels;
    unsigned char* row = dst + static_cast<size_t>(y) * static_cast<size_t>(stride);
    for (int x = 0; x < w; ++x)
    {
      const stbi_uc* p = src + static_cast<size_t>(x) * kRgbaChannels;
      const uint32_t argb = Premultiply(p[0], p[1], p[2], p[3]);
      // memcpy stores the word in host byte order, which is the order of cairo's native-endian
      // ARGB32 pixels.
      std::memcpy(row + static_cast<size_t>(x) * sizeof(argb), &argb, sizeof(argb));
    }
  }
  cairo_surface_mark_dirty(surface);
  stbi_image_free(rgba);
  // The sizes are written only on success, so on any failure the caller sees 0 x 0 and a null
  // surface.
  width = w;
  height = h;
  return surface;
}
} // namespace iplug::igraphics
