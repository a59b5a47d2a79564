/*
 * Gives the test host its own description of the VST 3 binary interface: result codes, interface
 * identifiers, the fixed-layout records passed across it, flag values and C tables of function
 * pointers in method order. Sizes and offsets of the records are checked at compile time against
 * LP64 layout, so a change in layout stops the build rather than a test. A host call reads an
 * object's table through Vt, picks a slot and passes the object back as the first argument. Each
 * table begins with UnknownV, so queryInterface, addRef and release always sit in the first three
 * slots.
 */
#pragma once
// The test host's own view of the VST 3 binary interface, written independently of the plug-in's
// headers: interfaces are C tables of function pointers taking the object as first argument, as a
// C host would call them. If the plug-in's C++ vtables disagree with the published method order,
// these calls land on the wrong method and the tests fail.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hostabi {

using Result = int32_t;
// Exact values are compared in the tests, so kFalse (1) stays distinct from kOk (0).
inline constexpr Result kNoInterface = -1;
inline constexpr Result kOk = 0;
inline constexpr Result kFalse = 1;
inline constexpr Result kInvalidArgument = 2;
inline constexpr Result kNotImplemented = 3;

// Sixteen raw bytes; Ptr gives the const char* form the interface calls take.
struct Iid
{
  uint8_t bytes[16] = {};
  const char* Ptr() const { return reinterpret_cast<const char*>(bytes); }
  // Returns false for a null pointer instead of reading it.
  bool Is(const char* p) const { return p && std::memcmp(p, bytes, sizeof(bytes)) == 0; }
};

// The four words are stored most significant byte first on Linux.
constexpr Iid MakeIid(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
  // Each word is spread over four bytes, high byte first: a word 0x11223344 gives the bytes 0x11,
  // 0x22, 0x33, 0x44.
  Iid id;
  const uint32_t w[4] = {a, b, c, d};
  for (int i = 0; i < 16; ++i)
    id.bytes[i] = static_cast<uint8_t>(w[i / 4] >> (24 - 8 * (i % 4)));
  return id;
}

// constexpr, so every identifier is built at compile time and needs no start-up code.
inline constexpr Iid kUnknown = MakeIid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
inline constexpr Iid kFactory = MakeIid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
inline constexpr Iid kFactory2 = MakeIid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline constexpr Iid kComponent = MakeIid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr Iid kProcessor = MakeIid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr Iid kController = MakeIid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline constexpr Iid kController2 = MakeIid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
inline constexpr Iid kUnitInfo = MakeIid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
inline constexpr Iid kMidiMapping = MakeIid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
inline constexpr Iid kInfoListener = MakeIid(0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0);
inline constexpr Iid kConnectionPoint = MakeIid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
inline constexpr Iid kGainReduction = MakeIid(0x8E3C292C, 0x95924F9D, 0xB2590B1E, 0x100E4198);
inline constexpr Iid kHostApplication = MakeIid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
inline constexpr Iid kComponentHandler = MakeIid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
inline constexpr Iid kStream = MakeIid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
inline constexpr Iid kParameterChanges = MakeIid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
inline constexpr Iid kParamValueQueue = MakeIid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

