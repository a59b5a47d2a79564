#include "plugin/wrappers/Vantrel3VST3.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <vector>

#include "platform/igraphics/IGraphicsStructs.h"
#include "plugin/HostId.h"

namespace vantrel {
namespace v3 = iplug::vst3;

namespace {

// Longest bus name the formatting produces before the wrapper's own limit applies.
constexpr int kBusNameBytes = 256;
constexpr int kBypassWordBytes = 4;

// VST 3 view keys and modifier bits, and the editor's code for the space key.
constexpr int16_t kViewKeySpace = 7;
constexpr int16_t kModifierShift = 1 << 0;
constexpr int16_t kModifierAlternate = 1 << 1;
constexpr int16_t kModifierCommand = 1 << 2;
constexpr int kVirtualKeySpace = 32;

// UTF-8 of one UTF-16 unit (surrogates give no text).
void EncodeUtf8(char16_t c, char* out)
{
  if (c < 0x80)
  {
    out[0] = static_cast<char>(c);
  }
  else if (c < 0x800)
  {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
  }
  else if (c < 0xD800 || c > 0xDFFF)
  {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
  }
}

int BusCount(int nChannels) { return nChannels > 0 ? 1 : 0; }  // a configuration holds one bus per used direction

} // namespace

bool TranslateViewKey(int host, char16_t character, int16_t keyCode, int16_t modifiers, ViewKeyPress& out)
{
  out = ViewKeyPress{};
  out.mShift = (modifiers & kModifierShift) != 0;
  out.mControl = (modifiers & kModifierCommand) != 0;
  out.mAlt = (modifiers & kModifierAlternate) != 0;
  if (host == kHostReaper)
  {
    if (keyCode != kViewKeySpace)
      return false;  // the key stays with the host
    out.mVirtualKey = kVirtualKeySpace;
    out.mText[0] = ' ';
    return true;  // the character argument is not used
  }
  if (keyCode == kViewKeySpace)
  {
    out.mVirtualKey = kVirtualKeySpace;
    out.mText[0] = ' ';
    return true;
  }
  if (character >= u'a' && character <= u'z')
    out.mVirtualKey = character - u'a' + 'A';
  else if ((character >= u'A' && character <= u'Z') || (character >= u'0' && character <= u'9'))
    out.mVirtualKey = character;
  if (character != 0)
    EncodeUtf8(character, out.mText);
  return true;
}

bool Vantrel3VST3::TranslateKey(v3::char16 key, v3::int16 keyCode, v3::int16 modifiers, iplug::igraphics::IKeyPress& out)
{
  ViewKeyPress press;
  if (!TranslateViewKey(Plug().GetHost(), key, keyCode, modifiers, press))
    return false;
  out = iplug::igraphics::IKeyPress{};
  out.utf8 = press.mText;
  out.VK = press.mVirtualKey;
  out.S = press.mShift;
  out.C = press.mControl;
  out.A = press.mAlt;
  return true;
}

v3::SpeakerArrangement ArrangementForChannels(int nChannels)
{
  if (nChannels <= 0)
    return v3::kEmpty;
  if (nChannels == 1)
    return v3::kMono;
  if (nChannels >= 64)
    return ~v3::SpeakerArrangement{0};
  return (v3::SpeakerArrangement{1} << nChannels) - 1;
}

void Vantrel3VST3::AddNamedBuses(v3::BusDirection dir, const v3::SpeakerArrangement* arrangements, int count)
{
  const char* format = dir == v3::kInput ? "Input %d (%d-%d)" : "Output %d (%d-%d)";
  int firstChannel = 1;
  for (int k = 0; k < count; ++k)
  {
    const int n = std::popcount(arrangements[k]);
    char name[kBusNameBytes];
    std::snprintf(name, sizeof(name), format, k + 1, firstChannel, firstChannel + n - 1);
    const bool main = k == 0;
    AddAudioBus(dir, name, arrangements[k], main ? v3::kMain : v3::kAux, main ? v3::kDefaultActive : 0);
    firstChannel += n;
  }
}

void Vantrel3VST3::InitializeBuses()
{
  // The configuration with the most input buses and, separately, the one with the most output
  // buses; on a tie the later one wins.
  const auto& configs = Plug().GetIOConfigs();
  int inConfig = -1;
  int outConfig = -1;
  for (int i = 0; i < static_cast<int>(configs.size()); ++i)
  {
    const auto& io = configs[static_cast<size_t>(i)];
    if (inConfig < 0 || BusCount(io.mNIn) >= BusCount(configs[static_cast<size_t>(inConfig)].mNIn))
      inConfig = i;
    if (outConfig < 0 || BusCount(io.mNOut) >= BusCount(configs[static_cast<size_t>(outConfig)].mNOut))
      outConfig = i;
  }
  if (inConfig >= 0 && configs[static_cast<size_t>(inConfig)].mNIn > 0)
  {
    const v3::SpeakerArrangement arr = ArrangementForChannels(configs[static_cast<size_t>(inConfig)].mNIn);
    AddNamedBuses(v3::kInput, &arr, 1);
  }
  if (outConfig >= 0 && configs[static_cast<size_t>(outConfig)].mNOut > 0)
  {
    const v3::SpeakerArrangement arr = ArrangementForChannels(configs[static_cast<size_t>(outConfig)].mNOut);
    AddNamedBuses(v3::kOutput, &arr, 1);
  }
}

int Vantrel3VST3::FindMatchingIOConfig(const v3::SpeakerArrangement* inputs, v3::int32 numIns,
                                       const v3::SpeakerArrangement* outputs, v3::int32 numOuts) const
{
  const auto& configs = Plug().GetIOConfigs();
  for (int i = 0; i < static_cast<int>(configs.size()); ++i)
  {
    const auto& io = configs[static_cast<size_t>(i)];
    if (BusCount(io.mNIn) != numIns || BusCount(io.mNOut) != numOuts)
      continue;
    // Only counts are compared, never speaker positions.
    if (numIns > 0 && std::popcount(inputs[0]) != io.mNIn)
      continue;
    if (numOuts > 0 && std::popcount(outputs[0]) != io.mNOut)
      continue;
    return i;
  }
  return -1;
}

bool Vantrel3VST3::SetBusArrangements(const v3::SpeakerArrangement* inputs, v3::int32 numIns,
                                      const v3::SpeakerArrangement* outputs, v3::int32 numOuts)
{
  DisconnectAllChannels();
  if (FindMatchingIOConfig(inputs, numIns, outputs, numOuts) < 0)
    return false;
  const int host = Plug().GetHost();
  if (host == kHostMixbus32C || host == kHostArdour)
    return true;  // these hosts keep the buses exactly as they are
  // A rebuilt bus takes the activation state of the bus it replaces: a host may activate its
  // buses first and ask for the arrangement afterwards, and must not get silence for it.
  const std::vector<bool> inActive = ActiveStates(v3::kInput);
  const std::vector<bool> outActive = ActiveStates(v3::kOutput);
  RemoveAudioBusses(v3::kInput);
  RemoveAudioBusses(v3::kOutput);
  AddNamedBuses(v3::kInput, inputs, numIns);
  AddNamedBuses(v3::kOutput, outputs, numOuts);
  RestoreActiveStates(v3::kInput, inActive);
  RestoreActiveStates(v3::kOutput, outActive);
  return true;
}

std::vector<bool> Vantrel3VST3::ActiveStates(v3::BusDirection dir)
{
  std::vector<bool> states;
  for (AudioBus& bus : Buses(dir))
    states.push_back(std::atomic_ref<bool>(bus.mActive).load(std::memory_order_relaxed));
  return states;
}

void Vantrel3VST3::RestoreActiveStates(v3::BusDirection dir, const std::vector<bool>& states)
{
  std::vector<AudioBus>& buses = Buses(dir);
  for (size_t k = 0; k < buses.size() && k < states.size(); ++k)
    std::atomic_ref<bool>(buses[k].mActive).store(states[k], std::memory_order_relaxed);
}

void Vantrel3VST3::ConnectBusChannels(const v3::ProcessData& data)
{
  if (data.symbolicSampleSize != v3::kSample32 && data.symbolicSampleSize != v3::kSample64)
    return;
  const int host = Plug().GetHost();
  const bool connectAll = host == kHostAudacity || host == kHostCakewalk;
  for (const v3::BusDirection dir : {v3::kInput, v3::kOutput})
  {
    const v3::AudioBusBuffers* buffers = dir == v3::kInput ? data.inputs : data.outputs;
    const int nBuses = dir == v3::kInput ? data.numInputs : data.numOutputs;
    std::vector<Channel>& channels = Channels(dir);
    const std::vector<AudioBus>& buses = Buses(dir);
    const int nChannels = static_cast<int>(channels.size());
    if (nBuses <= 0 || !buffers)
    {
      // No host buffers in this direction: nothing may point at an earlier block's buffers.
      for (Channel& ch : channels)
        ch = Channel{};
      continue;
    }
    int c = 0;
    for (int k = 0; k < nBuses; ++k)
    {
      const v3::AudioBusBuffers& bus = buffers[k];
      const int n = std::max(bus.numChannels, 0);
      const bool active =
        connectAll || (k < static_cast<int>(buses.size()) &&
                       std::atomic_ref<bool>(const_cast<bool&>(buses[static_cast<size_t>(k)].mActive)).load(std::memory_order_relaxed));
      for (int j = c; j < c + n && j < nChannels; ++j)
      {
        Channel& ch = channels[static_cast<size_t>(j)];
        ch.mConnected = active;
        // Each connected channel takes the host's next channel buffer; a null array or pointer
        // leaves it without samples (it reads zeros, its output is discarded).
        ch.mHostData = active && bus.channelBuffers32 ? static_cast<void*>(bus.channelBuffers32[j - c]) : nullptr;
      }
      for (int j = c + n; j < nChannels; ++j)
        channels[static_cast<size_t>(j)] = Channel{};
      c += n;
    }
  }
}

bool Vantrel3VST3::ReadStateFromStream(v3::IBStream* stream)
{
  // Where the plug-in's data starts in the host's stream; the bypass word is found relative to it.
  v3::int64 entry = 0;
  const bool entryKnown = stream->tell(&entry) == v3::kResultOk && entry >= 0;

  // 1. Everything from here on, in blocks, up to the size limit.
  const int host = Plug().GetHost();
  const bool tolerateErrors = host == kHostWavelab || host == kHostWavelabElements;
  iplug::IByteChunk chunk;
  uint8_t block[kStateReadBlockBytes];
  v3::int64 total = 0;
  while (total < kMaxStateBytes)
  {
    const v3::int32 want = static_cast<v3::int32>(std::min<v3::int64>(kStateReadBlockBytes, kMaxStateBytes - total));
    v3::int32 got = 0;
    const v3::tresult result = stream->read(block, want, &got);
    got = std::clamp(got, 0, want);
    if (result != v3::kResultOk && !tolerateErrors)
      break;
    if (got == 0)
      break;
    chunk.PutBytes(block, got);
    total += got;
  }

  // 2. The plug-in applies its chunk and says where it ends.
  const int pos = Plug().UnserializeState(chunk, 0);

  // 3.-4. The bypass word follows the chunk.
  if (pos < 0 || !entryKnown)
    return false;
  v3::int64 seekResult = 0;
  if (stream->seek(entry + pos, v3::kSeekSet, &seekResult) != v3::kResultOk)
    return false;
  uint8_t word[kBypassWordBytes] = {};
  v3::int32 got = 0;
  if (stream->read(word, kBypassWordBytes, &got) != v3::kResultOk || got != kBypassWordBytes)
    return false;
  const int32_t bypass = static_cast<int32_t>(static_cast<uint32_t>(word[0]) | (static_cast<uint32_t>(word[1]) << 8) |
                                              (static_cast<uint32_t>(word[2]) << 16) |
                                              (static_cast<uint32_t>(word[3]) << 24));

  // 5. The parameter objects already hold the plug-in's values; the bypass parameter takes the word.
  SetBypassParam(static_cast<double>(bypass));

  // 6. The editor's controls, then the host.
  for (int i = 0; i < Plug().NParams(); ++i)
    Plug().SendParameterValueFromDelegate(i, Plug().GetParam(i)->GetNormalized(), true);
  Plug().InformHostOfAllParams();
  return true;
}

double Vantrel3VST3::QueryGainReduction()
{
  return Bypassed() ? 0.0 : Plug().GetGainReductionDb();
}

} // namespace vantrel
