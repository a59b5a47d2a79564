#pragma once
// A push button of the plug-in (a momentary parameter: 1 while pressed) reaches a VST 3 plug-in
// by two paths: the edit controller (the host's setParamNormalized, or the plug-in's own editor)
// and the process call's parameter queues. A host hands one press to both, in either order and
// however far apart: automation reaches the processor first and the controller after the
// process call, often on a timer; a click in the host's controls reaches the controller at once
// and the processor with the next block, or when playback starts in a host that does not
// process while stopped. PressCopies decides, for each value arriving by one path, whether it is
// a press to act on, that press's release, or the other copy of a press already acted on.
//
// Each path counts the copies it still owes: a press acted on by one path makes the other owe
// one, and the owing path's next press is that copy. A 0 arriving on a path that is not
// pressed shows that path has caught up with the host: a host that passed a press on and
// dropped it before delivering (its controller timer saw only the release, or its processor
// queue kept only the last value) owes nothing more. The whole state is one atomic word, so both
// paths may arrive at once from any threads; nothing locks or allocates.
#include <atomic>
#include <cstdint>

namespace iplug::vst3 {

enum class PressPath
{
  kController = 0,
  kProcessor = 1,
};

enum class PressTake
{
  kNothing,  // a copy, a held press, or a 0 that changes nothing: the plug-in is not called
  kPress,    // a new press: set the parameter to 1 and act
  kRelease,  // the release of a press this path acted on: set the parameter to 0
};

class PressCopies
{
public:
  // A value arriving from the host by one path (down: 1, not down: 0).
  PressTake Arrive(PressPath path, bool down) { return Update(path, down, false); }
  // A press or release the plug-in acted on before the host heard of it (its own editor): the
  // other path owes its copy.
  void ActedOn(PressPath path, bool down) { Update(path, down, true); }
  // Copies the given path still owes (for tests).
  uint32_t Owed(PressPath path) const { return (mState.load() >> OwedShift(path)) & kOwedMask; }

private:
  // Per path: bit 0 pressed, bit 1 acted on (this path's current press is the one acted on),
  // then the count of copies owed.
  static constexpr uint32_t kPressedBit = 1;
  static constexpr uint32_t kActedBit = 2;
  static constexpr uint32_t kOwedMask = 0x3FFF;
  static constexpr int Shift(PressPath p) { return p == PressPath::kController ? 0 : 16; }
  static constexpr int OwedShift(PressPath p) { return Shift(p) + 2; }
  static constexpr PressPath Other(PressPath p)
  {
    return p == PressPath::kController ? PressPath::kProcessor : PressPath::kController;
  }

  PressTake Update(PressPath path, bool down, bool acted)
  {
    uint32_t state = mState.load();
    for (;;)
    {
      const int s = Shift(path);
      const uint32_t flags = (state >> s) & (kPressedBit | kActedBit);
      uint32_t owed = (state >> OwedShift(path)) & kOwedMask;
      uint32_t otherOwed = (state >> OwedShift(Other(path))) & kOwedMask;
      uint32_t newFlags = flags;
      PressTake take = PressTake::kNothing;
      if (down)
      {
        if (flags & kPressedBit)
          return PressTake::kNothing;  // still held
        newFlags = kPressedBit;
        if (acted || owed == 0)
        {
          // A new press: the other path will bring its copy.
          newFlags |= kActedBit;
          otherOwed = otherOwed < kOwedMask ? otherOwed + 1 : otherOwed;
          take = PressTake::kPress;
        }
        else
        {
          --owed;  // this path's copy of a press acted on already
        }
      }
      else if (flags & kPressedBit)
      {
        newFlags = 0;
        take = (flags & kActedBit) ? PressTake::kRelease : PressTake::kNothing;
      }
      else
      {
        if (owed == 0)
          return PressTake::kNothing;
        owed = 0;  // caught up: the copies owed were dropped by the host
      }
      uint32_t next = state;
      next &= ~(((kPressedBit | kActedBit) << s) | (kOwedMask << OwedShift(path)) |
                (kOwedMask << OwedShift(Other(path))));
      next |= (newFlags << s) | (owed << OwedShift(path)) | (otherOwed << OwedShift(Other(path)));
      if (mState.compare_exchange_weak(state, next))
        return take;
    }
  }

  std::atomic<uint32_t> mState{0};
};

} // namespace iplug::vst3
