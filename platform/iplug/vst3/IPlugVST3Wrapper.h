#pragma once
// The VST 3 binary-interface side of a plug-in: one object that is the component, the audio
// processor and the edit controller at once (plus the unit-info, MIDI-mapping, connection-point,
// channel-context and gain-reduction interfaces hosts ask for). It owns one framework plug-in
// (iplug::IPlugVST3), drives it through the framework's "called by the API class" methods and
// reports back to the host as the plug-in's IHostLink.
//
// The trampolines are noexcept: they check host input, forward, and turn failures into result
// codes. The format adaptations a plug-in provides (buses, bus arrangements, channel connection,
// reading the state) are the pure virtual methods at the end.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/iplug/IPlugVST3.h"
#include "platform/iplug/vst3/PressCopies.h"
#include "platform/iplug/vst3/Vst3Abi.h"

namespace iplug::igraphics {
struct IKeyPress;
}

namespace iplug::vst3 {

// Identity of the one class the factory offers, beyond what the plug-in's configuration says.
struct ClassDescription
{
  const char* subCategories = "Fx";
  const char* classVendor = "";
  const char* sdkVersion = "VST 3.6.13";
  const char* vendorUrl = "";
  const char* vendorEmail = "";
  uint32 classFlags = kSimpleModeSupported;
};

// The class id: two fixed words, then the maker code and the plug-in code as 32-bit words.
Uid MakeClassId(int32_t mfrID, int32_t uniqueID);

// IComponent and IEditController both name their state methods setState/getState. These two
// bases route each slot to a method of its own, so the component's state and the controller's
// state stay apart in the one object.
class ComponentSide : public IComponent
{
public:
  tresult setState(IBStream* state) noexcept final { return ComponentSetState(state); }
  tresult getState(IBStream* state) noexcept final { return ComponentGetState(state); }
  virtual tresult ComponentSetState(IBStream* state) noexcept = 0;
  virtual tresult ComponentGetState(IBStream* state) noexcept = 0;
};

class ControllerSide : public IEditController2
{
public:
  tresult setState(IBStream* state) noexcept final { return ControllerSetState(state); }
  tresult getState(IBStream* state) noexcept final { return ControllerGetState(state); }
  virtual tresult ControllerSetState(IBStream* state) noexcept = 0;
  virtual tresult ControllerGetState(IBStream* state) noexcept = 0;
};

class IPlugVST3Wrapper : public ComponentSide,
                         public IAudioProcessor,
                         public ControllerSide,
                         public IUnitInfo,
                         public IMidiMapping,
                         public IConnectionPoint,
                         public IInfoListener,
                         public IGainReductionInfo,
                         public iplug::IHostLink
{
public:
  // Scanning hosts and test tools use these limits; every host-supplied size is checked against them.
  static constexpr int kMaxBusNameUnits = 127;                  // UTF-16 units, a terminator follows
  static constexpr int64 kMaxStateBytes = int64{64} << 20;      // reading a state stream stops here
  static constexpr int kStateReadBlockBytes = 128;
  static constexpr int kMinConversionFrames = 512;              // 32-bit conversion buffers, at least
  static constexpr int kMaxHostNameUnits = 128;

  // One audio bus of the component.
  struct AudioBus
  {
    std::u16string mName;
    SpeakerArrangement mArrangement = kEmpty;
    BusType mType = kMain;
    uint32 mFlags = 0;
    alignas(std::atomic_ref<bool>::required_alignment) bool mActive = false;  // set by activateBus, read through atomic_ref
    int NChannels() const;
  };

  // One processor channel for the current block: whether it counts as connected and the host's
  // sample buffer for it (float* or double* by the block's sample size; null: none).
  struct Channel
  {
    bool mConnected = false;
    void* mHostData = nullptr;
  };

  IPlugVST3Wrapper(std::unique_ptr<iplug::IPlugVST3> plug, const ClassDescription& description);
  virtual ~IPlugVST3Wrapper();
  IPlugVST3Wrapper(const IPlugVST3Wrapper&) = delete;
  IPlugVST3Wrapper& operator=(const IPlugVST3Wrapper&) = delete;

  // FUnknown
  tresult queryInterface(const TUID iid, void** obj) noexcept override;
  uint32 addRef() noexcept override;
  uint32 release() noexcept override;

  // IPluginBase (component and controller alike)
  tresult initialize(FUnknown* context) noexcept override;
  tresult terminate() noexcept override;

  // IComponent
  tresult getControllerClassId(TUID classId) noexcept override;
  tresult setIoMode(IoMode mode) noexcept override;
  int32 getBusCount(MediaType type, BusDirection dir) noexcept override;
  tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) noexcept override;
  tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) noexcept override;
  tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) noexcept override;
  tresult setActive(TBool state) noexcept override;
  tresult ComponentSetState(IBStream* state) noexcept override;
  tresult ComponentGetState(IBStream* state) noexcept override;

  // IAudioProcessor
  tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                             int32 numOuts) noexcept override;
  tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) noexcept override;
  tresult canProcessSampleSize(int32 symbolicSampleSize) noexcept override;
  uint32 getLatencySamples() noexcept override;
  tresult setupProcessing(ProcessSetup& setup) noexcept override;
  tresult setProcessing(TBool state) noexcept override;
  tresult process(ProcessData& data) noexcept override;
  uint32 getTailSamples() noexcept override;

  // IEditController
  tresult setComponentState(IBStream* state) noexcept override;
  tresult ControllerSetState(IBStream* state) noexcept override;
  tresult ControllerGetState(IBStream* state) noexcept override;
  int32 getParameterCount() noexcept override;
  tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) noexcept override;
  tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) noexcept override;
  tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) noexcept override;
  ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) noexcept override;
  ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) noexcept override;
  ParamValue getParamNormalized(ParamID id) noexcept override;
  tresult setParamNormalized(ParamID id, ParamValue value) noexcept override;
  tresult setComponentHandler(IComponentHandler* handler) noexcept override;
  IPlugView* createView(FIDString name) noexcept override;

  // IEditController2
  tresult setKnobMode(KnobMode mode) noexcept override;
  tresult openHelp(TBool onlyCheck) noexcept override;
  tresult openAboutBox(TBool onlyCheck) noexcept override;

  // IUnitInfo: one root unit, no program lists.
  int32 getUnitCount() noexcept override;
  tresult getUnitInfo(int32 unitIndex, UnitInfo& info) noexcept override;
  int32 getProgramListCount() noexcept override;
  tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) noexcept override;
  tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) noexcept override;
  tresult getProgramInfo(ProgramListID listId, int32 programIndex, FIDString attributeId,
                         String128 value) noexcept override;
  tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) noexcept override;
  tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                              String128 name) noexcept override;
  UnitID getSelectedUnit() noexcept override;
  tresult selectUnit(UnitID unitId) noexcept override;
  tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                       UnitID& unitId) noexcept override;
  tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) noexcept override;

  // IMidiMapping: no MIDI controller is mapped.
  tresult getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                      ParamID& id) noexcept override;

  // IConnectionPoint: component and controller are one object, so there is nothing to exchange.
  tresult connect(IConnectionPoint* other) noexcept override;
  tresult disconnect(IConnectionPoint* other) noexcept override;
  tresult notify(IMessage* message) noexcept override;

  // ChannelContext::IInfoListener: the track's name and colour are not used.
  tresult setChannelContextInfos(IAttributeList* list) noexcept override;

  // IGainReductionInfo
  double getGainReductionValueInDb() noexcept override;

  // iplug::IHostLink: the framework reports to the host through these.
  void LatencyChanged(int latencySamples) override;
  void BeginParamEdit(int paramIdx) override;
  void ParamValueChanged(int paramIdx, double normalizedValue) override;
  void EndParamEdit(int paramIdx) override;
  void AllParamsChanged() override;
  bool GetTimeInfo(iplug::ITimeInfo& timeInfo) override;
  void Idle() override;

  // ---- For the adaptations and tests ----
  iplug::IPlugVST3& Plug() { return *mPlug; }
  const iplug::IPlugVST3& Plug() const { return *mPlug; }
  // The bypass parameter's id: one past the plug-in's parameters.
  ParamID BypassParamId() const { return static_cast<ParamID>(mPlug->NParams()); }
  bool Bypassed() const { return mPlug->GetBypassed(); }
  // Sets the bypass parameter object (normalised, limited to 0..1) and the wrapper's bypass.
  void SetBypassParam(double normalized);

