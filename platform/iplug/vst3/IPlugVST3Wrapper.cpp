/*
 * Implements one object that is both the VST 3 processor component and its own edit controller
 * over a framework plug-in, plus the factory that creates it. Host parameter changes arrive on two
 * paths: the process call's queues and setParamNormalized. Both reach the plug-in, and push-button
 * parameters go through per-parameter press records so a press seen on both paths acts once.
 * Plug-in calls towards the host go out at once from non-audio threads under mHandlerMutex. Edits
 * from the audio thread and restart requests are parked in atomics until Idle delivers them.
 * Bypass is an extra parameter after the plug-in's own.
 */
#include "platform/iplug/vst3/IPlugVST3Wrapper.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/igraphics/IGraphicsStructs.h"
#include "platform/iplug/vst3/IPlugVST3View.h"

namespace iplug::vst3 {
namespace {

// The two fixed words that lead the class id; the maker and plug-in codes follow.
constexpr uint32 kClassIdWord0 = 0xF2AEE70D;
constexpr uint32 kClassIdWord1 = 0x00DE4F4E;
// Larger set-up block sizes are refused rather than allocated.
constexpr int32 kMaxSupportedBlockFrames = 1 << 20;
constexpr const char* kBypassTitle = "Bypass";
constexpr const char* kRootUnitName = "Root";
// One silence bit per channel of a bus's 64-bit mask.
constexpr int32 kMaxSilenceFlagChannels = 64;

// Fills all 128 units: at most 127 characters, followed by terminators.
void WidenString128(String128 dst, const char* src) { WidenBounded(dst, 128, src); }

// The 8-bit text of a UTF-16 string: low byte of each unit, at most maxUnits units.
std::string NarrowBounded(const char16* src, size_t maxUnits)
{
  std::string out;
  // Stops at the first zero, at maxUnits, or at once for a null source. High bytes are dropped:
  // U+00E9 stays 0xE9, while U+20AC becomes 0xAC.
  for (size_t i = 0; src && i < maxUnits && src[i] != 0; ++i)
    out.push_back(static_cast<char>(src[i] & 0xFF));
  return out;
}

} // namespace

Uid MakeClassId(int32_t mfrID, int32_t uniqueID)
{
  // The manufacturer and plug-in codes are reinterpreted as unsigned; createInstance matches
  // requests against this id.
  return Uid(kClassIdWord0, kClassIdWord1, static_cast<uint32>(mfrID), static_cast<uint32>(uniqueID));
}

void CopyBounded(char8* dst, size_t dstSize, const char* src)
{
  if (!dst || dstSize == 0)
    return;
  size_t n = 0;
  // At most dstSize-1 characters are copied and the rest zero-filled, so dst is always terminated.
  // Example: dstSize 4 and "Bypass" give "Byp". A null src gives all zeros.
  for (; src && n + 1 < dstSize && src[n] != '\0'; ++n)
    dst[n] = src[n];
  std::fill(dst + n, dst + dstSize, '\0');
}

void WidenBounded(char16* dst, size_t dstUnits, const char* src)
{
  if (!dst || dstUnits == 0)
    return;
  size_t n = 0;
  for (; src && n + 1 < dstUnits && src[n] != '\0'; ++n)
    dst[n] = static_cast<char16>(static_cast<unsigned char>(src[n]));
  std::fill(dst + n, dst + dstUnits, char16{0});
}

int IPlugVST3Wrapper::AudioBus::NChannels() const
{
  // A speaker arrangement has one bit per speaker, so the channel count is the number of set bits;
  // stereo's two bits give 2.
  return std::popcount(mArrangement);
}

// ------------------------------------------------------------------------------------------------

IPlugVST3Wrapper::IPlugVST3Wrapper(std::unique_ptr<iplug::IPlugVST3> plug, const ClassDescription& description)
  : mPlug(std::move(plug))
  , mDescription(description)
{
  // The channel tables are sized for the plug-in's maximum channel counts, and the pointer arrays
  // match them, so ProcessChunk can index all three by channel.
  mChannels[0].resize(static_cast<size_t>(mPlug->MaxNChannels(iplug::kInput)));
  mChannels[1].resize(static_cast<size_t>(mPlug->MaxNChannels(iplug::kOutput)));
  mInPtrs.assign(mChannels[0].size(), nullptr);
  mOutPtrs.assign(mChannels[1].size(), nullptr);
  // Buffers exist from construction, so float processing before setupProcessing still has
  // kMinConversionFrames per piece.
  AllocateConversionBuffers(kMinConversionFrames);
  // A negative count is treated as none. The per-parameter arrays have one slot per plug-in
  // parameter and none for bypass.
  const size_t nParams = static_cast<size_t>(std::max(mPlug->NParams(), 0));
  mPendingEditValues = std::make_unique<std::atomic<double>[]>(nParams);
  mPendingEdits = std::make_unique<std::atomic<bool>[]>(nParams);
  mPresses = std::make_unique<PressCopies[]>(nParams);
}

IPlugVST3Wrapper::~IPlugVST3Wrapper()
{
  // terminate does nothing if never initialized; otherwise it releases the handler and host
  // context.
  terminate();
  mPlug->StopIdleTimer();
  // The host link is cut while this object still exists, before the plug-in is destroyed with the
  // members.
  mPlug->AttachHost(nullptr);
}

void IPlugVST3Wrapper::AllocateConversionBuffers(int frames)
{
  // Buffers only grow: a later set-up of 256 frames after 1024 keeps the 1024-frame buffers.
  frames = std::max(frames, kMinConversionFrames);
  if (frames <= mConversionFrames)
    return;
  mConvIn.assign(mChannels[0].size(), std::vector<double>(static_cast<size_t>(frames), 0.0));
  mConvOut.assign(mChannels[1].size(), std::vector<double>(static_cast<size_t>(frames), 0.0));
  mConversionFrames = frames;
}

// --- FUnknown -----------------------------------------------------------------------------------

tresult IPlugVST3Wrapper::queryInterface(const TUID iid, void** obj) noexcept
{
  if (!obj)
    return kInvalidArgument;
  *obj = nullptr;
  if (!iid)
    return kInvalidArgument;
  // Component and controller share one reference count. FUnknown resolves through ComponentSide to
  // pick one of the two FUnknown bases.
  if (kFUnknownIid.Matches(iid) || kIPluginBaseIid.Matches(iid) || kIComponentIid.Matches(iid))
    *obj = static_cast<IComponent*>(static_cast<ComponentSide*>(this));
  else if (kIAudioProcessorIid.Matches(iid))
    *obj = static_cast<IAudioProcessor*>(this);
  else if (kIEditControllerIid.Matches(iid) || kIEditController2Iid.Matches(iid))
    *obj = static_cast<IEditController2*>(static_cast<ControllerSide*>(this));
  else if (kIUnitInfoIid.Matches(iid))
    *obj = static_cast<IUnitInfo*>(this);
  else if (kIMidiMappingIid.Matches(iid))
    *obj = static_cast<IMidiMapping*>(this);
  else if (kIConnectionPointIid.Matches(iid))
    *obj = static_cast<IConnectionPoint*>(this);
  else if (kIInfoListenerIid.Matches(iid))
    *obj = static_cast<IInfoListener*>(this);
  else if (kIGainReductionInfoIid.Matches(iid))
    *obj = static_cast<IGainReductionInfo*>(this);
  else
    return kNoInterface;
  // Each successful query hands out a reference on the shared count.
  addRef();
  return kResultOk;
}

uint32 IPlugVST3Wrapper::addRef() noexcept
{
  return mRefCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 IPlugVST3Wrapper::release() noexcept
{
  // The final release of any interface deletes the whole object, component and controller
  // together.
  const uint32 left = mRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0)
    delete this;
  return left;
}

// --- IPluginBase --------------------------------------------------------------------------------

tresult IPlugVST3Wrapper::initialize(FUnknown* context) noexcept
{
  // Hosts initialise the one object as component and again as controller: the first call counts.
  if (mInitialized)
    return kResultOk;
  CallScope scope(*this);
  mHostContext = context;
  // The context is held until terminate releases it.
  if (mHostContext)
    mHostContext->addRef();
  // Buses are declared here and removed again by terminate, so each initialize starts from none.
  InitializeBuses();
  // From here on, the plug-in's calls towards the host reach this object's IHostLink methods.
  mPlug->AttachHost(this);

  bool identified = false;
  IHostApplication* app = nullptr;
  // The host's name, if it offers IHostApplication, identifies the host to the plug-in; the
  // interface is released after use.
  if (mHostContext &&
      mHostContext->queryInterface(kIHostApplicationIid.Data(), reinterpret_cast<void**>(&app)) == kResultOk && app)
  {
    String128 name = {};
    if (app->getName(name) == kResultOk)
    {
      // The low byte of each unit up to the first zero or all 128 units; the 128th byte is
      // then the terminator, so at most 127 characters reach the host-name mapping.
      char narrow[kMaxHostNameUnits] = {};
      int n = 0;
      // Example: "Host" becomes "Host" plus a terminator. With 128 nonzero units, index 127 is
      // overwritten by the terminator.
      while (n < kMaxHostNameUnits && name[n] != 0)
      {
        narrow[n] = static_cast<char>(name[n] & 0xFF);
        ++n;
      }
      narrow[std::min(n, kMaxHostNameUnits - 1)] = '\0';
      mPlug->ConnectHost(narrow, 0);
      identified = true;
    }
    app->release();
  }
  if (!identified)
    mPlug->OnParamReset(iplug::kSourceReset);  // the host id stays "not identified"
  // The idle timer runs only between a completed initialize and terminate.
  mPlug->StartIdleTimer();
  mInitialized = true;
  return kResultOk;
}

tresult IPlugVST3Wrapper::terminate() noexcept
{
  if (!mInitialized)
    return kResultOk;
  // Cleared first, so the destructor's later terminate returns at once.
  mInitialized = false;
  mPlug->StopIdleTimer();
  // With no handler, pending restarts stay queued and pending edits stay flagged until a new
  // handler is set.
  setComponentHandler(nullptr);
  // Back to the state before initialize: the next initialize declares the buses afresh, so a
  // host that cycles terminate and initialize on one instance sees one bus per direction.
  RemoveAudioBusses(kInput);
  RemoveAudioBusses(kOutput);
  // Channel connections are reset, so no host buffer pointer outlives terminate.
  DisconnectAllChannels();
  if (mHostContext)
  {
    mHostContext->release();
    mHostContext = nullptr;
  }
  return kResultOk;
}

// --- IComponent ---------------------------------------------------------------------------------

tresult IPlugVST3Wrapper::getControllerClassId(TUID) noexcept
{
  return kResultFalse;  // the component is its own controller
}

tresult IPlugVST3Wrapper::setIoMode(IoMode) noexcept
{
  return kResultOk;
}

int32 IPlugVST3Wrapper::getBusCount(MediaType type, BusDirection dir) noexcept
{
  if (type != kAudio || (dir != kInput && dir != kOutput))
    return 0;
  // Only audio buses are reported; other media types count zero.
  return static_cast<int32>(Buses(dir).size());
}

tresult IPlugVST3Wrapper::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) noexcept
{
  if (type != kAudio || (dir != kInput && dir != kOutput))
    return kInvalidArgument;
  const std::vector<AudioBus>& buses = Buses(dir);
  if (index < 0 || index >= static_cast<int32>(buses.size()))
    return kInvalidArgument;
  const AudioBus& b = buses[static_cast<size_t>(index)];
  bus.mediaType = kAudio;
  bus.direction = dir;
  bus.channelCount = b.NChannels();
  // The name is cut to kMaxBusNameUnits units, and the rest of the 128-unit field is zero-filled.
  const size_t n = std::min(b.mName.size(), static_cast<size_t>(kMaxBusNameUnits));
  std::copy_n(b.mName.data(), n, bus.name);
  std::fill(bus.name + n, bus.name + 128, char16{0});
  bus.busType = b.mType;
  bus.flags = b.mFlags;
  return kResultOk;
}

