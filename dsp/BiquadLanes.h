#pragma once
// Biquads run side by side, one lane per channel: a lane vector type from LaneMath.h for
// every coefficient and state value. Each lane is rounded exactly as Biquad::Process rounds
// (as long as multiply-adds are not fused). Like the lane types, keep these inside function
// bodies.
#include "dsp/Biquad.h"
#include "dsp/LaneMath.h"

template <typename Lanes>
struct BiquadLanes
{
  Lanes b0, b1, b2, a1, a2;
  Lanes x1, x2;  // previous inputs, offset included
  Lanes y1, y2;  // previous outputs

  // One sample of every lane: x in, the sections' outputs back in x.
  [[gnu::always_inline]] void Step(Lanes& x)
  {
    const Lanes xo = x + Biquad::kDenormalOffset;
    const Lanes y = b0 * xo + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2 + Biquad::kDenormalOffset;
    x2 = x1;
    x1 = xo;
    y2 = y1;
    y1 = y;
    x = y;
  }
};