protected:
  // ---- The format adaptations the plug-in provides ----
  // Turns a key of the editor view (UTF-16 character, VST 3 virtual key code and modifier
  // bits) into the editor's key press; false leaves the key with the host. Default: the
  // character as typed, with the modifiers.
  virtual bool TranslateKey(char16 key, int16 keyCode, int16 modifiers, igraphics::IKeyPress& out);
  // Declares the audio buses when the host initialises the component (once, before the host is known).
  virtual void InitializeBuses() = 0;
  // The host's request for other speaker arrangements; true accepts it.
  virtual bool SetBusArrangements(const SpeakerArrangement* inputs, int32 numIns, const SpeakerArrangement* outputs,
                                  int32 numOuts) = 0;
  // Which processor channels count as connected in this block and the host buffer of each.
  // Runs on the audio thread; must not allocate.
  virtual void ConnectBusChannels(const ProcessData& data) = 0;
  // Restores the state from the host's stream; true gives kResultOk.
  virtual bool ReadStateFromStream(IBStream* stream) = 0;
  // The answer to the gain-reduction query, in dB.
  virtual double QueryGainReduction() = 0;

  // ---- What the adaptations use ----
  std::vector<AudioBus>& Buses(BusDirection dir) { return mBuses[dir == kInput ? 0 : 1]; }
  std::vector<Channel>& Channels(BusDirection dir) { return mChannels[dir == kInput ? 0 : 1]; }
  // Adds an audio bus; its name is cut to kMaxBusNameUnits units. It starts inactive.
  void AddAudioBus(BusDirection dir, const char* name, SpeakerArrangement arrangement, BusType type, uint32 flags);
  void RemoveAudioBusses(BusDirection dir) { Buses(dir).clear(); }
  // Marks every channel of both directions not connected.
  void DisconnectAllChannels();
  // The state stream's payload: the plug-in's chunk, then the bypass word.
  bool WriteStateToStream(IBStream* stream);