tresult IPlugVST3Wrapper::getRoutingInfo(RoutingInfo&, RoutingInfo&) noexcept
{
  return kNotImplemented;
}

tresult IPlugVST3Wrapper::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) noexcept
{
  if (type != kAudio || (dir != kInput && dir != kOutput))
    return kInvalidArgument;
  std::vector<AudioBus>& buses = Buses(dir);
  if (index < 0 || index >= static_cast<int32>(buses.size()))
    return kInvalidArgument;
  // Read by the audio thread at its next block.
  std::atomic_ref<bool>(buses[static_cast<size_t>(index)].mActive).store(state != 0, std::memory_order_relaxed);
  return kResultOk;
}

tresult IPlugVST3Wrapper::setActive(TBool state) noexcept
{
  CallScope scope(*this);
  // Only activation resets the plug-in; deactivation does nothing.
  if (state)
    mPlug->OnReset();
  return kResultOk;
}

tresult IPlugVST3Wrapper::ComponentSetState(IBStream* state) noexcept
{
  if (!state)
    return kInvalidArgument;
  CallScope scope(*this);
  // Raised for the whole read and lowered on every exit, including out of memory, so later edits
  // reach the host again.
  mRestoringState.store(true, std::memory_order_relaxed);
  tresult result = kResultFalse;
  try
  {
    result = ReadStateFromStream(state) ? kResultOk : kResultFalse;
  }
  catch (const std::bad_alloc&)
  {
    result = kOutOfMemory;
  }
  mRestoringState.store(false, std::memory_order_relaxed);
  return result;
}

