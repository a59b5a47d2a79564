#pragma once
// The VST 2.4 binary interface as a Linux x86-64 host sees it: the effect record, the
// time-info record, the editor rectangle, opcodes, host callbacks and flags. Records and
// constants only; every layout is pinned by static_asserts so that a wrong field shows at
// compile time instead of in a host. Written for this project; no SDK header is used.

#include <cstddef>
#include <cstdint>

namespace vst2
{

struct Effect;

// Every entry point of the interface uses the platform's C calling convention.
extern "C" {
using HostCallback = intptr_t (*)(Effect* effect, int32_t opcode, int32_t index, intptr_t value,
                                  void* ptr, float opt);
using DispatcherProc = intptr_t (*)(Effect* effect, int32_t opcode, int32_t index, intptr_t value,
                                    void* ptr, float opt);
using ProcessProc = void (*)(Effect* effect, float** inputs, float** outputs, int32_t frames);
using ProcessDoubleProc = void (*)(Effect* effect, double** inputs, double** outputs, int32_t frames);
using SetParameterProc = void (*)(Effect* effect, int32_t index, float value);
using GetParameterProc = float (*)(Effect* effect, int32_t index);
}

constexpr int32_t FourCC(char a, char b, char c, char d)
{
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
                              (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
                              static_cast<uint32_t>(static_cast<unsigned char>(d)));
}

constexpr int32_t kEffectMagic = FourCC('V', 's', 't', 'P');  // 0x56737450
constexpr int32_t kFutureBytes = 56;

// The effect record the host receives from the entry point (192 bytes on LP64).
struct Effect
{
  int32_t mMagic = kEffectMagic;
  DispatcherProc mDispatcher = nullptr;
  ProcessProc mProcess = nullptr;  // the old accumulating process call, unused
  SetParameterProc mSetParameter = nullptr;
  GetParameterProc mGetParameter = nullptr;
  int32_t mNumPrograms = 0;
  int32_t mNumParams = 0;
  int32_t mNumInputs = 0;
  int32_t mNumOutputs = 0;
  int32_t mFlags = 0;
  intptr_t mHostReserved1 = 0;  // the host may write its own pointer here
  intptr_t mHostReserved2 = 0;
  int32_t mInitialDelay = 0;  // latency in samples, read by the host after audioMasterIOChanged
  int32_t mRealQualities = 0;
  int32_t mOffQualities = 0;
  float mIORatio = 1.0f;
  void* mObject = nullptr;  // the plug-in side's own pointer
  void* mUser = nullptr;
  int32_t mUniqueId = 0;
  int32_t mVersion = 0;
  ProcessProc mProcessReplacing = nullptr;
  ProcessDoubleProc mProcessDoubleReplacing = nullptr;
  char mFuture[kFutureBytes] = {};
};

static_assert(sizeof(void*) == 8, "the layouts below are those of a 64-bit host");
static_assert(offsetof(Effect, mMagic) == 0);
static_assert(offsetof(Effect, mDispatcher) == 8);
static_assert(offsetof(Effect, mProcess) == 16);
static_assert(offsetof(Effect, mSetParameter) == 24);
static_assert(offsetof(Effect, mGetParameter) == 32);
static_assert(offsetof(Effect, mNumPrograms) == 40);
static_assert(offsetof(Effect, mNumParams) == 44);
static_assert(offsetof(Effect, mNumInputs) == 48);
static_assert(offsetof(Effect, mNumOutputs) == 52);
static_assert(offsetof(Effect, mFlags) == 56);
static_assert(offsetof(Effect, mHostReserved1) == 64);
static_assert(offsetof(Effect, mHostReserved2) == 72);
static_assert(offsetof(Effect, mInitialDelay) == 80);
static_assert(offsetof(Effect, mRealQualities) == 84);
static_assert(offsetof(Effect, mOffQualities) == 88);
static_assert(offsetof(Effect, mIORatio) == 92);
static_assert(offsetof(Effect, mObject) == 96);
static_assert(offsetof(Effect, mUser) == 104);
static_assert(offsetof(Effect, mUniqueId) == 112);
static_assert(offsetof(Effect, mVersion) == 116);
static_assert(offsetof(Effect, mProcessReplacing) == 120);
static_assert(offsetof(Effect, mProcessDoubleReplacing) == 128);
static_assert(offsetof(Effect, mFuture) == 136);
static_assert(sizeof(Effect) == 192);

// Effect flags.
constexpr int32_t kFlagHasEditor = 1 << 0;
constexpr int32_t kFlagCanMono = 1 << 3;
constexpr int32_t kFlagCanReplacing = 1 << 4;
constexpr int32_t kFlagProgramChunks = 1 << 5;
constexpr int32_t kFlagIsSynth = 1 << 8;
constexpr int32_t kFlagCanDoubleReplacing = 1 << 12;

// The time information the host returns for audioMasterGetTime (88 bytes).
struct TimeInfo
{
  double mSamplePos = 0.0;
  double mSampleRate = 0.0;
  double mNanoSeconds = 0.0;
  double mPpqPos = 0.0;
  double mTempo = 0.0;
  double mBarStartPos = 0.0;
  double mCycleStartPos = 0.0;
  double mCycleEndPos = 0.0;
  int32_t mTimeSigNumerator = 0;
  int32_t mTimeSigDenominator = 0;
  int32_t mSmpteOffset = 0;
  int32_t mSmpteFrameRate = 0;
  int32_t mSamplesToNextClock = 0;
  int32_t mFlags = 0;
};

static_assert(offsetof(TimeInfo, mSamplePos) == 0);
static_assert(offsetof(TimeInfo, mSampleRate) == 8);
static_assert(offsetof(TimeInfo, mPpqPos) == 24);
static_assert(offsetof(TimeInfo, mTempo) == 32);
static_assert(offsetof(TimeInfo, mBarStartPos) == 40);
static_assert(offsetof(TimeInfo, mTimeSigNumerator) == 64);
static_assert(offsetof(TimeInfo, mTimeSigDenominator) == 68);
static_assert(offsetof(TimeInfo, mFlags) == 84);
static_assert(sizeof(TimeInfo) == 88);

// Time-info flags (also the request mask passed as value with audioMasterGetTime).
constexpr int32_t kTimeTransportChanged = 1 << 0;
constexpr int32_t kTimeTransportPlaying = 1 << 1;
constexpr int32_t kTimePpqPosValid = 1 << 9;
constexpr int32_t kTimeTempoValid = 1 << 10;
constexpr int32_t kTimeBarsValid = 1 << 11;
constexpr int32_t kTimeTimeSigValid = 1 << 13;

// The editor rectangle handed out by effEditGetRect (as Rect**).
struct Rect
{
  int16_t mTop = 0;
  int16_t mLeft = 0;
  int16_t mBottom = 0;
  int16_t mRight = 0;
};
static_assert(offsetof(Rect, mTop) == 0);
static_assert(offsetof(Rect, mLeft) == 2);
static_assert(offsetof(Rect, mBottom) == 4);
static_assert(offsetof(Rect, mRight) == 6);
static_assert(sizeof(Rect) == 8);

// Plug-in side opcodes (the dispatcher's second argument).
enum Opcode : int32_t
{
  kEffOpen = 0,
  kEffClose = 1,
  kEffSetProgram = 2,
  kEffGetProgram = 3,
  kEffSetProgramName = 4,
  kEffGetProgramName = 5,
  kEffGetParamLabel = 6,
  kEffGetParamDisplay = 7,
  kEffGetParamName = 8,
  kEffSetSampleRate = 10,
  kEffSetBlockSize = 11,
  kEffMainsChanged = 12,
  kEffEditGetRect = 13,
  kEffEditOpen = 14,
  kEffEditClose = 15,
  kEffEditIdle = 19,
  kEffIdentify = 22,
  kEffGetChunk = 23,
  kEffSetChunk = 24,
  kEffProcessEvents = 25,
  kEffCanBeAutomated = 26,
  kEffString2Parameter = 27,
  kEffGetProgramNameIndexed = 29,
  kEffGetInputProperties = 33,
  kEffGetOutputProperties = 34,
  kEffGetPlugCategory = 35,
  kEffSetSpeakerArrangement = 42,
  kEffSetBypass = 44,
  kEffGetEffectName = 45,
  kEffGetVendorString = 47,
  kEffGetProductString = 48,
  kEffGetVendorVersion = 49,
  kEffVendorSpecific = 50,
  kEffCanDo = 51,
  kEffGetTailSize = 52,
  kEffGetParameterProperties = 56,
  kEffGetVstVersion = 58,
  kEffEditKeyDown = 59,
  kEffEditKeyUp = 60,
  kEffBeginSetProgram = 67,
  kEffEndSetProgram = 68,
  kEffGetSpeakerArrangement = 69,
  kEffLastKnownOpcode = 69,  // every opcode above answers 0
};

// Host callback opcodes (the callback's second argument).
enum HostOpcode : int32_t
{
  kHostAutomate = 0,
  kHostVersion = 1,
  kHostGetTime = 7,
  kHostIOChanged = 13,
  kHostSizeWindow = 15,
  kHostGetVendorString = 32,
  kHostGetProductString = 33,
  kHostGetVendorVersion = 34,
  kHostCanDo = 37,
  kHostUpdateDisplay = 42,
  kHostBeginEdit = 43,
  kHostEndEdit = 44,
};

// Answers and fixed values of the interface.
constexpr intptr_t kIdentifyAnswer = FourCC('N', 'v', 'E', 'f');  // 0x4E764566
constexpr intptr_t kVstVersion = 2400;
constexpr intptr_t kPlugCategoryEffect = 1;
constexpr intptr_t kPlugCategoryMastering = 4;
constexpr intptr_t kPlugCategorySynth = 2;
constexpr intptr_t kCockosExtensionAnswer = static_cast<intptr_t>(0xbeef0000);
constexpr intptr_t kCockosVendorAnswer = 0xbeef;

// Chunk kinds in the index of effGetChunk / effSetChunk.
constexpr int32_t kChunkBank = 0;

// Buffer sizes. The interface's documented limits are short (8 characters for names and
// labels, 64 for effect, vendor and product names); hosts pass larger buffers and show
// longer texts, so names are written in full up to kHostStringBytes including the zero.
constexpr int kShortStringBytes = 8;
constexpr int kHostStringBytes = 64;
constexpr int kProductStringBytes = 256;  // our own buffer for audioMasterGetProductString

// VST virtual key codes (value of effEditKeyDown / effEditKeyUp) that the framework maps.
enum VirtualKey : int32_t
{
  kVKeyBack = 1,
  kVKeyTab = 2,
  kVKeyClear = 3,
  kVKeyReturn = 4,
  kVKeyPause = 5,
  kVKeyEscape = 6,
  kVKeySpace = 7,
  kVKeyNext = 8,
  kVKeyEnd = 9,
  kVKeyHome = 10,
  kVKeyLeft = 11,
  kVKeyUp = 12,
  kVKeyRight = 13,
  kVKeyDown = 14,
  kVKeyPageUp = 15,
  kVKeyPageDown = 16,
  kVKeySelect = 17,
  kVKeyPrint = 18,
  kVKeyEnter = 19,
  kVKeySnapshot = 20,
  kVKeyInsert = 21,
  kVKeyDelete = 22,
  kVKeyHelp = 23,
  kVKeyNumpad0 = 24,
  kVKeyNumpad9 = 33,
  kVKeyMultiply = 34,
  kVKeyAdd = 35,
  kVKeySeparator = 36,
  kVKeySubtract = 37,
  kVKeyDecimal = 38,
  kVKeyDivide = 39,
  kVKeyF1 = 40,
  kVKeyF12 = 51,
  kVKeyNumLock = 52,
  kVKeyScroll = 53,
  kVKeyShift = 54,
  kVKeyControl = 55,
  kVKeyAlt = 56,
  kVKeyEquals = 57,
};

// Modifier bits in the float option of the key opcodes (converted to an integer).
constexpr int32_t kModShift = 1 << 0;
constexpr int32_t kModAlt = 1 << 1;
constexpr int32_t kModCommand = 1 << 2;
constexpr int32_t kModControl = 1 << 3;

}  // namespace vst2