private:
  // Counts the host calls in progress during which a restart must wait (see LatencyChanged).
  struct CallScope
  {
    explicit CallScope(IPlugVST3Wrapper& w) : mW(w) { mW.mDeferRestarts.fetch_add(1, std::memory_order_relaxed); }
    ~CallScope() { mW.mDeferRestarts.fetch_sub(1, std::memory_order_relaxed); }
    IPlugVST3Wrapper& mW;
  };

  bool IsBypassId(ParamID id) const { return id == BypassParamId(); }
  const iplug::IParam* ParamForId(ParamID id) const { return mPlug->GetParam(static_cast<int>(id)); }
  void AllocateConversionBuffers(int frames);
  void ApplyParameterChanges(IParameterChanges* changes);
  // A push button's value from the host by one path: the plug-in hears of a new press and of
  // its release, never of the other path's copy (see PressCopies).
  void ArriveAtButton(int paramIdx, PressPath path, double normalized, int sampleOffset);
  void ProcessChunk(const ProcessData& data, int offset, int frames);
  void DeliverPendingRestart();
  void DeliverPendingEdits();
  bool OnAudioThread() const { return mAudioThread.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  IComponentHandler* Handler() const { return mHandler.load(std::memory_order_acquire); }

  std::unique_ptr<iplug::IPlugVST3> mPlug;
  ClassDescription mDescription;
  std::atomic<uint32> mRefCount{1};
  bool mInitialized = false;
  FUnknown* mHostContext = nullptr;
  std::atomic<IComponentHandler*> mHandler{nullptr};
  std::mutex mHandlerMutex;                       // guards replacing the handler against its use off the audio thread
  std::atomic<int> mDeferRestarts{0};             // >0 while inside a host call that must return first
  std::atomic<int32> mPendingRestartFlags{0};     // restart flags waiting for the idle tick
  std::atomic<double> mBypassValue{0.0};          // the bypass parameter object, normalised
  std::atomic<bool> mProcessing{false};
  std::atomic<bool> mRestoringState{false};       // set while the host's state is being read
  std::atomic<std::thread::id> mAudioThread{};     // the thread inside process(), if any
  // Parameter values the plug-in reported from the audio thread, sent to the host by the idle tick.
  std::unique_ptr<std::atomic<double>[]> mPendingEditValues;
  std::unique_ptr<std::atomic<bool>[]> mPendingEdits;
  // Per parameter: the two copies of each push-button press (used for momentary parameters only).
  std::unique_ptr<PressCopies[]> mPresses;

  std::vector<AudioBus> mBuses[2];
  std::vector<Channel> mChannels[2];

  // Set-up memory for 32-bit processing and the pointer arrays handed to the framework.
  int mConversionFrames = 0;
  int mMaxSamplesPerBlock = 0;
  int32 mSymbolicSampleSize = kSample32;
  std::vector<std::vector<double>> mConvIn;
  std::vector<std::vector<double>> mConvOut;
  std::vector<double*> mInPtrs;
  std::vector<double*> mOutPtrs;

  // The process context of the block being processed (audio thread only).
  const ProcessContextHead* mContext = nullptr;
};

// The module's factory: one class, created through the given function.
class IPlugVST3Factory : public IPluginFactory2
{
public:
  using CreateFunc = IPlugVST3Wrapper* (*)();
  IPlugVST3Factory(const iplug::Config& config, const ClassDescription& description, CreateFunc create);

  tresult queryInterface(const TUID iid, void** obj) noexcept override;
  uint32 addRef() noexcept override { return 1; }   // the factory lives as long as the module
  uint32 release() noexcept override { return 1; }
  tresult getFactoryInfo(PFactoryInfo* info) noexcept override;
  int32 countClasses() noexcept override { return 1; }
  tresult getClassInfo(int32 index, PClassInfo* info) noexcept override;
  tresult createInstance(FIDString cid, FIDString iid, void** obj) noexcept override;
  tresult getClassInfo2(int32 index, PClassInfo2* info) noexcept override;

private:
  Uid mClassId;
  std::string mName;
  std::string mVendor;
  std::string mVersion;
  ClassDescription mDescription;
  CreateFunc mCreate = nullptr;
};

// Copies text into a fixed 8-bit field, always terminated.
void CopyBounded(char8* dst, size_t dstSize, const char* src);
// Widens 8-bit text into a UTF-16 field of dstUnits units (at most dstUnits - 1 characters), terminated.
void WidenBounded(char16* dst, size_t dstUnits, const char* src);

} // namespace iplug::vst3