tresult IPlugVST3Wrapper::ComponentGetState(IBStream* state) noexcept
{
  if (!state)
    return kInvalidArgument;
  try
  {
    return WriteStateToStream(state) ? kResultOk : kResultFalse;
  }
  catch (const std::bad_alloc&)
  {
    return kOutOfMemory;
  }
}

bool IPlugVST3Wrapper::WriteStateToStream(IBStream* stream)
{
  iplug::IByteChunk chunk;
  if (!mPlug->SerializeState(chunk))
    return false;
  // The bypass word follows the plug-in's own state, so the written stream ends in four bytes
  // holding 1 or 0.
  const int32 bypass = Bypassed() ? 1 : 0;
  chunk.Put(&bypass);  // little-endian: IByteChunk stores words in host order, checked to be little-endian
  const uint8_t* data = chunk.GetData();
  int32 left = chunk.Size();
  // A stream may take fewer bytes than offered, so writing loops until all are written. A count of
  // zero or more than offered fails rather than looping or overrunning.
  while (left > 0)
  {
    int32 written = 0;
    if (stream->write(const_cast<uint8_t*>(data), left, &written) != kResultOk || written <= 0 || written > left)
      return false;
    data += written;
    left -= written;
  }
  return true;
}

// --- IAudioProcessor ----------------------------------------------------------------------------

tresult IPlugVST3Wrapper::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                             int32 numOuts) noexcept
{
  // Zero buses with null arrays are allowed; a positive count needs a pointer.
  if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
    return kInvalidArgument;
  CallScope scope(*this);
  try
  {
    return SetBusArrangements(inputs, numIns, outputs, numOuts) ? kResultOk : kResultFalse;
  }
  catch (const std::bad_alloc&)
  {
    return kOutOfMemory;
  }
}

tresult IPlugVST3Wrapper::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) noexcept
{
  if (dir != kInput && dir != kOutput)
    return kInvalidArgument;
  const std::vector<AudioBus>& buses = Buses(dir);
  if (index < 0 || index >= static_cast<int32>(buses.size()))
    return kInvalidArgument;
  arr = buses[static_cast<size_t>(index)].mArrangement;
  return kResultOk;
}

