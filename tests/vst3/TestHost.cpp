/*
 * Provides the host half of a small plug-in host for tests. Each host object is a plain struct
 * whose first member points at a constant table of functions in the anonymous namespace, and each
 * of those functions casts its void* self back to that struct. Module loads the bundle's library
 * with dlopen, runs its entry function and keeps the factory. Instance creates or adopts a
 * component, initialises it, queries the processor and controller from it, and wraps setup,
 * activation, processing, parameter and state calls. mInsideHostCall is raised around setup and
 * activation so the component handler can tell whether a restart arrived during one of them.
 */
#include "tests/vst3/TestHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace testhost {
using namespace hostabi;

namespace {

// Host objects live on the test's stack or inside an Instance: reference counting is a no-op.
uint32_t NoRef(void*) { return 1; }

// Answers with the object itself for the base interface id or the object's own id. Any other id
// clears *obj and returns kNoInterface. A null out-pointer is rejected before anything is written.
Result QuerySelf(void* self, const char* iid, void** obj, const Iid& own)
{
  if (!obj) return kInvalidArgument;
  if (kUnknown.Is(iid) || own.Is(iid))
  {
    *obj = self;
    return kOk;
  }
  *obj = nullptr;
  return kNoInterface;
}

// Host application.
Result AppQuery(void* s, const char* iid, void** obj) { return QuerySelf(s, iid, obj, kHostApplication); }
// Zeroes the caller's 128-unit buffer before copying, so a shorter name is terminated. Every call
// is counted in mNameQueries.
Result AppGetName(void* s, char16_t* out)
{
  auto* app = static_cast<HostApplication*>(s);
  ++app->mNameQueries;
  std::fill(out, out + 128, u'\0');
  std::copy_n(app->mName.begin(), std::min<size_t>(app->mName.size(), 128), out);  // may fill all 128 units
  return kOk;
}
// The host creates no objects for the plug-in: every request gets a null object and kFalse.
Result AppCreateInstance(void*, char*, char*, void** obj)
{
  if (obj) *obj = nullptr;
  return kFalse;
}
// The entries must follow the order of HostApplicationV: the query function first, then the two
// reference-count entries.
const HostApplicationV kAppV{{AppQuery, NoRef, NoRef}, AppGetName, AppCreateInstance};

// Component handler.
Result HandlerQuery(void* s, const char* iid, void** obj) { return QuerySelf(s, iid, obj, kComponentHandler); }
// Records the edit and the calling thread's id under mMutex, because the plug-in may call from its
// own thread. The kind is 'b', 'p' or 'e' for begin, perform and end.
void AddEdit(void* s, char kind, uint32_t id, double v)
{
  auto* h = static_cast<ComponentHandler*>(s);
  std::lock_guard<std::mutex> lock(h->mMutex);
  h->mEdits.push_back({kind, id, v, std::this_thread::get_id()});
}
Result HandlerBegin(void* s, uint32_t id)
{
  AddEdit(s, 'b', id, 0.0);
  return kOk;
}
Result HandlerPerform(void* s, uint32_t id, double v)
{
  AddEdit(s, 'p', id, v);
  return kOk;
}
Result HandlerEnd(void* s, uint32_t id)
{
  AddEdit(s, 'e', id, 0.0);
  return kOk;
}
// When mReactLikeArdour is set, a restart carrying kLatencyChanged is answered synchronously:
// processing off, deactivate, activate, processing on, then the latency is read back.
// mInsideHostCall is sampled before that re-activation, which does not raise the counter itself.
Result HandlerRestart(void* s, int32_t flags)
{
  auto* h = static_cast<ComponentHandler*>(s);
  uint32_t latency = 0;
  bool inside = false;
  Instance* inst = h->mReactLikeArdour.load();
  if (inst)
  {
    inside = inst->mInsideHostCall.load() > 0;
    if (flags & kLatencyChanged)
    {
      inst->P().setProcessing(inst->mProcessor, 0);
      inst->C().setActive(inst->mComponent, 0);
      inst->C().setActive(inst->mComponent, 1);
      inst->P().setProcessing(inst->mProcessor, 1);
      latency = inst->P().getLatencySamples(inst->mProcessor);
    }
  }
  {
    // Results are recorded only after the calls into the plug-in, so the mutex is never held while
    // the plug-in runs.
    std::lock_guard<std::mutex> lock(h->mMutex);
    h->mRestarts.push_back(flags);
    if (inside) ++h->mRestartsInsideHostCall;
    if (inst && (flags & kLatencyChanged)) h->mLatencyAfterRestart.push_back(latency);
  }
  // The counter rises last, so a test that polls it and then takes the lock finds the matching
  // entries already stored.
  h->mRestartCount.fetch_add(1);
  return kOk;
}
const ComponentHandlerV kHandlerV{{HandlerQuery, NoRef, NoRef}, HandlerBegin, HandlerPerform, HandlerEnd, HandlerRestart};

// Memory stream.
Result StreamQuery(void* s, const char* iid, void** obj) { return QuerySelf(s, iid, obj, kStream); }
// Copies up to n bytes from mPos and shortens a read at the end of the data. If the range crosses
// mFailAt, the read stops there, clears mFailAt and returns kFalse once. Example: 20 bytes, mPos
// 0, mFailAt 5, n 8 gives end 5, five bytes copied, *got 5 and kFalse. The next read goes on from
// 5.
Result StreamRead(void* s, void* buffer, int32_t n, int32_t* got)
{
  auto* st = static_cast<MemoryStream*>(s);
  if (got) *got = 0;
  if (!buffer || n < 0) return kInvalidArgument;
  const int64_t size = static_cast<int64_t>(st->mBytes.size());
  int64_t end = std::min<int64_t>(st->mPos + n, size);
  bool fail = false;
  if (st->mFailAt >= 0 && st->mPos <= st->mFailAt && end > st->mFailAt)
  {
    end = st->mFailAt;
    st->mFailAt = -1;
    fail = true;
  }
  // After a seek past the end, end is less than mPos; the max turns this into a read of zero bytes
  // that returns kOk.
  const int64_t count = std::max<int64_t>(end - st->mPos, 0);
  if (count > 0) std::memcpy(buffer, st->mBytes.data() + st->mPos, static_cast<size_t>(count));
  st->mPos += count;
  if (got) *got = static_cast<int32_t>(count);
  return fail ? kFalse : kOk;  // a short read at the end is not an error, as in common host streams
}
Result StreamWrite(void* s, void* buffer, int32_t n, int32_t* written)
{
  auto* st = static_cast<MemoryStream*>(s);
  if (written) *written = 0;
  if (!buffer || n < 0) return kInvalidArgument;
  const size_t end = static_cast<size_t>(st->mPos) + static_cast<size_t>(n);
  // Grows the buffer when the write reaches past its end. After a seek beyond the end, resize
  // fills the gap with zeros.
  if (st->mBytes.size() < end) st->mBytes.resize(end);
  std::memcpy(st->mBytes.data() + st->mPos, buffer, static_cast<size_t>(n));
  st->mPos = static_cast<int64_t>(end);
  if (written) *written = n;
  return kOk;
}
Result StreamSeek(void* s, int64_t pos, int32_t mode, int64_t* result)
{
  auto* st = static_cast<MemoryStream*>(s);
  // Mode 0 counts from the start, 1 from mPos and 2 from the end. An unknown mode or a negative
  // target is rejected before mPos changes, but a target past the end is allowed.
  const int64_t base = mode == 0 ? 0 : mode == 1 ? st->mPos : static_cast<int64_t>(st->mBytes.size());
  if (mode < 0 || mode > 2 || base + pos < 0) return kInvalidArgument;
  st->mPos = base + pos;
  if (result) *result = st->mPos;
  return kOk;
}
Result StreamTell(void* s, int64_t* pos)
{
  if (!pos) return kInvalidArgument;
  *pos = static_cast<MemoryStream*>(s)->mPos;
  return kOk;
}
const StreamV kStreamV{{StreamQuery, NoRef, NoRef}, StreamRead, StreamWrite, StreamSeek, StreamTell};

// Parameter changes.
Result QueueQuery(void* s, const char* iid, void** obj) { return QuerySelf(s, iid, obj, kParamValueQueue); }
uint32_t QueueId(void* s) { return static_cast<ParamQueue*>(s)->mId; }
int32_t QueueCount(void* s) { return static_cast<int32_t>(static_cast<ParamQueue*>(s)->mPoints.size()); }
Result QueueGet(void* s, int32_t i, int32_t* offset, double* value)
{
  auto* q = static_cast<ParamQueue*>(s);
  // An index outside the points or a null out-pointer gives kInvalidArgument and writes nothing.
  if (i < 0 || i >= QueueCount(s) || !offset || !value) return kInvalidArgument;
  *offset = q->mPoints[static_cast<size_t>(i)].first;
  *value = q->mPoints[static_cast<size_t>(i)].second;
  return kOk;
}
// The queues are read-only to the plug-in, so adding a point always returns kFalse.
Result QueueAdd(void*, int32_t, double, int32_t*) { return kFalse; }
const ParamQueueV kQueueV{{QueueQuery, NoRef, NoRef}, QueueId, QueueCount, QueueGet, QueueAdd};

Result ChangesQuery(void* s, const char* iid, void** obj) { return QuerySelf(s, iid, obj, kParameterChanges); }
int32_t ChangesCount(void* s) { return static_cast<int32_t>(static_cast<ParamChanges*>(s)->mQueues.size()); }
void* ChangesGet(void* s, int32_t i)
{
  auto* c = static_cast<ParamChanges*>(s);
  // Returns the queue struct's own address as the interface object; this works because its first
  // member is the vtable pointer.
  return i >= 0 && i < ChangesCount(s) ? &c->mQueues[static_cast<size_t>(i)] : nullptr;
}
// The plug-in cannot add output changes through this object; it always gets null.
void* ChangesAdd(void*, const uint32_t*, int32_t*) { return nullptr; }
const ParamChangesV kChangesV{{ChangesQuery, NoRef, NoRef}, ChangesCount, ChangesGet, ChangesAdd};

// The test binary may run under a sanitizer, whose runtime refuses RTLD_DEEPBIND.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kOpenFlags = RTLD_LOCAL | RTLD_LAZY;
#else
// RTLD_DEEPBIND makes the library prefer its own symbols over those with the same names already
// loaded in the test binary.
constexpr int kOpenFlags = RTLD_LOCAL | RTLD_LAZY | RTLD_DEEPBIND;
#endif

} // namespace