// Records (LP64, natural alignment).
struct FactoryInfo { char vendor[64]; char url[256]; char email[128]; int32_t flags; };
// 16 + 4 + 32 + 64 = 116 bytes.
struct ClassInfo { uint8_t cid[16]; int32_t cardinality; char category[32]; char name[64]; };
struct ClassInfo2
{
  // ClassInfo's 116 bytes, then 4 + 128 + 64 + 64 + 64 = 440.
  uint8_t cid[16]; int32_t cardinality; char category[32]; char name[64]; uint32_t classFlags;
  char subCategories[128]; char vendor[64]; char version[64]; char sdkVersion[64];
};
// Three int32 fields take 12 bytes, the name 256, then 4 + 4, for 276.
struct BusInfo { int32_t mediaType; int32_t direction; int32_t channelCount; char16_t name[128]; int32_t busType; uint32_t flags; };
struct ParamInfo
{
  // Id and three 128-unit strings take 4 + 768 = 772 bytes and stepCount brings it to 776, already
  // a multiple of eight, so the double needs no padding and the record ends at 792.
  uint32_t id; char16_t title[128]; char16_t shortTitle[128]; char16_t units[128]; int32_t stepCount;
  double defaultNormalized; int32_t unitId; int32_t flags;
};
// Four bytes of padding after the three int32 fields put sampleRate at 16, for 24 in all.
struct ProcSetup { int32_t processMode; int32_t sampleSize; int32_t maxSamples; double sampleRate; };
// Four bytes of padding after numChannels align the 64-bit flags at 8; the pointer ends at 24.
struct BusBuffers { int32_t numChannels; uint64_t silenceFlags; void** channels; };
struct Context
{
  // After four bytes of padding sampleRate sits at 8, the three int64 fields at 16 to 39 and four
  // doubles at 40 to 71, which puts tempo at 72; seven 32-bit fields end at 108, padded to 112.
  uint32_t state; double sampleRate; int64_t projectTimeSamples; int64_t systemTime; int64_t continuousTimeSamples;
  double projectTimeMusic; double barPositionMusic; double cycleStartMusic; double cycleEndMusic; double tempo;
  int32_t timeSigNumerator; int32_t timeSigDenominator; int32_t chord; int32_t smpteOffsetSubframes;
  uint32_t framesPerSecond; uint32_t frameRateFlags; int32_t samplesToNextClock;
};
struct Data
{
  // Five int32 fields take 20 bytes, padded to 24, then seven pointers put context at 72 and end
  // at 80.
  int32_t processMode; int32_t sampleSize; int32_t numSamples; int32_t numInputs; int32_t numOutputs;
  BusBuffers* inputs; BusBuffers* outputs; void* inParamChanges; void* outParamChanges; void* inEvents;
  void* outEvents; Context* context;
};
// Any field added, removed or reordered above fails one of these checks.
static_assert(sizeof(FactoryInfo) == 452 && sizeof(ClassInfo) == 116 && sizeof(ClassInfo2) == 440);
static_assert(sizeof(BusInfo) == 276 && sizeof(ParamInfo) == 792 && offsetof(ParamInfo, defaultNormalized) == 776);
static_assert(sizeof(ProcSetup) == 24 && sizeof(BusBuffers) == 24 && sizeof(Data) == 80 && offsetof(Data, context) == 72);
static_assert(offsetof(Context, tempo) == 72 && sizeof(Context) == 112);

inline constexpr int32_t kAudio = 0, kEvent = 1, kIn = 0, kOut = 1, kMainBus = 0, kAuxBus = 1, kDefaultActive = 1;
inline constexpr int32_t kSample32 = 0, kSample64 = 1, kRealtime = 0, kOffline = 2;
// kStereo is kL | kR; kM is bit 19.
inline constexpr uint64_t kL = 1, kR = 2, kLs = 0x10, kRs = 0x20, kM = uint64_t{1} << 19, kStereo = 3;
inline constexpr int32_t kCanAutomate = 1, kIsList = 8, kIsBypass = 1 << 16;
inline constexpr uint32_t kPlaying = 1 << 1, kTempoValid = 1 << 10;
inline constexpr int32_t kParamValuesChanged = 1 << 2, kLatencyChanged = 1 << 3;

