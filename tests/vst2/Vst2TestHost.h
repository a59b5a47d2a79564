#pragma once
// A minimal VST 2.4 host for tests: loads a module with dlopen, calls VSTPluginMain with a
// host callback of its own, and reaches the effect record only through byte offsets that
// are written out here. It deliberately shares no header with the plug-in, so a wrong
// offset or constant on either side shows as a failing test instead of agreeing silently.

#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vst2host
{

// Effect record offsets on x86-64 Linux (192 bytes, natural alignment).
constexpr size_t kOffMagic = 0;
constexpr size_t kOffDispatcher = 8;
constexpr size_t kOffSetParameter = 24;
constexpr size_t kOffGetParameter = 32;
constexpr size_t kOffNumPrograms = 40;
constexpr size_t kOffNumParams = 44;
constexpr size_t kOffNumInputs = 48;
constexpr size_t kOffNumOutputs = 52;
constexpr size_t kOffFlags = 56;
constexpr size_t kOffHostReserved1 = 64;
constexpr size_t kOffInitialDelay = 80;
constexpr size_t kOffIORatio = 92;
constexpr size_t kOffObject = 96;
constexpr size_t kOffUniqueId = 112;
constexpr size_t kOffVersion = 116;
constexpr size_t kOffProcessReplacing = 120;
constexpr size_t kOffProcessDoubleReplacing = 128;
constexpr size_t kEffectBytes = 192;

// Time-info record (88 bytes): tempo at 32, flags at 84.
constexpr size_t kTimeInfoBytes = 88;
constexpr size_t kOffTimeSampleRate = 8;
constexpr size_t kOffTimeTempo = 32;
constexpr size_t kOffTimeFlags = 84;
constexpr int32_t kTimeTransportPlaying = 1 << 1;
constexpr int32_t kTimeTempoValid = 1 << 10;

constexpr int32_t kMagicVstP = 0x56737450;

// Plug-in opcodes.
enum : int32_t
{
  effOpen = 0, effClose = 1, effSetProgram = 2, effGetProgram = 3, effGetProgramName = 5,
  effGetParamLabel = 6, effGetParamDisplay = 7, effGetParamName = 8, effSetSampleRate = 10,
  effSetBlockSize = 11, effMainsChanged = 12, effEditGetRect = 13, effIdentify = 22,
  effGetChunk = 23, effSetChunk = 24, effCanBeAutomated = 26, effString2Parameter = 27,
  effGetProgramNameIndexed = 29, effGetPlugCategory = 35, effSetBypass = 44,
  effGetEffectName = 45, effGetVendorString = 47, effGetProductString = 48,
  effGetVendorVersion = 49, effVendorSpecific = 50, effCanDo = 51, effGetVstVersion = 58,
  effEditKeyDown = 59, effEditKeyUp = 60,
};

// Host callback opcodes.
enum : int32_t
{
  audioMasterAutomate = 0, audioMasterVersion = 1, audioMasterGetTime = 7,
  audioMasterIOChanged = 13, audioMasterGetProductString = 33,
  audioMasterGetVendorVersion = 34, audioMasterUpdateDisplay = 42,
  audioMasterBeginEdit = 43, audioMasterEndEdit = 44,
};

extern "C" {
using Callback = intptr_t (*)(void* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                              float opt);
using Dispatcher = intptr_t (*)(void* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt);
using ProcessFloat = void (*)(void* effect, float** in, float** out, int32_t frames);
using ProcessDouble = void (*)(void* effect, double** in, double** out, int32_t frames);
using SetParameter = void (*)(void* effect, int32_t index, float value);
using GetParameter = float (*)(void* effect, int32_t index);
using Entry = void* (*)(Callback callback);
}

// What the host answers and what it saw, shared by the one callback of the process. The
// plug-in may call back from its own threads (its idle timer hands over latency), so what the
// callback records is atomic.
struct HostLog
{
  std::string mProductString;          // written into the plug-in's buffer unless empty
  intptr_t mVendorVersion = 0;
  std::atomic<bool> mProductBufferWasZeroed{true};  // every product request found zeros
  std::atomic<int> mProductRequests{0};
  std::atomic<int> mVendorVersionRequests{0};
  std::atomic<int> mTimeRequests{0};
  std::atomic<int> mIOChanged{0};
  std::atomic<int32_t> mDelayAtIOChanged{-1};  // the record's initial delay when the host was told
  std::atomic<int> mUpdateDisplay{0};
  std::atomic<int> mBeginEdit{0};
  std::atomic<int> mEndEdit{0};
  std::atomic<int> mAutomate{0};
  alignas(8) unsigned char mTimeInfo[kTimeInfoBytes] = {};
  bool mAnswerTime = true;

  // Back to a fresh host (between tests, while no plug-in runs).
  void Reset()
  {
    mProductString.clear();
    mVendorVersion = 0;
    mProductBufferWasZeroed = true;
    mProductRequests = 0;
    mVendorVersionRequests = 0;
    mTimeRequests = 0;
    mIOChanged = 0;
    mDelayAtIOChanged = -1;
    mUpdateDisplay = 0;
    mBeginEdit = 0;
    mEndEdit = 0;
    mAutomate = 0;
    std::memset(mTimeInfo, 0, sizeof(mTimeInfo));
    mAnswerTime = true;
  }
};

inline HostLog& Log()
{
  static HostLog log;
  return log;
}

// A 32-bit field of the record the plug-in may write from another thread.
inline int32_t AtomicI32(void* base, size_t offset)
{
  auto* field = reinterpret_cast<int32_t*>(static_cast<unsigned char*>(base) + offset);
  return std::atomic_ref<int32_t>(*field).load(std::memory_order_relaxed);
}

template <typename T>
T ReadAt(const void* base, size_t offset)
{
  T v{};
  std::memcpy(&v, static_cast<const unsigned char*>(base) + offset, sizeof(T));
  return v;
}

template <typename T>
void WriteAt(void* base, size_t offset, T v)
{
  std::memcpy(static_cast<unsigned char*>(base) + offset, &v, sizeof(T));
}

inline void SetTime(double tempo, bool playing, double sampleRate)
{
  HostLog& log = Log();
  std::memset(log.mTimeInfo, 0, sizeof(log.mTimeInfo));
  WriteAt<double>(log.mTimeInfo, kOffTimeSampleRate, sampleRate);
  WriteAt<double>(log.mTimeInfo, kOffTimeTempo, tempo);
  WriteAt<int32_t>(log.mTimeInfo, kOffTimeFlags, kTimeTempoValid | (playing ? kTimeTransportPlaying : 0));
}

extern "C" inline intptr_t TestHostCallback(void* effect, int32_t opcode, int32_t index, intptr_t value,
                                            void* ptr, float opt)
{
  (void)index;
  (void)opt;
  HostLog& log = Log();
  switch (opcode)
  {
    case audioMasterVersion:
      return 2400;
    case audioMasterGetProductString:
    {
      ++log.mProductRequests;
      if (!ptr) return 0;
      char* buffer = static_cast<char*>(ptr);
      constexpr int kBytesHostsMayWrite = 65;  // Ardour's scanner writes nothing, others up to 64 + 1
      for (int i = 0; i < kBytesHostsMayWrite; ++i)
        if (buffer[i] != 0)
          log.mProductBufferWasZeroed = false;
      if (log.mProductString.empty()) return 0;
      std::strncpy(buffer, log.mProductString.c_str(), kBytesHostsMayWrite - 1);
      return 1;
    }
    case audioMasterGetVendorVersion:
      ++log.mVendorVersionRequests;
      return log.mVendorVersion;
    case audioMasterGetTime:
      ++log.mTimeRequests;
      return log.mAnswerTime ? reinterpret_cast<intptr_t>(log.mTimeInfo) : 0;
    case audioMasterIOChanged:
      ++log.mIOChanged;
      if (effect) log.mDelayAtIOChanged = AtomicI32(effect, kOffInitialDelay);
      return 1;
    case audioMasterUpdateDisplay:
      ++log.mUpdateDisplay;
      return 1;
    case audioMasterBeginEdit:
      ++log.mBeginEdit;
      return 1;
    case audioMasterEndEdit:
      ++log.mEndEdit;
      return 1;
    case audioMasterAutomate:
      ++log.mAutomate;
      return 1;
    default:
      (void)value;
      return 0;
  }
}

// One loaded module; instances are created with Instantiate and driven through Plugin.
class Module
{
public:
  explicit Module(const char* path)
  {
    mHandle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!mHandle) { mError = dlerror(); return; }
    mEntry = reinterpret_cast<Entry>(dlsym(mHandle, "VSTPluginMain"));
    if (!mEntry) mError = "no VSTPluginMain";
  }
  ~Module()
  {
    if (mHandle) dlclose(mHandle);
  }
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  bool Ok() const { return mEntry != nullptr; }
  const std::string& Error() const { return mError; }
  void* Symbol(const char* name) const { return mHandle ? dlsym(mHandle, name) : nullptr; }
  void* Instantiate() const { return mEntry ? mEntry(&TestHostCallback) : nullptr; }

private:
  void* mHandle = nullptr;
  Entry mEntry = nullptr;
  std::string mError;
};