tresult IPlugVST3Wrapper::canProcessSampleSize(int32 symbolicSampleSize) noexcept
{
  return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

uint32 IPlugVST3Wrapper::getLatencySamples() noexcept
{
  // A negative latency is reported as 0.
  return static_cast<uint32>(std::max(mPlug->GetLatency(), 0));
}

tresult IPlugVST3Wrapper::setupProcessing(ProcessSetup& setup) noexcept
{
  // Block sizes from 1 to 1<<20 are accepted; 2,000,000 gets kInvalidArgument. Only 32- or 64-bit
  // samples pass.
  if (!iplug::IPlugProcessor::IsSupportedSampleRate(setup.sampleRate) || setup.maxSamplesPerBlock <= 0 ||
      setup.maxSamplesPerBlock > kMaxSupportedBlockFrames ||
      (setup.symbolicSampleSize != kSample32 && setup.symbolicSampleSize != kSample64))
    return kInvalidArgument;
  CallScope scope(*this);
  try
  {
    // Buffers grow before any setting is stored, so a failed allocation leaves the previous set-up
    // in place.
    AllocateConversionBuffers(setup.maxSamplesPerBlock);
    mMaxSamplesPerBlock = setup.maxSamplesPerBlock;
    mSymbolicSampleSize = setup.symbolicSampleSize;
    mPlug->SetupProcessing(setup.sampleRate, setup.maxSamplesPerBlock);
  }
  catch (const std::bad_alloc&)
  {
    return kOutOfMemory;
  }
  return kResultOk;
}

tresult IPlugVST3Wrapper::setProcessing(TBool state) noexcept
{
  // Only recorded; processing does not depend on it here.
  mProcessing.store(state != 0, std::memory_order_relaxed);
  return kResultOk;
}

void IPlugVST3Wrapper::ApplyParameterChanges(IParameterChanges* changes)
{
  if (!changes)
    return;
  const int32 count = changes->getParameterCount();
  for (int32 i = 0; i < count; ++i)
  {
    IParamValueQueue* queue = changes->getParameterData(i);
    if (!queue)
      continue;
    const int32 points = queue->getPointCount();
    const ParamID id = queue->getParameterId();
    // Bypass and unknown ids get no parameter; unknown ids are skipped below.
    const iplug::IParam* param = IsBypassId(id) ? nullptr : ParamForId(id);
    int32 offset = 0;
    ParamValue value = 0.0;
    if (param && param->GetMomentary())
    {
      // A push button takes every point: a press and its release inside one block act once.
      for (int32 k = 0; k < points; ++k)
        if (queue->getPoint(k, offset, value) == kResultOk && std::isfinite(value))
          ArriveAtButton(static_cast<int>(id), PressPath::kProcessor, value, std::max(offset, 0));
      continue;
    }
    // The last point of the block is the value the parameter settles on.
    if (points <= 0 || queue->getPoint(points - 1, offset, value) != kResultOk || !std::isfinite(value))
      continue;
    if (IsBypassId(id))
      SetBypassParam(value);
    else if (param)
      mPlug->SetParameterValueFromHost(static_cast<int>(id), value, std::max(offset, 0));
  }
}

void IPlugVST3Wrapper::ArriveAtButton(int paramIdx, PressPath path, double normalized, int sampleOffset)
{
  // 0.5 and above counts as down: 0.49 is a release, 0.5 a press.
  const bool down = normalized >= 0.5;
  // The press record decides whether this path's value is a new press or release, or a copy of one
  // already acted on.
  switch (mPresses[static_cast<size_t>(paramIdx)].Arrive(path, down))
  {
    case PressTake::kNothing: return;
    case PressTake::kPress:
    case PressTake::kRelease: break;
  }
  if (path == PressPath::kProcessor)
  {
    // On the processor path the value enters with its sample offset in the block.
    mPlug->SetParameterValueFromHost(paramIdx, down ? 1.0 : 0.0, sampleOffset);
    return;
  }
  // On the controller path the parameter is set at once, and the editor and plug-in are told, as
  // setParamNormalized does for other parameters.
  iplug::IParam* p = mPlug->GetParam(paramIdx);
  p->SetNormalized(down ? 1.0 : 0.0);
  mPlug->SendParameterValueFromDelegate(paramIdx, p->GetNormalized(), true);
  mPlug->OnParamChange(paramIdx, iplug::kSourceHost, -1);
}

tresult IPlugVST3Wrapper::process(ProcessData& data) noexcept
{
  if (data.numSamples < 0 || data.numInputs < 0 || data.numOutputs < 0 || (data.numInputs > 0 && !data.inputs) ||
      (data.numOutputs > 0 && !data.outputs))
    return kInvalidArgument;
  if (data.symbolicSampleSize != kSample32 && data.symbolicSampleSize != kSample64)
    return kInvalidArgument;

  // Host-link calls made while this thread id is stored take the deferred path; every return
  // clears it.
  mAudioThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ApplyParameterChanges(data.inputParameterChanges);
  // A zero-sample call applies its parameter changes and returns before any bus is touched.
  if (data.numSamples == 0)
  {
    mAudioThread.store(std::thread::id{}, std::memory_order_relaxed);
    return kResultOk;  // a parameter flush
  }

  // The context is valid only during this call; GetTimeInfo reads it.
  mContext = data.processContext;
  ConnectBusChannels(data);
  if (data.symbolicSampleSize == kSample64)
  {
    // 64-bit samples are processed in place in one piece.
    ProcessChunk(data, 0, data.numSamples);
  }
  else
  {
    // Single-precision samples go through the set-up conversion buffers, a buffer's length at a time.
    for (int offset = 0; offset < data.numSamples; offset += mConversionFrames)
      ProcessChunk(data, offset, std::min(mConversionFrames, data.numSamples - offset));
  }
  mContext = nullptr;
  mAudioThread.store(std::thread::id{}, std::memory_order_relaxed);

  // Host output channels that no connected processor channel wrote are silenced. Every output
  // channel whose block is all zeros gets its silence flag, so the host may skip it downstream.
  for (int32 b = 0; b < data.numOutputs; ++b)
  {
    AudioBusBuffers& bus = data.outputs[b];
    // Flags are recomputed every block from what was written.
    bus.silenceFlags = 0;
    // In the VST 3 bus layout the 32- and 64-bit channel pointer fields share storage, so this
    // pointer serves both sample sizes.
    if (!bus.channelBuffers32 || bus.numChannels <= 0)
      continue;
    for (int32 c = 0; c < bus.numChannels; ++c)
    {
      void* host = bus.channelBuffers32[c];
      if (!host)
        continue;
      // A host channel counts as written only if a connected plug-in output channel is mapped to
      // that exact buffer.
      const bool written = std::any_of(mChannels[1].begin(), mChannels[1].end(),
                                       [host](const Channel& ch) { return ch.mConnected && ch.mHostData == host; });
      bool silent = true;
      if (!written)
      {
        if (data.symbolicSampleSize == kSample64)
          std::fill_n(static_cast<double*>(host), data.numSamples, 0.0);
        else
          std::fill_n(static_cast<float*>(host), data.numSamples, 0.f);
      }
      else if (data.symbolicSampleSize == kSample64)
      {
        const double* x = static_cast<const double*>(host);
        silent = std::all_of(x, x + data.numSamples, [](double v) { return v == 0.0; });
      }
      else
      {
        const float* x = static_cast<const float*>(host);
        silent = std::all_of(x, x + data.numSamples, [](float v) { return v == 0.f; });
      }
      // Silent channels beyond the 64th are still zeroed but cannot be flagged.
      if (silent && c < kMaxSilenceFlagChannels)
        bus.silenceFlags |= uint64{1} << c;
    }
  }
  return kResultOk;
}

void IPlugVST3Wrapper::ProcessChunk(const ProcessData& data, int offset, int frames)
{
  const bool wide = data.symbolicSampleSize == kSample64;
  int nIn = 0;
  int nOut = 0;
  for (size_t c = 0; c < mChannels[0].size(); ++c)
  {
    const Channel& ch = mChannels[0][c];
    // Slots are reset for every piece, so disconnected channels pass null to the plug-in.
    mInPtrs[c] = nullptr;
    if (!ch.mConnected)
      continue;
    // nIn also counts connected channels without samples, which get a null pointer.
    ++nIn;
    if (!ch.mHostData)
      continue;  // connected but without samples: reads zeros
    if (wide)
    {
      mInPtrs[c] = static_cast<double*>(ch.mHostData) + offset;
    }
    else
    {
      const float* src = static_cast<const float*>(ch.mHostData) + offset;
      // The piece never exceeds mConversionFrames, because process splits float blocks by that
      // size.
      std::copy_n(src, frames, mConvIn[c].data());
      mInPtrs[c] = mConvIn[c].data();
    }
  }
  for (size_t c = 0; c < mChannels[1].size(); ++c)
  {
    const Channel& ch = mChannels[1][c];
    mOutPtrs[c] = nullptr;
    if (!ch.mConnected)
      continue;
    ++nOut;
    if (wide)
      mOutPtrs[c] = ch.mHostData ? static_cast<double*>(ch.mHostData) + offset : nullptr;
    else
      mOutPtrs[c] = mConvOut[c].data();
  }
  // The pointer arrays hold one slot per channel in the table, while nIn and nOut count only the
  // connected ones.
  mPlug->ProcessBuffers(mInPtrs.data(), nIn, mOutPtrs.data(), nOut, frames);
  if (wide)
    return;
  for (size_t c = 0; c < mChannels[1].size(); ++c)
  {
    const Channel& ch = mChannels[1][c];
    if (!ch.mConnected || !ch.mHostData)
      continue;
    float* dst = static_cast<float*>(ch.mHostData) + offset;
    const double* src = mConvOut[c].data();
    // Each sample is narrowed from double to float.
    for (int i = 0; i < frames; ++i)
      dst[i] = static_cast<float>(src[i]);
  }
}

uint32 IPlugVST3Wrapper::getTailSamples() noexcept
{
  // No tail is reported.
  return 0;
}

// --- IEditController ----------------------------------------------------------------------------

tresult IPlugVST3Wrapper::setComponentState(IBStream* state) noexcept
{
  // The controller is the component: its parameters already hold the component's state.
  return state ? kResultOk : kInvalidArgument;
}

tresult IPlugVST3Wrapper::ControllerSetState(IBStream* state) noexcept
{
  return state ? kResultOk : kInvalidArgument;  // the controller keeps no state of its own
}

tresult IPlugVST3Wrapper::ControllerGetState(IBStream* state) noexcept
{
  return state ? kResultOk : kInvalidArgument;
}

int32 IPlugVST3Wrapper::getParameterCount() noexcept
{
  // Example: 10 plug-in parameters give 11, with bypass at index 10.
  return mPlug->NParams() + 1;  // the bypass parameter follows the plug-in's
}

tresult IPlugVST3Wrapper::getParameterInfo(int32 paramIndex, ParameterInfo& info) noexcept
{
  // Index NParams is the bypass entry; anything past it is refused.
  if (paramIndex < 0 || paramIndex > mPlug->NParams())
    return kInvalidArgument;
  info = ParameterInfo{};
  info.unitId = kRootUnitId;
  if (paramIndex == mPlug->NParams())
  {
    // Bypass uses the id from BypassParamId, not its index.
    info.id = BypassParamId();
    WidenString128(info.title, kBypassTitle);
    WidenString128(info.shortTitle, kBypassTitle);
    // One step makes bypass a two-state switch.
    info.stepCount = 1;
    info.defaultNormalizedValue = 0.0;
    info.flags = kCanAutomate | kIsBypass;
    return kResultOk;
  }
  const iplug::IParam* p = mPlug->GetParam(paramIndex);
  // Each plug-in parameter's id equals its index.
  info.id = static_cast<ParamID>(paramIndex);
  WidenString128(info.title, p->GetName());
  WidenString128(info.shortTitle, p->GetName());
  WidenString128(info.units, p->GetLabel());
  // Continuous parameters report 0 steps, and negative step counts are reported as 0.
  info.stepCount = p->GetStepped() ? std::max(p->GetNumSteps(), 0) : 0;
  info.defaultNormalizedValue = p->GetDefault(true);
  // Enum parameters are listed so the host can offer their values as a list.
  info.flags = (p->GetCanAutomate() ? kCanAutomate : 0) | (p->Type() == iplug::IParam::kTypeEnum ? kIsList : 0);
  return kResultOk;
}

tresult IPlugVST3Wrapper::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) noexcept
{
  if (!string || !std::isfinite(valueNormalized))
    return kInvalidArgument;
  try
  {
    if (IsBypassId(id))
    {
      // Only values above 0.5 show "on"; exactly 0.5 shows "off", matching SetBypassParam.
      WidenString128(string, valueNormalized > 0.5 ? "on" : "off");
      return kResultOk;
    }
    const iplug::IParam* p = ParamForId(id);
    if (!p)
      return kInvalidArgument;
    // The normalized value is converted to plain, then to the parameter's display text, cut to 127
    // characters.
    WidenString128(string, p->GetDisplay(p->FromNormalized(valueNormalized)).c_str());
    return kResultOk;
  }
  catch (const std::bad_alloc&)
  {
    return kOutOfMemory;
  }
}

