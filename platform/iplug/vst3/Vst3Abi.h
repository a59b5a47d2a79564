/*
 * Declares the VST 3 binary interface for x86-64 Linux: the scalar types, constants, interface
 * identifiers, record layouts and abstract interfaces that plug-in and host pass across the
 * boundary. Nothing here holds state. The only code is small constexpr helpers: Uid packs four
 * words into the 16 bytes that queryInterface and createInstance receive and compare with Matches,
 * and FourCC turns four characters into one word. Records are plain structs whose sizes and
 * offsets are checked at compile time. Interfaces are pure virtual classes whose declaration order
 * is their slot order, so methods may not be reordered, inserted or removed without breaking every
 * caller.
 */
#pragma once
// The VST 3 binary interface as this plug-in uses it on Linux (x86-64, LP64): identifiers,
// vtable method order, records and constants. Our own definitions, written from the published
// interoperability facts; every record layout is pinned by static_asserts below.
//
// Conventions on this platform: an interface identifier (TUID) is the four 32-bit words written
// big-endian, records use natural alignment, and the interfaces are plain abstract classes whose
// vtables start with FUnknown's three methods. They have no virtual destructors: an object is
// destroyed by its own release().
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace iplug::vst3 {

using int8 = int8_t;
using uint8 = uint8_t;
using int16 = int16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using tresult = int32_t;
using TBool = uint8_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using String128 = char16[128];
using FIDString = const char8*;
using TUID = char8[16];
using ParamID = uint32;
using ParamValue = double;
using SpeakerArrangement = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using KnobMode = int32;
using CtrlNumber = int16;
using Sample32 = float;
using Sample64 = double;

// Result codes.
inline constexpr tresult kNoInterface = -1;
// kResultOk and kResultTrue are both 0, so a yes/no query answers 0 for yes and kResultFalse (1)
// for no; kNoInterface is the only negative code here.
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = 2;
inline constexpr tresult kNotImplemented = 3;
inline constexpr tresult kInternalError = 4;
inline constexpr tresult kNotInitialized = 5;
inline constexpr tresult kOutOfMemory = 6;

// Media types, directions, bus types and flags.
inline constexpr MediaType kAudio = 0;
inline constexpr MediaType kEvent = 1;
inline constexpr BusDirection kInput = 0;
inline constexpr BusDirection kOutput = 1;
inline constexpr BusType kMain = 0;
inline constexpr BusType kAux = 1;
// kDefaultActive is a bit of BusInfo::flags; combine with | and test with &.
inline constexpr uint32 kDefaultActive = 1;

// Sample sizes and process modes.
inline constexpr int32 kSample32 = 0;
// Values of symbolicSampleSize in ProcessSetup and ProcessData; they decide which pointer of the
// AudioBusBuffers union holds the channels.
inline constexpr int32 kSample64 = 1;
// Values of processMode in ProcessSetup and ProcessData.
inline constexpr int32 kRealtime = 0;
inline constexpr int32 kPrefetch = 1;
inline constexpr int32 kOffline = 2;

// Speakers.
inline constexpr SpeakerArrangement kSpeakerL = 1;
// Speaker bits combine into an arrangement by OR: kStereo is 1 | 2 = 3, while kSpeakerM is bit 19
// (0x80000), so kMono shares no bit with kStereo.
inline constexpr SpeakerArrangement kSpeakerR = 2;
inline constexpr SpeakerArrangement kSpeakerLs = 0x10;
inline constexpr SpeakerArrangement kSpeakerRs = 0x20;
inline constexpr SpeakerArrangement kSpeakerM = SpeakerArrangement{1} << 19;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
// No speaker bit set at all.
inline constexpr SpeakerArrangement kEmpty = 0;

// ParameterInfo flags.
inline constexpr int32 kNoParamFlags = 0;
// Bits of ParameterInfo::flags, combined by OR: an automatable list parameter is kCanAutomate |
// kIsList = 9.
inline constexpr int32 kCanAutomate = 1;
inline constexpr int32 kIsReadOnly = 2;
inline constexpr int32 kIsList = 8;
inline constexpr int32 kIsHidden = 16;
// 32768 and 65536 sit well above the low flags, so they combine with them without overlap.
inline constexpr int32 kIsProgramChange = 1 << 15;
inline constexpr int32 kIsBypass = 1 << 16;
// kRootUnitId fills UnitInfo::id and ParameterInfo::unitId; the two -1 values mark a unit with no
// parent and a unit with no program list.
inline constexpr UnitID kRootUnitId = 0;
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;

// ProcessContext state flags.
inline constexpr uint32 kPlaying = 1 << 1;
// Bits of ProcessContextHead::state: kPlaying is 2 and kTempoValid is 1024; test each with & since
// both may be set together.
inline constexpr uint32 kTempoValid = 1 << 10;

// IComponentHandler::restartComponent flags.
inline constexpr int32 kParamValuesChanged = 1 << 2;
// Flags for IComponentHandler::restartComponent, combined by OR: reporting both at once passes 4 |
// 8 = 12.
inline constexpr int32 kLatencyChanged = 1 << 3;

// IBStream seek modes.
inline constexpr int32 kSeekSet = 0;
// Mode argument of IBStream::seek: the position counts from the start, from the current position,
// or from the end.
inline constexpr int32 kSeekCur = 1;
inline constexpr int32 kSeekEnd = 2;

// Factory and class description.
inline constexpr int32 kUnicode = 0x10;
// kSimpleModeSupported is uint32 to match PClassInfo2::classFlags; kManyInstances is the largest
// int32, sized for the int32 cardinality field.
inline constexpr uint32 kSimpleModeSupported = 2;
inline constexpr int32 kManyInstances = 0x7FFFFFFF;
// 18 characters plus the terminator take 19 bytes, inside the 32 of PClassInfo::category.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";

// ------------------------------------------------------------------------------------------------
// Identifiers

// Builds a TUID from its four 32-bit words, each stored most significant byte first.
struct Uid
{
  // constexpr, so each identifier below is built at compile time; a word 0x12345678 becomes the
  // bytes 0x12, 0x34, 0x56, 0x78 in that order whatever the machine's byte order.
  constexpr Uid(uint32 w0, uint32 w1, uint32 w2, uint32 w3)
    : mBytes{Byte(w0, 24), Byte(w0, 16), Byte(w0, 8), Byte(w0, 0), Byte(w1, 24), Byte(w1, 16),
             Byte(w1, 8),  Byte(w1, 0),  Byte(w2, 24), Byte(w2, 16), Byte(w2, 8), Byte(w2, 0),
             Byte(w3, 24), Byte(w3, 16), Byte(w3, 8),  Byte(w3, 0)}
  {
  }
  // Masks to one byte before narrowing; char is signed on x86-64 Linux, so bytes of 0x80 and above
  // are held as negative values, yet memcmp compares them as the same bit patterns.
  static constexpr char8 Byte(uint32 word, int shift) { return static_cast<char8>((word >> shift) & 0xFFu); }
  // A null tuid yields false without being read; otherwise exactly 16 bytes are compared, so the
  // caller's buffer must hold at least 16.
  bool Matches(const char8* tuid) const { return tuid && std::memcmp(tuid, mBytes, sizeof(mBytes)) == 0; }
  // The 16 bytes, in the form a TUID out-parameter or PClassInfo::cid can be copied from.
  const char8* Data() const { return mBytes; }
  char8 mBytes[16] = {};
};

// Four ASCII characters as one 32-bit word, first character most significant.
constexpr uint32 FourCC(const char (&s)[5])
{
  // Each character goes through uint8 before widening so a byte of 0x80 or above does not
  // sign-extend into the higher bits; FourCC("ABCD") is 0x41424344. The fifth array element, the
  // terminator, is ignored.
  return (uint32(uint8(s[0])) << 24) | (uint32(uint8(s[1])) << 16) | (uint32(uint8(s[2])) << 8) | uint32(uint8(s[3]));
}

// Each identifier is its four words in order; a wrong digit gives 16 bytes that Matches never
// finds in a host's query, and no static_assert checks these values.
inline constexpr Uid kFUnknownIid{0x00000000, 0x00000000, 0xC0000000, 0x00000046};
inline constexpr Uid kIPluginFactoryIid{0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F};
inline constexpr Uid kIPluginFactory2Iid{0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB};
inline constexpr Uid kIPluginBaseIid{0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625};
inline constexpr Uid kIComponentIid{0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802};
inline constexpr Uid kIAudioProcessorIid{0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D};
inline constexpr Uid kIEditControllerIid{0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E};
inline constexpr Uid kIEditController2Iid{0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038};
inline constexpr Uid kIUnitInfoIid{0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1};
inline constexpr Uid kIMidiMappingIid{0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5};
inline constexpr Uid kIInfoListenerIid{0x0F194781, 0x8D984ADA, 0xBBA0C1EF, 0xC011D8D0};
inline constexpr Uid kIConnectionPointIid{0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1};
inline constexpr Uid kIGainReductionInfoIid{0x8E3C292C, 0x95924F9D, 0xB2590B1E, 0x100E4198};
inline constexpr Uid kIPlugViewIid{0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29};
inline constexpr Uid kIHostApplicationIid{0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5};
inline constexpr Uid kIComponentHandlerIid{0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6};
inline constexpr Uid kIBStreamIid{0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B};
inline constexpr Uid kIParameterChangesIid{0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D};
inline constexpr Uid kIParamValueQueueIid{0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA};
inline constexpr Uid kIPlugFrameIid{0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3};
inline constexpr Uid kIRunLoopIid{0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389};
inline constexpr Uid kITimerHandlerIid{0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9};
inline constexpr Uid kIEventHandlerIid{0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983};

// The editor view's platform type on Linux: the parent is an X11 window id.
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
// The view name hosts ask createView for.
inline constexpr const char* kEditorViewName = "editor";

// ------------------------------------------------------------------------------------------------
// Records

struct PFactoryInfo
{
  // Three 8-bit string fields take 64 + 256 + 128 = 448 bytes, so flags sits at 448 and the record
  // is 452 bytes, as asserted below.
  char8 vendor[64];
  char8 url[256];
  char8 email[128];
  int32 flags;
};

struct PClassInfo
{
  // cid fills bytes 0 to 16, cardinality 16 to 20, category 20 to 52 and name 52 to 116.
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
};

struct PClassInfo2
{
  TUID cid;
  int32 cardinality;
  char8 category[32];
  char8 name[64];
  // The first four fields repeat PClassInfo at the same offsets; classFlags follows at 116, then
  // the strings at 120, 248, 312 and 376, ending at 440.
  uint32 classFlags;
  char8 subCategories[128];
  char8 vendor[64];
  char8 version[64];
  char8 sdkVersion[64];
};

struct BusInfo
{
  // Three int32 fill bytes 0 to 12; name is 128 UTF-16 units, 256 bytes, so busType lands at 268
  // and flags at 272, with no padding since every field is 4-byte aligned.
  MediaType mediaType;
  BusDirection direction;
  int32 channelCount;
  String128 name;
  BusType busType;
  uint32 flags;
};

struct RoutingInfo
{
  // Three int32 make 12 bytes; getRoutingInfo passes two of these by reference.
  MediaType mediaType;
  int32 busIndex;
  int32 channel;
};

struct ParameterInfo
{
  // Three 256-byte titles from offset 4 put stepCount at 772; 776 is already a multiple of 8, so
  // the double needs no padding, and the record ends at 792.
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  int32 stepCount;
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;
};

struct UnitInfo
{
  // name runs from 8 to 264, putting programListId at 264 in a 268-byte record.
  UnitID id;
  UnitID parentUnitId;
  String128 name;
  ProgramListID programListId;
};

struct ProgramListInfo
{
  // name runs from 4 to 260, then programCount, 264 bytes in all.
  ProgramListID id;
  String128 name;
  int32 programCount;
};

struct ProcessSetup
{
  // Three int32 take 12 bytes; 4 bytes of padding align the double to 16, 24 bytes in all.
  int32 processMode;
  int32 symbolicSampleSize;
  int32 maxSamplesPerBlock;
  double sampleRate;
};

struct AudioBusBuffers
{
  // Four bytes of padding follow numChannels so the uint64 sits at 8; the pointer union then sits
  // at 16.
  int32 numChannels;
  uint64 silenceFlags;
  // Both pointers share offset 16; which one to read follows symbolicSampleSize.
  union
  {
    Sample32** channelBuffers32;
    Sample64** channelBuffers64;
  };
};

// Only the leading fields the plug-in reads; the host owns the record, the plug-in never writes it.
struct ProcessContextHead
{
  // The uint32 is padded to 8 so sampleRate starts at 8; each following 8-byte field steps by 8,
  // putting tempo at 72.
  uint32 state;
  double sampleRate;
  int64 projectTimeSamples;
  int64 systemTime;
  int64 continousTimeSamples;
  double projectTimeMusic;
  double barPositionMusic;
  double cycleStartMusic;
  double cycleEndMusic;
  double tempo;
};

class IParameterChanges;
class IEventList;

struct ProcessData
{
  // Five int32 take 20 bytes and are padded to 24; seven 8-byte pointers then run from 24 to 80.
  int32 processMode;
  int32 symbolicSampleSize;
  int32 numSamples;
  int32 numInputs;
  int32 numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  // Points at the host's full record, of which only the head is declared here.
  ProcessContextHead* processContext;
};

// A change to any field's type, order or array length moves these offsets and stops the build.
static_assert(sizeof(PFactoryInfo) == 452 && offsetof(PFactoryInfo, flags) == 448);
static_assert(sizeof(PClassInfo) == 116 && offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52);
static_assert(sizeof(PClassInfo2) == 440 && offsetof(PClassInfo2, classFlags) == 116 &&
              offsetof(PClassInfo2, subCategories) == 120 && offsetof(PClassInfo2, vendor) == 248 &&
              offsetof(PClassInfo2, version) == 312 && offsetof(PClassInfo2, sdkVersion) == 376);
static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 &&
              offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, title) == 4 &&
              offsetof(ParameterInfo, shortTitle) == 260 && offsetof(ParameterInfo, units) == 516 &&
              offsetof(ParameterInfo, stepCount) == 772 && offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, name) == 8 && offsetof(UnitInfo, programListId) == 264);