HostApplication::HostApplication(const std::string& name) : mVtbl(&kAppV)
{
  // Each byte becomes one UTF-16 unit of the same value, which matches the text only for ASCII
  // names.
  for (unsigned char c : name) mName.push_back(static_cast<char16_t>(c));
}
ComponentHandler::ComponentHandler() : mVtbl(&kHandlerV) {}
MemoryStream::MemoryStream() : mVtbl(&kStreamV) {}
ParamQueue::ParamQueue() : mVtbl(&kQueueV) {}
ParamChanges::ParamChanges() : mVtbl(&kChangesV) {}

// Appends to the queue for id and creates that queue on the first point for a new id, so each id
// has one queue and its points keep their order. Example: Add(3,0,a), Add(4,0,b), Add(3,10,c)
// gives two queues, and id 3 holds offsets 0 and 10.
void ParamChanges::Add(uint32_t id, int32_t offset, double value)
{
  for (ParamQueue& q : mQueues)
    if (q.mId == id)
    {
      q.mPoints.emplace_back(offset, value);
      return;
    }
  mQueues.emplace_back();
  mQueues.back().mId = id;
  mQueues.back().mPoints.emplace_back(offset, value);
}

std::string Narrow(const char16_t* text, size_t maxUnits)
{
  std::string out;
  // Stops at the first zero unit or after maxUnits, so a buffer filled to its end without a
  // terminator is still read within bounds. Each unit of 0x80 or above becomes '?'.
  for (size_t i = 0; i < maxUnits && text[i]; ++i) out.push_back(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
  return out;
}

Module::Module(const std::string& bundlePath)
{
  // The library is looked for at a fixed folder and file name inside the bundle. Any other layout
  // fails in dlopen, and the reason goes to mError.
  const std::string path = bundlePath + "/Contents/x86_64-linux/Vantrel3.so";
  mHandle = dlopen(path.c_str(), kOpenFlags);
  if (!mHandle)
  {
    mError = dlerror();
    return;
  }
  auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(mHandle, "ModuleEntry"));
  mExit = reinterpret_cast<bool (*)()>(dlsym(mHandle, "ModuleExit"));
  auto getFactory = reinterpret_cast<void* (*)()>(dlsym(mHandle, "GetPluginFactory"));
  // All three exports must resolve before any is called. On every failure path mFactory stays
  // null, so Loaded() is false.
  if (!entry || !mExit || !getFactory)
  {
    mError = "missing entry point";
    return;
  }
  if (!entry(mHandle))
  {
    mError = "ModuleEntry failed";
    return;
  }
  mFactory = getFactory();
  if (!mFactory) mError = "no factory";
}