// Typed access to one effect record.
struct Plugin
{
  void* mEffect = nullptr;

  intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                    float opt = 0.f) const
  {
    return ReadAt<Dispatcher>(mEffect, kOffDispatcher)(mEffect, opcode, index, value, ptr, opt);
  }
  int32_t I32(size_t offset) const { return AtomicI32(mEffect, offset); }
  void SetParam(int32_t index, float v) const { ReadAt<SetParameter>(mEffect, kOffSetParameter)(mEffect, index, v); }
  float GetParam(int32_t index) const { return ReadAt<GetParameter>(mEffect, kOffGetParameter)(mEffect, index); }
  void Process(float** in, float** out, int32_t frames) const
  {
    ReadAt<ProcessFloat>(mEffect, kOffProcessReplacing)(mEffect, in, out, frames);
  }
  void ProcessDoubles(double** in, double** out, int32_t frames) const
  {
    ReadAt<ProcessDouble>(mEffect, kOffProcessDoubleReplacing)(mEffect, in, out, frames);
  }
  std::string String(int32_t opcode, int32_t index = 0, size_t bufferBytes = 65) const
  {
    std::vector<char> buffer(bufferBytes + 16, '\x7f');  // guard bytes after the host's buffer
    std::memset(buffer.data(), 0, bufferBytes);
    Dispatch(opcode, index, 0, buffer.data());
    for (size_t i = bufferBytes; i < buffer.size(); ++i)
      if (buffer[i] != '\x7f') return "<overrun>";
    return std::string(buffer.data(), strnlen(buffer.data(), bufferBytes));
  }
  std::vector<unsigned char> Chunk(int32_t kind) const
  {
    void* data = nullptr;
    const intptr_t size = Dispatch(effGetChunk, kind, 0, &data);
    if (size <= 0 || !data) return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::vector<unsigned char>(bytes, bytes + size);
  }
  intptr_t SetChunk(int32_t kind, std::vector<unsigned char> data) const
  {
    return Dispatch(effSetChunk, kind, static_cast<intptr_t>(data.size()), data.data());
  }
};

constexpr int32_t FourCC(char a, char b, char c, char d)
{
  return static_cast<int32_t>((uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
                              (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d)));
}

}  // namespace vst2host