static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, programCount) == 260);
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(offsetof(ProcessContextHead, sampleRate) == 8 && offsetof(ProcessContextHead, tempo) == 72);
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24 && offsetof(ProcessData, outputs) == 32 &&
              offsetof(ProcessData, inputParameterChanges) == 40 && offsetof(ProcessData, outputParameterChanges) == 48 &&
              offsetof(ProcessData, inputEvents) == 56 && offsetof(ProcessData, outputEvents) == 64 &&
              offsetof(ProcessData, processContext) == 72);
// An editor view's rectangle in pixels.
struct ViewRect
{
  int32 left = 0;
  int32 top = 0;
  int32 right = 0;
  int32 bottom = 0;
  // Plain differences: left 10 and right 410 give a width of 400; right below left gives a
  // negative width, not clamped.
  int32 getWidth() const { return right - left; }
  int32 getHeight() const { return bottom - top; }
};

// String128 is 256 bytes only while char16 is 2 bytes, and every record assert above relies on it.
static_assert(sizeof(char16) == 2 && sizeof(TBool) == 1);
static_assert(sizeof(ViewRect) == 16 && offsetof(ViewRect, bottom) == 12);

// ------------------------------------------------------------------------------------------------
// Interfaces, methods in vtable order.

class FUnknown
{
public:
  // The TUID parameter is adjusted to const char8*, so it points at the caller's 16 bytes, which
  // Uid::Matches compares; addRef and release return uint32 counts.
  virtual tresult queryInterface(const TUID iid, void** obj) = 0;
  virtual uint32 addRef() = 0;
  virtual uint32 release() = 0;
};

