#pragma once
// How the parameter handler brings what the plug-in does up to a parameter's value when the
// value may arrive on two threads at once (a VST3 host's controller call and its process call):
// changes that act are taken once each, plain copies follow the parameter's last value. Neither
// locks or allocates, so the audio thread may run them.
#include <atomic>
#include <cmath>
#include <cstdint>

#include "plugin/Config.h"

VANTREL_NAMESPACE_BEGIN
// Ceilings closer than this are the same ceiling. A host's 32-bit normalised value brings the
// current ceiling back up to 1.5e-6 dB off, and a saved state keeps six decimals; neither is a
// new ceiling, and neither may reset the limiter in mid-stream.
inline constexpr double kSameCeilingDb = 1e-5;

// Brings the value last handled up to the parameter's value, one change at a time. The
// compare-and-exchange that stores a new value decides who acts on it: when one change arrives
// on two threads at once (a VST3 host's controller call and its process call), one of them
// stores it and acts, the other finds it handled and does nothing; a value the same as the one
// handled does nothing at all. While the parameter moves on meanwhile it goes round again, so
// the value handled ends as the parameter's. act(value) runs once for each change taken. The
// exchange never locks or allocates; the handler's acts do lock: a meter reset (a mode change,
// a Reset Meter press, a match) and a new ceiling take mAudioLock, so they wait for a block in
// progress or for another thread's act; a match, and a Shift+click on Reset Meter, then tell
// the host the new "Match Gain" outside mAudioLock, through the format wrapper (the VST3
// wrapper takes its component-handler lock for that off the audio thread and leaves it to the
// idle tick on it).
template <class T, class Param, class Same, class Act>
void TakeChanges(std::atomic<T>& handled, const Param& param, Same same, Act act)
{
  T held = handled.load();
  for (;;)
  {
    // Ordered against the parameter store of whoever changed it and called the handler after.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const T value = static_cast<T>(param.Value());
    if (same(value, held))
      return;
    if (handled.compare_exchange_weak(held, value))
    {
      act(value);
      held = value;
    }
  }
}

// Stores the parameter's value into the plain copy the audio thread reads, and again while the
// parameter moves on meanwhile. Of two threads that each set the parameter and then call the
// handler, the one that stores last has read the parameter after both values were set, so the
// copy ends as the parameter's value, never one read earlier. Returns whether the copy changed.
// Never locks or allocates.
template <class T, class Param, class Convert>
bool FollowParam(std::atomic<T>& copy, const Param& param, Convert convert)
{
  bool changed = false;
  for (;;)
  {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const double value = param.Value();
    const T wanted = convert(value);
    changed = copy.exchange(wanted) != wanted || changed;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    const double again = param.Value();
    if (again == value || (std::isnan(again) && std::isnan(value)))
      return changed;
  }
}

inline int32_t AsInt(double v)
{
  return static_cast<int32_t>(v);
}

inline double AsIs(double v)
{
  return v;
}

inline bool SameInt(int32_t a, int32_t b)
{
  return a == b;
}

// A NaN on one side only counts as a change; two NaNs are the same (else taking them would
// never end).
inline bool SameCeiling(double a, double b)
{
  return std::abs(a - b) < kSameCeilingDb || (std::isnan(a) && std::isnan(b));
}

VANTREL_NAMESPACE_END