// Releases the factory while the library is still loaded, then runs the exit function, then
// unloads the library. Instances made from this module must end first, because their function
// tables live in the library.
Module::~Module()
{
  if (mFactory) Vt<FactoryV>(mFactory).u.release(mFactory);
  if (mExit && mHandle) mExit();
  if (mHandle) dlclose(mHandle);
}

Instance::Instance(const Module& module, const std::string& hostName) : mHostApp(hostName)
{
  void* factory = module.Factory();
  // If there is no factory, or getClassInfo or createInstance fails, mComponent stays null and
  // Ok() is false.
  if (!factory) return;
  ClassInfo info{};
  if (Vt<FactoryV>(factory).getClassInfo(factory, 0, &info) != kOk) return;
  void* obj = nullptr;
  if (Vt<FactoryV>(factory).createInstance(factory, reinterpret_cast<const char*>(info.cid), kComponent.Ptr(), &obj) != kOk)
    return;
  mComponent = obj;
  Connect();
}

// A null component stays null and is never initialised.
Instance::Instance(void* component, const std::string& hostName) : mHostApp(hostName)
{
  mComponent = component;
  if (mComponent) Connect();
}

void Instance::Connect()
{
  // If initialize fails, the processor and controller are never queried and stay null. Setting the
  // handler routes the controller's edits and restarts into mHandler.
  if (C().initialize(mComponent, &mHostApp) != kOk) return;
  mProcessor = Query(kProcessor);
  mController = Query(kController);
  if (mController)
  {
    E().initialize(mController, &mHostApp);  // the second initialise on the same object
    E().setComponentHandler(mController, &mHandler);
  }
}