class IBStream : public FUnknown
{
public:
  virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult tell(int64* pos) = 0;
};

class IPluginFactory : public FUnknown
{
public:
  virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32 countClasses() = 0;
  virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
  virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;
};

// Single inheritance extends the table, so getClassInfo2 takes the slot after createInstance and
// the first slots stay those of IPluginFactory.
class IPluginFactory2 : public IPluginFactory
{
public:
  virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
};

class IPluginBase : public FUnknown
{
public:
  // IComponent and IEditController both derive from this, so both tables begin with these two
  // slots after FUnknown's three.
  virtual tresult initialize(FUnknown* context) = 0;
  virtual tresult terminate() = 0;
};

class IComponent : public IPluginBase
{
public:
  // The array parameter is adjusted to char8*, so the method writes 16 bytes into the caller's
  // TUID.
  virtual tresult getControllerClassId(TUID classId) = 0;
  virtual tresult setIoMode(IoMode mode) = 0;
  virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
  virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
  virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
  virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
  virtual tresult setActive(TBool state) = 0;
  // Separate from IEditController's methods of the same names; each lives in its own table.
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
};

class IAudioProcessor : public FUnknown
{
public:
  // Each pointer addresses an array of numIns or numOuts arrangements built from the speaker bits
  // above.
  virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                     int32 numOuts) = 0;
  virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
  virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
  virtual uint32 getLatencySamples() = 0;
  virtual tresult setupProcessing(ProcessSetup& setup) = 0;
  virtual tresult setProcessing(TBool state) = 0;
  // The reference is passed as a pointer on this ABI, so the host's ProcessData is used in place.
  virtual tresult process(ProcessData& data) = 0;
  virtual uint32 getTailSamples() = 0;
};