// Vtables, methods in order.
struct UnknownV
{
  Result (*queryInterface)(void*, const char*, void**);
  uint32_t (*addRef)(void*);
  uint32_t (*release)(void*);
};
// getClassInfo2 follows createInstance, so that slot may only be called on an object obtained by
// asking for kFactory2.
struct FactoryV
{
  UnknownV u;
  Result (*getFactoryInfo)(void*, FactoryInfo*);
  int32_t (*countClasses)(void*);
  Result (*getClassInfo)(void*, int32_t, ClassInfo*);
  Result (*createInstance)(void*, const char*, const char*, void**);
  Result (*getClassInfo2)(void*, int32_t, ClassInfo2*);
};
// initialize and terminate come first, ahead of the component's own methods, so indices stay
// aligned with the plug-in's table.
struct ComponentV
{
  UnknownV u;
  Result (*initialize)(void*, void*);
  Result (*terminate)(void*);
  Result (*getControllerClassId)(void*, char*);
  Result (*setIoMode)(void*, int32_t);
  int32_t (*getBusCount)(void*, int32_t, int32_t);
  Result (*getBusInfo)(void*, int32_t, int32_t, int32_t, BusInfo*);
  Result (*getRoutingInfo)(void*, void*, void*);
  Result (*activateBus)(void*, int32_t, int32_t, int32_t, uint8_t);
  Result (*setActive)(void*, uint8_t);
  Result (*setState)(void*, void*);
  Result (*getState)(void*, void*);
};
struct ProcessorV
{
  UnknownV u;
  Result (*setBusArrangements)(void*, uint64_t*, int32_t, uint64_t*, int32_t);
  Result (*getBusArrangement)(void*, int32_t, int32_t, uint64_t*);
  Result (*canProcessSampleSize)(void*, int32_t);
  uint32_t (*getLatencySamples)(void*);
  Result (*setupProcessing)(void*, ProcSetup*);
  Result (*setProcessing)(void*, uint8_t);
  Result (*process)(void*, Data*);
  uint32_t (*getTailSamples)(void*);
};
// The last three slots belong to the extended controller, so they may only be called on an object
// obtained by asking for kController2.
struct ControllerV
{
  UnknownV u;
  Result (*initialize)(void*, void*);
  Result (*terminate)(void*);
  Result (*setComponentState)(void*, void*);
  Result (*setState)(void*, void*);
  Result (*getState)(void*, void*);
  int32_t (*getParameterCount)(void*);
  Result (*getParameterInfo)(void*, int32_t, ParamInfo*);
  Result (*getParamStringByValue)(void*, uint32_t, double, char16_t*);
  Result (*getParamValueByString)(void*, uint32_t, char16_t*, double*);
  double (*normalizedParamToPlain)(void*, uint32_t, double);
  double (*plainParamToNormalized)(void*, uint32_t, double);
  double (*getParamNormalized)(void*, uint32_t);
  Result (*setParamNormalized)(void*, uint32_t, double);
  Result (*setComponentHandler)(void*, void*);
  void* (*createView)(void*, const char*);
  Result (*setKnobMode)(void*, int32_t);  // IEditController2
  Result (*openHelp)(void*, uint8_t);
  Result (*openAboutBox)(void*, uint8_t);
};
// Only the first three methods are declared, so later slots of this table cannot be called through
// it.
struct UnitInfoV
{
  UnknownV u;
  int32_t (*getUnitCount)(void*);
  Result (*getUnitInfo)(void*, int32_t, void*);
  int32_t (*getProgramListCount)(void*);
};
struct MidiMappingV
{
  UnknownV u;
  Result (*getMidiControllerAssignment)(void*, int32_t, int16_t, int16_t, uint32_t*);
};
struct ConnectionPointV
{
  UnknownV u;
  Result (*connect)(void*, void*);
  Result (*disconnect)(void*, void*);
  Result (*notify)(void*, void*);
};
struct InfoListenerV
{
  UnknownV u;
  Result (*setChannelContextInfos)(void*, void*);
};
struct GainReductionV
{
  UnknownV u;
  double (*getGainReductionValueInDb)(void*);
};

// Calls through an object's first word, its vtable pointer.
template <class V>
inline const V& Vt(void* obj)
{
  // The object's first word is taken as a pointer to its table; the reference stays usable only
  // while the object lives.
  return **static_cast<V**>(obj);
}

} // namespace hostabi
