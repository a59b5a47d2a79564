#pragma once
// A decoded bitmap resource: an image with one or more frames stacked vertically (or side by
// side), held at kBitmapResourceScale pixels per point and drawn at any draw scale.
#include <memory>
#include <string>

namespace iplug::igraphics
{
// The decoded pixels (a drawing surface of the back end); opaque outside the graphics layer.
class APIBitmap;

class IBitmap
{
public:
  IBitmap() = default;
  IBitmap(std::shared_ptr<const APIBitmap> pixels, int pixelWidth, int pixelHeight, const std::string& name,
          int nStates, bool framesAreHorizontal, int resourceScale);

  // A bitmap that could not be loaded is invalid: it has no size and draws nothing.
  bool IsValid() const { return mPixels != nullptr; }
  // Width and height of the whole image in points.
  int W() const { return mResourceScale > 0 ? mPixelWidth / mResourceScale : 0; }
  int H() const { return mResourceScale > 0 ? mPixelHeight / mResourceScale : 0; }
  // Number of frames (at least 1).
  int N() const { return mNStates; }
  // Width and height of one frame in points.
  int FW() const { return mFramesAreHorizontal ? W() / mNStates : W(); }
  int FH() const { return mFramesAreHorizontal ? H() : H() / mNStates; }
  bool GetFramesAreHorizontal() const { return mFramesAreHorizontal; }
  // Where frame (counted from 1) starts in the image, in points: (frame - 1) x H / N down the
  // image for stacked frames, (frame - 1) x W / N across it for frames side by side.
  int FrameX(int frame) const { return mFramesAreHorizontal ? (frame - 1) * W() / mNStates : 0; }
  int FrameY(int frame) const { return mFramesAreHorizontal ? 0 : (frame - 1) * H() / mNStates; }
  // Pixels per point of the image.
  int GetScale() const { return mResourceScale; }
  int PixelWidth() const { return mPixelWidth; }
  int PixelHeight() const { return mPixelHeight; }
  // The file name the bitmap was loaded by.
  const std::string& GetResourceName() const { return mName; }
  const APIBitmap* GetAPIBitmap() const { return mPixels.get(); }

private:
  std::shared_ptr<const APIBitmap> mPixels;
  int mPixelWidth = 0;
  int mPixelHeight = 0;
  std::string mName;
  int mNStates = 1;
  bool mFramesAreHorizontal = false;
  int mResourceScale = 1;
};
} // namespace iplug::igraphics