tresult IPlugVST3Wrapper::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) noexcept
{
  if (!string)
    return kInvalidArgument;
  try
  {
    // The text is narrowed to 8 bits, at most 128 units.
    const std::string text = NarrowBounded(string, 128);
    if (IsBypassId(id))
    {
      // Only these four spellings are accepted: "On" gives kResultFalse.
      if (text == "on" || text == "1")
        valueNormalized = 1.0;
      else if (text == "off" || text == "0")
        valueNormalized = 0.0;
      else
        return kResultFalse;
      return kResultOk;
    }
    const iplug::IParam* p = ParamForId(id);
    if (!p)
      return kInvalidArgument;
    double plain = 0.0;
    // Unparsable text gives kResultFalse and leaves valueNormalized unchanged.
    if (!p->ParseDisplay(text.c_str(), plain))
      return kResultFalse;
    valueNormalized = p->ToNormalized(plain);
    return kResultOk;
  }
  catch (const std::bad_alloc&)
  {
    return kOutOfMemory;
  }
}

ParamValue IPlugVST3Wrapper::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) noexcept
{
  if (const iplug::IParam* p = ParamForId(id))
    return p->FromNormalized(valueNormalized);
  // Ids with no parameter pass through clamped: 1.7 becomes 1.0.
  return std::clamp(valueNormalized, 0.0, 1.0);
}