Instance::~Instance()
{
  // Terminates the controller before the component, then drops every reference taken by Query, and
  // finally the component's own reference.
  if (mController) E().terminate(mController);
  if (mComponent) C().terminate(mComponent);
  for (void* q : mQueried) Vt<UnknownV>(q).release(q);
  if (mComponent) Vt<UnknownV>(mComponent).release(mComponent);
}

void* Instance::Query(const Iid& iid)
{
  void* obj = nullptr;
  // Yields null when there is no component or the query fails. Each success adds its own entry to
  // mQueried, so querying one id twice holds two references.
  if (!mComponent || Vt<UnknownV>(mComponent).queryInterface(mComponent, iid.Ptr(), &obj) != kOk || !obj) return nullptr;
  mQueried.push_back(obj);
  return obj;
}

Result Instance::Setup(int32_t sampleSize, double rate, int32_t maxSamples, int32_t mode)
{
  ProcSetup s{mode, sampleSize, maxSamples, rate};
  // Stored so that later calls such as SetPlainThroughProcess use the same sample size.
  mSampleSize = sampleSize;
  mMaxSamples = maxSamples;
  ++mInsideHostCall;
  const Result r = P().setupProcessing(mProcessor, &s);
  --mInsideHostCall;
  return r;
}

Result Instance::Activate(bool on)
{
  ++mInsideHostCall;
  // On means activate the component, then start processing; off runs the two steps in reverse. If
  // the first step fails, the second is skipped.
  Result r = on ? C().setActive(mComponent, 1) : P().setProcessing(mProcessor, 0);
  --mInsideHostCall;
  if (r != kOk) return r;
  ++mInsideHostCall;
  r = on ? P().setProcessing(mProcessor, 1) : C().setActive(mComponent, 0);
  --mInsideHostCall;
  return r;
}