class IComponentHandler;
class IPlugView;

class IEditController : public IPluginBase
{
public:
  virtual tresult setComponentState(IBStream* state) = 0;
  virtual tresult setState(IBStream* state) = 0;
  virtual tresult getState(IBStream* state) = 0;
  virtual int32 getParameterCount() = 0;
  virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
  // A String128 parameter is adjusted to char16*, pointing at the caller's 128-unit buffer; the
  // same holds for each String128 parameter below.
  virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
  virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
  virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue getParamNormalized(ParamID id) = 0;
  virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
  virtual IPlugView* createView(FIDString name) = 0;
};

class IEditController2 : public IEditController
{
public:
  // Three slots appended after createView.
  virtual tresult setKnobMode(KnobMode mode) = 0;
  virtual tresult openHelp(TBool onlyCheck) = 0;
  virtual tresult openAboutBox(TBool onlyCheck) = 0;
};

class IUnitInfo : public FUnknown
{
public:
  virtual int32 getUnitCount() = 0;
  virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
  virtual int32 getProgramListCount() = 0;
  virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
  virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
  virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, FIDString attributeId, String128 value) = 0;
  virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
  virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch, String128 name) = 0;
  virtual UnitID getSelectedUnit() = 0;
  virtual tresult selectUnit(UnitID unitId) = 0;
  virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel, UnitID& unitId) = 0;
  virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;
};