ParamValue IPlugVST3Wrapper::plainParamToNormalized(ParamID id, ParamValue plainValue) noexcept
{
  if (const iplug::IParam* p = ParamForId(id))
    return p->ToNormalized(plainValue);
  return std::clamp(plainValue, 0.0, 1.0);
}

ParamValue IPlugVST3Wrapper::getParamNormalized(ParamID id) noexcept
{
  // Bypass reads back the value last stored by SetBypassParam.
  if (IsBypassId(id))
    return mBypassValue.load(std::memory_order_relaxed);
  if (const iplug::IParam* p = ParamForId(id))
    return p->GetNormalized();
  return 0.0;
}

tresult IPlugVST3Wrapper::setParamNormalized(ParamID id, ParamValue value) noexcept
{
  // NaN and infinities are refused before either path.
  if (!std::isfinite(value))
    return kInvalidArgument;
  if (IsBypassId(id))
  {
    SetBypassParam(value);
    return kResultOk;
  }
  iplug::IParam* p = mPlug->GetParam(static_cast<int>(id));
  if (!p || id > static_cast<ParamID>(mPlug->NParams()))
    return kInvalidArgument;
  // The controller's copy. The processing call brings the same change again later; a host that
  // processes nothing while its transport is stopped would leave the plug-in behind its own
  // controls until then, so the value also reaches the plug-in now. It does so even when the
  // parameter already holds it: the process call may have set it a moment ago and be still
  // handling an older value, and the handler takes the parameter's value as it finds it.
  try
  {
    if (p->GetMomentary())
    {
      // Push buttons take the controller path, so the processor's copy of the same press is not
      // acted on twice.
      ArriveAtButton(static_cast<int>(id), PressPath::kController, value, -1);
      return kResultOk;
    }
    p->SetNormalized(value);
    mPlug->SendParameterValueFromDelegate(static_cast<int>(id), p->GetNormalized(), true);
    mPlug->OnParamChange(static_cast<int>(id), iplug::kSourceHost, -1);
  }
  catch (...)
  {
  }
  // Exceptions from the plug-in are swallowed, and the call still reports success.
  return kResultOk;
}

tresult IPlugVST3Wrapper::setComponentHandler(IComponentHandler* handler) noexcept
{
  // The same lock guards every host-link call on the handler, so the handler cannot be released
  // while in use.
  std::lock_guard<std::mutex> lock(mHandlerMutex);
  IComponentHandler* old = mHandler.load(std::memory_order_relaxed);
  // Setting the same handler again takes no extra reference.
  if (old == handler)
    return kResultOk;
  if (handler)
    handler->addRef();
  mHandler.store(handler, std::memory_order_release);
  if (old)
    old->release();
  return kResultOk;
}

IPlugView* IPlugVST3Wrapper::createView(FIDString name) noexcept
{
  if (!name || std::strcmp(name, kEditorViewName) != 0)
    return nullptr;
  try
  {
    // The lambda captures nothing, so it converts to the plain KeyFunc pointer; the wrapper passes
    // itself as the context.
    auto keyFunc = [](void* context, char16 key, int16 keyCode, int16 modifiers, igraphics::IKeyPress& out) {
      return static_cast<IPlugVST3Wrapper*>(context)->TranslateKey(key, keyCode, modifiers, out);
    };
    // The view holds this controller interface, which is a reference on the object's single count.
    return IPlugVST3View::Create(static_cast<IEditController2*>(static_cast<ControllerSide*>(this)), *mPlug, keyFunc,
                                 this);
  }
  catch (...)
  {
    return nullptr;
  }
}

bool IPlugVST3Wrapper::TranslateKey(char16 key, int16, int16 modifiers, igraphics::IKeyPress& out)
{
  constexpr int16 kModifierShift = 1 << 0;
  constexpr int16 kModifierAlternate = 1 << 1;
  constexpr int16 kModifierCommand = 1 << 2;
  constexpr char16 kFirstNonAscii = 0x80;
  out = igraphics::IKeyPress{};
  out.S = (modifiers & kModifierShift) != 0;
  out.A = (modifiers & kModifierAlternate) != 0;
  out.C = (modifiers & kModifierCommand) != 0;
  // Only ASCII characters become text: 'a' gives "a", while U+00E9 gives only the modifiers.
  if (key != 0 && key < kFirstNonAscii)
    out.utf8.assign(1, static_cast<char>(key));
  // Always true, so every key reaches the editor.
  return true;
}

tresult IPlugVST3Wrapper::setKnobMode(KnobMode) noexcept
{
  return kResultOk;
}

tresult IPlugVST3Wrapper::openHelp(TBool) noexcept
{
  return kResultFalse;
}

tresult IPlugVST3Wrapper::openAboutBox(TBool) noexcept
{
  return kResultFalse;
}

// --- IUnitInfo ----------------------------------------------------------------------------------

int32 IPlugVST3Wrapper::getUnitCount() noexcept
{
  // One root unit holds every parameter, and no program lists exist, so the program queries below
  // refuse.
  return 1;
}

tresult IPlugVST3Wrapper::getUnitInfo(int32 unitIndex, UnitInfo& info) noexcept
{
  if (unitIndex != 0)
    return kInvalidArgument;
  info.id = kRootUnitId;
  info.parentUnitId = kNoParentUnitId;
  WidenString128(info.name, kRootUnitName);
  info.programListId = kNoProgramListId;
  return kResultOk;
}

int32 IPlugVST3Wrapper::getProgramListCount() noexcept
{
  return 0;
}

tresult IPlugVST3Wrapper::getProgramListInfo(int32, ProgramListInfo&) noexcept
{
  return kInvalidArgument;
}

tresult IPlugVST3Wrapper::getProgramName(ProgramListID, int32, String128) noexcept
{
  return kInvalidArgument;
}

tresult IPlugVST3Wrapper::getProgramInfo(ProgramListID, int32, FIDString, String128) noexcept
{
  return kInvalidArgument;
}

tresult IPlugVST3Wrapper::hasProgramPitchNames(ProgramListID, int32) noexcept
{
  return kResultFalse;
}