std::vector<std::string> Instance::BusNames(int32_t dir)
{
  std::vector<std::string> names;
  const int32_t n = C().getBusCount(mComponent, kAudio, dir);
  for (int32_t i = 0; i < n; ++i)
  {
    BusInfo b{};
    // An index whose info call fails is skipped, so the list can be shorter than the bus count.
    if (C().getBusInfo(mComponent, kAudio, dir, i, &b) == kOk) names.push_back(Narrow(b.name, 128));
  }
  return names;
}

uint64_t Instance::Arrangement(int32_t dir, int32_t index)
{
  // Starts with all bits set and ignores the call's result, so a query that writes nothing shows
  // up as ~0.
  uint64_t arr = ~uint64_t{0};
  P().getBusArrangement(mProcessor, dir, index, &arr);
  return arr;
}

Result Instance::Process(int32_t sampleSize, std::vector<double>& left, std::vector<double>& right, ParamChanges* changes,
                         Context* context)
{
  // Both channels are copied, and also converted to float for the 32-bit path. After process, the
  // output in the chosen precision replaces left and right. right must hold at least left.size()
  // samples.
  const size_t n = left.size();
  std::vector<float> inF[2], outF[2];
  std::vector<double> inD[2] = {left, right}, outD[2];
  void* inPtr[2];
  void* outPtr[2];
  for (int c = 0; c < 2; ++c)
  {
    outD[c].assign(n, 0.0);
    inF[c].assign(inD[c].begin(), inD[c].end());
    outF[c].assign(n, 0.f);
    inPtr[c] = sampleSize == kSample64 ? static_cast<void*>(inD[c].data()) : static_cast<void*>(inF[c].data());
    outPtr[c] = sampleSize == kSample64 ? static_cast<void*>(outD[c].data()) : static_cast<void*>(outF[c].data());
  }
  BusBuffers in{2, 0, inPtr};
  // Flags set on entry must be replaced by the plug-in's own.
  BusBuffers out{2, ~uint64_t{0}, outPtr};
  Data d{};
  d.processMode = kRealtime;
  d.sampleSize = sampleSize;
  d.numSamples = static_cast<int32_t>(n);
  d.numInputs = 1;
  d.numOutputs = 1;
  d.inputs = &in;
  d.outputs = &out;
  d.inParamChanges = changes;
  d.context = context;
  const Result r = P().process(mProcessor, &d);
  // Saved even when process fails; the value then may still be the all-ones value set on entry.
  mOutputSilenceFlags = out.silenceFlags;
  for (size_t i = 0; i < n; ++i)
  {
    left[i] = sampleSize == kSample64 ? outD[0][i] : outF[0][i];
    right[i] = sampleSize == kSample64 ? outD[1][i] : outF[1][i];
  }
  return r;
}

int Instance::ParamIndex(const std::string& title)
{
  const int32_t n = E().getParameterCount(mController);
  for (int32_t i = 0; i < n; ++i)
  {
    ParamInfo info{};
    // Titles are compared after Narrow. The first match wins, and -1 means there was no match.
    if (E().getParameterInfo(mController, i, &info) == kOk && Narrow(info.title, 128) == title) return i;
  }
  return -1;
}

uint32_t Instance::ParamId(int index)
{
  ParamInfo info{};
  // The call's result is ignored, so for an index the controller rejects, the id is whatever the
  // zero-initialised info holds afterwards.
  E().getParameterInfo(mController, index, &info);
  return info.id;
}

void Instance::SetPlainThroughProcess(uint32_t id, double plain)
{
  // Mirrors a user edit: the value is set on the controller, then the same normalised value is
  // sent at offset 0 in a silent 64-sample block. That block's audio is discarded.
  const double norm = E().plainParamToNormalized(mController, id, plain);
  E().setParamNormalized(mController, id, norm);
  ParamChanges changes;
  changes.Add(id, 0, norm);
  std::vector<double> l(64, 0.0), r(64, 0.0);
  Process(mSampleSize, l, r, &changes);
}

std::vector<uint8_t> Instance::ComponentState()
{
  MemoryStream s;
  // A failed getState returns an empty vector, which looks the same as an empty state.
  if (C().getState(mComponent, &s) != kOk) return {};
  return s.mBytes;
}

} // namespace testhost