class IMidiMapping : public FUnknown
{
public:
  virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                              ParamID& id) = 0;
};

class IMessage;

class IConnectionPoint : public FUnknown
{
public:
  virtual tresult connect(IConnectionPoint* other) = 0;
  virtual tresult disconnect(IConnectionPoint* other) = 0;
  virtual tresult notify(IMessage* message) = 0;
};

class IAttributeList;

// ChannelContext::IInfoListener
class IInfoListener : public FUnknown
{
public:
  virtual tresult setChannelContextInfos(IAttributeList* list) = 0;
};

// The PreSonus gain-reduction query.
class IGainReductionInfo : public FUnknown
{
public:
  // The reduction in decibels, as a double.
  virtual double getGainReductionValueInDb() = 0;
};

// Host side.

class IHostApplication : public FUnknown
{
public:
  virtual tresult getName(String128 name) = 0;
  // The array parameters are adjusted to char8*, each pointing at 16 identifier bytes.
  virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
};

class IComponentHandler : public FUnknown
{
public:
  virtual tresult beginEdit(ParamID id) = 0;
  virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult endEdit(ParamID id) = 0;
  // Takes the restartComponent flags above, combined by OR.
  virtual tresult restartComponent(int32 flags) = 0;
};

class IParamValueQueue : public FUnknown
{
public:
  virtual ParamID getParameterId() = 0;
  virtual int32 getPointCount() = 0;
  // Valid indexes run from 0 to getPointCount() - 1; each point carries a sample offset within the
  // block and a normalized value.
  virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
  virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
};

class IParameterChanges : public FUnknown
{
public:
  virtual int32 getParameterCount() = 0;
  // Valid indexes run from 0 to getParameterCount() - 1; each queue names its parameter through
  // getParameterId.
  virtual IParamValueQueue* getParameterData(int32 index) = 0;
  virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;
};

// Editor view (plug-in side) and its frame and run loop (host side).

class IPlugFrame;

class IPlugView : public FUnknown
{
public:
  virtual tresult isPlatformTypeSupported(FIDString type) = 0;
  // On this platform parent carries an X11 window id and type is compared with
  // kPlatformTypeX11EmbedWindowID.
  virtual tresult attached(void* parent, FIDString type) = 0;
  virtual tresult removed() = 0;
  virtual tresult onWheel(float distance) = 0;
  virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult getSize(ViewRect* size) = 0;
  virtual tresult onSize(ViewRect* newSize) = 0;
  virtual tresult onFocus(TBool state) = 0;
  // Gives the view the frame through which resizeView is later asked for.
  virtual tresult setFrame(IPlugFrame* frame) = 0;
  virtual tresult canResize() = 0;
  virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugFrame : public FUnknown
{
public:
  virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

// Linux::IEventHandler, ITimerHandler and IRunLoop: the host's UI run loop, reached through the
// view's frame while the editor is open.
using FileDescriptor = int;
using TimerInterval = uint64;

class IEventHandler : public FUnknown
{
public:
  // Receives the descriptor given to registerEventHandler.
  virtual void onFDIsSet(FileDescriptor fd) = 0;
};

class ITimerHandler : public FUnknown
{
public:
  virtual void onTimer() = 0;
};

class IRunLoop : public FUnknown
{
public:
  // Each register call pairs with its unregister call, which is keyed by the handler pointer
  // alone.
  virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
  virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
  // The interval is in milliseconds, as a 64-bit count.
  virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
  virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};

} // namespace iplug::vst3