tresult IPlugVST3Wrapper::getProgramPitchName(ProgramListID, int32, int16, String128) noexcept
{
  return kResultFalse;
}

UnitID IPlugVST3Wrapper::getSelectedUnit() noexcept
{
  return kRootUnitId;
}

tresult IPlugVST3Wrapper::selectUnit(UnitID unitId) noexcept
{
  return unitId == kRootUnitId ? kResultOk : kInvalidArgument;
}

tresult IPlugVST3Wrapper::getUnitByBus(MediaType, BusDirection, int32, int32, UnitID& unitId) noexcept
{
  // Every bus belongs to the root unit.
  unitId = kRootUnitId;
  return kResultOk;
}

tresult IPlugVST3Wrapper::setUnitProgramData(int32, int32, IBStream*) noexcept
{
  return kResultFalse;
}

// --- IMidiMapping, IConnectionPoint, IInfoListener, IGainReductionInfo ---------------------------

tresult IPlugVST3Wrapper::getMidiControllerAssignment(int32, int16, CtrlNumber, ParamID&) noexcept
{
  // No MIDI controller is mapped to a parameter.
  return kResultFalse;
}

tresult IPlugVST3Wrapper::connect(IConnectionPoint* other) noexcept
{
  // Connections are accepted, but nothing is exchanged: notify answers kResultFalse for every
  // message.
  return other ? kResultOk : kInvalidArgument;
}

tresult IPlugVST3Wrapper::disconnect(IConnectionPoint* other) noexcept
{
  return other ? kResultOk : kInvalidArgument;
}

tresult IPlugVST3Wrapper::notify(IMessage* message) noexcept
{
  return message ? kResultFalse : kInvalidArgument;
}

tresult IPlugVST3Wrapper::setChannelContextInfos(IAttributeList* list) noexcept
{
  return list ? kResultOk : kInvalidArgument;
}

double IPlugVST3Wrapper::getGainReductionValueInDb() noexcept
{
  return QueryGainReduction();
}

// --- The host link ------------------------------------------------------------------------------

void IPlugVST3Wrapper::LatencyChanged(int)
{
  // Delivered by the next idle tick outside any host call, never from inside a host call (the
  // host's reaction re-enters the plug-in) nor from the audio thread.
  mPendingRestartFlags.fetch_or(kLatencyChanged, std::memory_order_relaxed);
}

void IPlugVST3Wrapper::BeginParamEdit(int paramIdx)
{
  // Begin and end are skipped on the audio thread; Idle later sends the parked value as a full
  // begin-perform-end triple.
  if (OnAudioThread())
    return;  // an edit from the audio thread is sent whole by the idle tick
  std::lock_guard<std::mutex> lock(mHandlerMutex);
  if (IComponentHandler* h = Handler())
    h->beginEdit(static_cast<ParamID>(paramIdx));
}

void IPlugVST3Wrapper::ParamValueChanged(int paramIdx, double normalizedValue)
{
  if (mRestoringState.load(std::memory_order_relaxed))
    return;  // a restore tells the host once, with AllParamsChanged
  const iplug::IParam* param = mPlug->GetParam(paramIdx);
  if (param && param->GetMomentary() && !OnAudioThread())
  {
    // A press in the plug-in's own editor has acted already: the processor's copy the host
    // sends on is not a press of its own.
    mPresses[static_cast<size_t>(paramIdx)].ActedOn(PressPath::kController, normalizedValue >= 0.5);
  }
  if (OnAudioThread())
  {
    // No lock and no host call on the audio thread: the idle tick sends the latest value.
    if (paramIdx >= 0 && paramIdx < mPlug->NParams())
    {
      // The value is stored before the flag (release), so Idle's acquire exchange sees it. Later
      // edits in the same tick overwrite it, and only the latest is sent.
      mPendingEditValues[static_cast<size_t>(paramIdx)].store(normalizedValue, std::memory_order_relaxed);
      mPendingEdits[static_cast<size_t>(paramIdx)].store(true, std::memory_order_release);
    }
    return;
  }
  std::lock_guard<std::mutex> lock(mHandlerMutex);
  if (IComponentHandler* h = Handler())
    h->performEdit(static_cast<ParamID>(paramIdx), normalizedValue);
}

void IPlugVST3Wrapper::EndParamEdit(int paramIdx)
{
  if (OnAudioThread())
    return;
  std::lock_guard<std::mutex> lock(mHandlerMutex);
  if (IComponentHandler* h = Handler())
    h->endEdit(static_cast<ParamID>(paramIdx));
}

void IPlugVST3Wrapper::AllParamsChanged()
{
  // Flags accumulate until delivered: a latency change and a parameter reset in one tick go out as
  // one restartComponent carrying both bits.
  mPendingRestartFlags.fetch_or(kParamValuesChanged, std::memory_order_relaxed);
}

bool IPlugVST3Wrapper::GetTimeInfo(iplug::ITimeInfo& timeInfo)
{
  // Outside a process call there is no context, so the defaults are returned and the call still
  // reports true.
  timeInfo = iplug::ITimeInfo{};
  if (const ProcessContextHead* ctx = mContext)
  {
    // Tempo is copied only when the host marks it valid.
    if (ctx->state & kTempoValid)
      timeInfo.mTempo = ctx->tempo;
    timeInfo.mTransportIsRunning = (ctx->state & kPlaying) != 0;
    timeInfo.mSamplePos = static_cast<double>(ctx->projectTimeSamples);
  }
  return true;
}

void IPlugVST3Wrapper::Idle()
{
  // Edits are sent before restart requests.
  DeliverPendingEdits();
  DeliverPendingRestart();
}

void IPlugVST3Wrapper::DeliverPendingEdits()
{
  std::lock_guard<std::mutex> lock(mHandlerMutex);
  IComponentHandler* h = Handler();
  if (!h)
    return;
  for (int i = 0; i < mPlug->NParams(); ++i)
  {
    // exchange clears the flag, so each parked edit is sent once.
    if (!mPendingEdits[static_cast<size_t>(i)].exchange(false, std::memory_order_acquire))
      continue;
    const ParamID id = static_cast<ParamID>(i);
    h->beginEdit(id);
    h->performEdit(id, mPendingEditValues[static_cast<size_t>(i)].load(std::memory_order_relaxed));
    h->endEdit(id);
  }
}

