#pragma once
// The plug-in's own adaptations of the VST 3 wrapper: bus declaration and naming, the host's
// bus-arrangement requests, which channels count as connected in each block, restoring the state
// from the host's stream, and the gain-reduction answer. Several depend on the host id.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/iplug/vst3/IPlugVST3Wrapper.h"

namespace vantrel {

class Vantrel3VST3 final : public iplug::vst3::IPlugVST3Wrapper
{
public:
  using IPlugVST3Wrapper::IPlugVST3Wrapper;

  // The index of the first I/O configuration whose bus counts and channel counts match the
  // request (channel counts are the number of speakers of each arrangement), or -1.
  int FindMatchingIOConfig(const iplug::vst3::SpeakerArrangement* inputs, iplug::vst3::int32 numIns,
                           const iplug::vst3::SpeakerArrangement* outputs, iplug::vst3::int32 numOuts) const;

protected:
  void InitializeBuses() override;
  bool SetBusArrangements(const iplug::vst3::SpeakerArrangement* inputs, iplug::vst3::int32 numIns,
                          const iplug::vst3::SpeakerArrangement* outputs, iplug::vst3::int32 numOuts) override;
  void ConnectBusChannels(const iplug::vst3::ProcessData& data) override;
  bool ReadStateFromStream(iplug::vst3::IBStream* stream) override;
  double QueryGainReduction() override;
  // The view's keys as the editor receives them (TranslateViewKey with the host id).
  bool TranslateKey(iplug::vst3::char16 key, iplug::vst3::int16 keyCode, iplug::vst3::int16 modifiers,
                    iplug::igraphics::IKeyPress& out) override;

private:
  // Adds the buses of one direction, named "Input 1 (1-2)" etc. by their channel ranges.
  void AddNamedBuses(iplug::vst3::BusDirection dir, const iplug::vst3::SpeakerArrangement* arrangements, int count);
  // The activation state of each bus of one direction, in order, and its restoration onto
  // rebuilt buses (bus k takes state k; buses beyond the list stay inactive).
  std::vector<bool> ActiveStates(iplug::vst3::BusDirection dir);
  void RestoreActiveStates(iplug::vst3::BusDirection dir, const std::vector<bool>& states);
};

// A key event of the VST 3 editor view as the editor receives it.
struct ViewKeyPress
{
  int mVirtualKey = 0;   // the platform's virtual-key code: space is 32, letters and digits their upper-case ASCII
  char mText[8] = {};    // UTF-8 text of the key
  bool mShift = false;
  bool mControl = false; // the view's command modifier
  bool mAlt = false;
};

// Turns a key event of the view (UTF-16 character, VST 3 virtual key code, VST 3 modifier bits:
// 0 shift, 1 alternate, 2 command) into the editor's key press. In Reaper only the space key
// reaches the editor: false means the key stays with the host.
bool TranslateViewKey(int host, char16_t character, int16_t keyCode, int16_t modifiers, ViewKeyPress& out);

// The speaker arrangement for a channel count: mono for 1, left and right for 2, else the
// first n speakers.
iplug::vst3::SpeakerArrangement ArrangementForChannels(int nChannels);

} // namespace vantrel
