#pragma once
// A minimal VST 3 host for the integration tests: loads a bundle's module with dlopen, offers the
// host objects a plug-in calls (host application, component handler, byte stream, parameter
// changes) and drives an instance through the calls a real host makes. It shares no header with
// the plug-in; see HostAbi.h.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/vst3/HostAbi.h"

namespace testhost {

// --- Host objects the plug-in calls. Each is a C-style object: vtable pointer first. ---

struct HostApplicationV
{
  hostabi::UnknownV u;
  hostabi::Result (*getName)(void*, char16_t*);
  hostabi::Result (*createInstance)(void*, char*, char*, void**);
};

struct HostApplication
{
  explicit HostApplication(const std::string& name);
  const HostApplicationV* mVtbl = nullptr;
  std::u16string mName;
  int mNameQueries = 0;
};

struct ComponentHandlerV
{
  hostabi::UnknownV u;
  hostabi::Result (*beginEdit)(void*, uint32_t);
  hostabi::Result (*performEdit)(void*, uint32_t, double);
  hostabi::Result (*endEdit)(void*, uint32_t);
  hostabi::Result (*restartComponent)(void*, int32_t);
};

class Instance;

struct ComponentHandler
{
  ComponentHandler();
  const ComponentHandlerV* mVtbl = nullptr;
  struct Edit { char kind; uint32_t id; double value; std::thread::id thread; };
  // The plug-in may call from its idle thread: everything below is guarded by mMutex.
  std::mutex mMutex;
  std::vector<Edit> mEdits;
  std::vector<int32_t> mRestarts;
  std::atomic<int> mRestartCount{0};
  int mRestartsInsideHostCall = 0;
  // When set, a latency restart is answered as Ardour does: synchronously re-activate the
  // plug-in from inside restartComponent, then re-read the latency.
  std::atomic<Instance*> mReactLikeArdour{nullptr};
  std::vector<uint32_t> mLatencyAfterRestart;
};

struct StreamV
{
  hostabi::UnknownV u;
  hostabi::Result (*read)(void*, void*, int32_t, int32_t*);
  hostabi::Result (*write)(void*, void*, int32_t, int32_t*);
  hostabi::Result (*seek)(void*, int64_t, int32_t, int64_t*);
  hostabi::Result (*tell)(void*, int64_t*);
};

// A byte stream in memory. A read that reaches mFailAt delivers the bytes before it and reports
// an error once; the next read goes on normally.
struct MemoryStream
{
  MemoryStream();
  const StreamV* mVtbl = nullptr;
  std::vector<uint8_t> mBytes;
  int64_t mPos = 0;
  int64_t mFailAt = -1;
};

struct ParamQueueV
{
  hostabi::UnknownV u;
  uint32_t (*getParameterId)(void*);
  int32_t (*getPointCount)(void*);
  hostabi::Result (*getPoint)(void*, int32_t, int32_t*, double*);
  hostabi::Result (*addPoint)(void*, int32_t, double, int32_t*);
};

struct ParamQueue
{
  ParamQueue();
  const ParamQueueV* mVtbl = nullptr;
  uint32_t mId = 0;
  std::vector<std::pair<int32_t, double>> mPoints;
};

struct ParamChangesV
{
  hostabi::UnknownV u;
  int32_t (*getParameterCount)(void*);
  void* (*getParameterData)(void*, int32_t);
  void* (*addParameterData)(void*, const uint32_t*, int32_t*);
};

struct ParamChanges
{
  ParamChanges();
  void Add(uint32_t id, int32_t offset, double value);
  const ParamChangesV* mVtbl = nullptr;
  std::vector<ParamQueue> mQueues;
};

// --- The module and one plug-in instance. ---

class Module
{
public:
  explicit Module(const std::string& bundlePath);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  bool Loaded() const { return mFactory != nullptr; }
  const std::string& Error() const { return mError; }
  void* Factory() const { return mFactory; }

private:
  void* mHandle = nullptr;
  void* mFactory = nullptr;
  bool (*mExit)() = nullptr;
  std::string mError;
};

std::string Narrow(const char16_t* text, size_t maxUnits);

class Instance
{
public:
  // Creates the class at index 0 as the component, initialises it with a host application of the
  // given name, on the component and again on the same object as controller (as Ardour does).
  Instance(const Module& module, const std::string& hostName);
  // The same for a component the test made itself (one reference, handed over).
  Instance(void* component, const std::string& hostName);
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  void* Query(const hostabi::Iid& iid);  // released by the instance at its end
  bool Ok() const { return mComponent && mProcessor && mController; }

  const hostabi::ComponentV& C() const { return hostabi::Vt<hostabi::ComponentV>(mComponent); }
  const hostabi::ProcessorV& P() const { return hostabi::Vt<hostabi::ProcessorV>(mProcessor); }
  const hostabi::ControllerV& E() const { return hostabi::Vt<hostabi::ControllerV>(mController); }

  hostabi::Result Setup(int32_t sampleSize, double rate, int32_t maxSamples, int32_t mode = hostabi::kRealtime);
  hostabi::Result Activate(bool on);
  std::vector<std::string> BusNames(int32_t dir);
  uint64_t Arrangement(int32_t dir, int32_t index);

  // Processes one stereo block in the given sample size; the samples go in and come out as double,
  // the output bus's silence flags go to mOutputSilenceFlags.
  hostabi::Result Process(int32_t sampleSize, std::vector<double>& left, std::vector<double>& right,
                          ParamChanges* changes = nullptr, hostabi::Context* context = nullptr);
  hostabi::Result ProcessRaw(hostabi::Data& data) { return P().process(mProcessor, &data); }

  int ParamIndex(const std::string& title);
  uint32_t ParamId(int index);
  double Plain(uint32_t id) { return E().normalizedParamToPlain(mController, id, E().getParamNormalized(mController, id)); }
  void SetPlainThroughProcess(uint32_t id, double plain);

  std::vector<uint8_t> ComponentState();

  HostApplication mHostApp;
  ComponentHandler mHandler;
  void* mComponent = nullptr;
  void* mProcessor = nullptr;
  void* mController = nullptr;
  std::atomic<int> mInsideHostCall{0};
  int32_t mSampleSize = hostabi::kSample32;
  int32_t mMaxSamples = 0;
  uint64_t mOutputSilenceFlags = 0;

private:
  void Connect();
  std::vector<void*> mQueried;
};

} // namespace testhost