void IPlugVST3Wrapper::DeliverPendingRestart()
{
  if (mDeferRestarts.load(std::memory_order_relaxed) > 0)
    return;  // a host call is in progress: try again on the next tick
  std::lock_guard<std::mutex> lock(mHandlerMutex);
  IComponentHandler* h = Handler();
  if (!h)
    return;  // kept until a handler is set
  // Flags are taken only once a handler exists, so none are lost while there is none.
  const int32 flags = mPendingRestartFlags.exchange(0, std::memory_order_relaxed);
  if (flags)
    h->restartComponent(flags);
}

void IPlugVST3Wrapper::SetBypassParam(double normalized)
{
  if (std::isnan(normalized))
    return;
  // Out-of-range values are clamped: 2.0 becomes 1.0, and the stored value matches what
  // getParamNormalized returns.
  normalized = std::clamp(normalized, 0.0, 1.0);
  mBypassValue.store(normalized, std::memory_order_relaxed);
  // Only values strictly above 0.5 bypass.
  mPlug->SetBypassed(normalized > 0.5);
}

// --- For the adaptations ------------------------------------------------------------------------

void IPlugVST3Wrapper::AddAudioBus(BusDirection dir, const char* name, SpeakerArrangement arrangement, BusType type,
                                   uint32 flags)
{
  AudioBus bus;
  // The name is cut to kMaxBusNameUnits, and its bytes are widened as WidenBounded does.
  for (size_t i = 0; name && name[i] != '\0' && bus.mName.size() < static_cast<size_t>(kMaxBusNameUnits); ++i)
    bus.mName.push_back(static_cast<char16>(static_cast<unsigned char>(name[i])));
  bus.mArrangement = arrangement;
  bus.mType = type;
  bus.mFlags = flags;
  // The order of calls sets each bus's index.
  Buses(dir).push_back(std::move(bus));
}

void IPlugVST3Wrapper::DisconnectAllChannels()
{
  for (std::vector<Channel>& list : mChannels)
    for (Channel& ch : list)
      ch = Channel{};
}

// --- The factory --------------------------------------------------------------------------------

IPlugVST3Factory::IPlugVST3Factory(const iplug::Config& config, const ClassDescription& description, CreateFunc create)
  : mClassId(MakeClassId(config.mfrID, config.uniqueID))
  , mName(config.pluginName ? config.pluginName : "")
  , mVendor(config.mfrName ? config.mfrName : "")
  , mDescription(description)
  , mCreate(create)
{
  const int v = config.vendorVersion;
  // Major in the top 16 bits, minor and patch in one byte each: 0x00010203 gives "1.2.3".
  mVersion = std::to_string((v >> 16) & 0xFFFF) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
}

tresult IPlugVST3Factory::queryInterface(const TUID iid, void** obj) noexcept
{
  if (!obj)
    return kInvalidArgument;
  *obj = nullptr;
  // The factory answers only for FUnknown and the two factory interfaces.
  if (kFUnknownIid.Matches(iid) || kIPluginFactoryIid.Matches(iid) || kIPluginFactory2Iid.Matches(iid))
  {
    *obj = static_cast<IPluginFactory2*>(this);
    return kResultOk;
  }
  return kNoInterface;
}

tresult IPlugVST3Factory::getFactoryInfo(PFactoryInfo* info) noexcept
{
  if (!info)
    return kInvalidArgument;
  CopyBounded(info->vendor, sizeof(info->vendor), mVendor.c_str());
  CopyBounded(info->url, sizeof(info->url), mDescription.vendorUrl);
  CopyBounded(info->email, sizeof(info->email), mDescription.vendorEmail);
  info->flags = kUnicode;
  return kResultOk;
}

tresult IPlugVST3Factory::getClassInfo(int32 index, PClassInfo* info) noexcept
{
  // Exactly one class exists, at index 0.
  if (!info || index != 0)
    return kInvalidArgument;
  std::copy_n(mClassId.Data(), sizeof(info->cid), info->cid);
  info->cardinality = kManyInstances;
  CopyBounded(info->category, sizeof(info->category), kVstAudioEffectClass);
  CopyBounded(info->name, sizeof(info->name), mName.c_str());
  return kResultOk;
}

tresult IPlugVST3Factory::getClassInfo2(int32 index, PClassInfo2* info) noexcept
{
  if (!info || index != 0)
    return kInvalidArgument;
  std::copy_n(mClassId.Data(), sizeof(info->cid), info->cid);
  info->cardinality = kManyInstances;
  CopyBounded(info->category, sizeof(info->category), kVstAudioEffectClass);
  CopyBounded(info->name, sizeof(info->name), mName.c_str());
  info->classFlags = mDescription.classFlags;
  CopyBounded(info->subCategories, sizeof(info->subCategories), mDescription.subCategories);
  CopyBounded(info->vendor, sizeof(info->vendor), mDescription.classVendor);
  CopyBounded(info->version, sizeof(info->version), mVersion.c_str());
  CopyBounded(info->sdkVersion, sizeof(info->sdkVersion), mDescription.sdkVersion);
  return kResultOk;
}

tresult IPlugVST3Factory::createInstance(FIDString cid, FIDString iid, void** obj) noexcept
{
  if (!obj)
    return kInvalidArgument;
  *obj = nullptr;
  // A foreign class id or a missing creator gives kNoInterface.
  if (!cid || !iid || !mClassId.Matches(cid) || !mCreate)
    return kNoInterface;
  IPlugVST3Wrapper* instance = nullptr;
  try
  {
    instance = mCreate();
  }
  catch (...)
  {
    // Any exception during creation is reported as out of memory.
    return kOutOfMemory;
  }
  if (!instance)
    return kOutOfMemory;
  const tresult result = instance->queryInterface(iid, obj);
  // Example: the count starts at 1 and a successful query raises it to 2; this release leaves 1
  // for the caller. After a failed query it drops to 0 and the instance is deleted.
  instance->release();  // the interface handed out holds the one remaining reference
  return result;
}

} // namespace iplug::vst3
