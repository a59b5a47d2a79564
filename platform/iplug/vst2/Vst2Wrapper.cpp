/*
 * Connects a VST2 host to an IPlugVST2 plug-in through one effect record. The host reaches the
 * wrapper through the record's function pointers and VSTDispatcher, which route to Dispatch and to
 * the process and parameter calls. In the other direction the plug-in calls the wrapper's host
 * methods, which go out through CallHost. Float audio is converted through double buffers sized by
 * SetBufferFrames. State moves as chunks that carry a magic and version header. The wrapper lives
 * until effClose, which detaches it and deletes it.
 */
#include "platform/iplug/vst2/Vst2Wrapper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstring>
#include <string>

#include "platform/igraphics/IGraphics.h"
#include "platform/iplug/IPlugConstants.h"

namespace iplug
{
namespace
{
// The configuration's plug-in type of an instrument (0 is an effect).
constexpr int kPluginTypeInstrument = 1;
// Bytes of a host string we read at most (effCanDo, effString2Parameter texts).
constexpr size_t kMaxHostTextBytes = 256;

// Writes text into a host buffer of bufferBytes, cut and always terminated.
void CopyToHost(void* ptr, const char* text, int bufferBytes)
{
  if (!ptr || bufferBytes <= 0)
    return;
  char* out = static_cast<char*>(ptr);
  // The copy stops one byte short of the buffer to leave room for the zero: a 100-byte name in a
  // 64-byte buffer gives 63 bytes and the terminator. A null text copies nothing and writes only
  // the zero.
  const size_t n = std::min(std::strlen(text ? text : ""), static_cast<size_t>(bufferBytes - 1));
  if (n > 0)
    std::memcpy(out, text, n);
  out[n] = '\0';
}

// A host C string, read no further than kMaxHostTextBytes.
std::string HostText(const void* ptr)
{
  const char* text = static_cast<const char*>(ptr);
  // Callers check ptr for null first. A host string with no zero in its first 256 bytes is cut
  // there.
  return std::string(text, strnlen(text, kMaxHostTextBytes));
}

// Packs a host's decimal vendor version (10203 = 1.2.3) like the framework's plug-in versions.
int PackHostVersion(intptr_t v)
{
  constexpr intptr_t kMajorUnit = 10000;
  constexpr intptr_t kMinorUnit = 100;
  if (v < 0)
    return 0;
  // Example: 10203 gives major 1 (10203 / 10000), minor 2 (203 / 100) and patch 3 (10203 % 100),
  // packed as 0x010203. A negative answer yields 0.
  return static_cast<int>(((v / kMajorUnit) << 16) | (((v % kMajorUnit) / kMinorUnit) << 8) | (v % kMinorUnit));
}

// 1000 x major + 100 x minor + 10 x patch of a packed version (3.0.23 gives 3230).
int32_t DecimalVersion(int packed)
{
  // Example: packed 0x010203 gives 1000 + 200 + 30 = 1230.
  return 1000 * (packed >> 16) + 100 * ((packed >> 8) & 0xFF) + 10 * (packed & 0xFF);
}

// Windows virtual-key numbers, which the framework uses for its key presses.
enum WinVK : int
{
  kWinBack = 0x08, kWinTab = 0x09, kWinClear = 0x0C, kWinReturn = 0x0D, kWinShift = 0x10,
  kWinControl = 0x11, kWinAlt = 0x12, kWinPause = 0x13, kWinEscape = 0x1B, kWinSpace = 0x20,
  kWinPrior = 0x21, kWinNext = 0x22, kWinEnd = 0x23, kWinHome = 0x24, kWinLeft = 0x25,
  kWinUp = 0x26, kWinRight = 0x27, kWinDown = 0x28, kWinSelect = 0x29, kWinPrint = 0x2A,
  kWinSnapshot = 0x2C, kWinInsert = 0x2D, kWinDelete = 0x2E, kWinHelp = 0x2F, kWin0 = 0x30,
  kWinA = 0x41, kWinNumpad0 = 0x60, kWinMultiply = 0x6A, kWinAdd = 0x6B, kWinSeparator = 0x6C,
  kWinSubtract = 0x6D, kWinDecimal = 0x6E, kWinDivide = 0x6F, kWinF1 = 0x70, kWinNumLock = 0x90,
  kWinScroll = 0x91, kWinOemPlus = 0xBB,
};
}  // namespace

// Keypad and function keys map by offset, so the third function key, 42, gives 0x72. Other known
// codes map one to one. Otherwise the character decides: letters of either case give their key
// ('q' gives 0x51), and digits and space map directly. Anything else gives 0.
int VirtualKeyFromVst(int32_t vstKey, int32_t character)
{
  using namespace vst2;
  if (vstKey >= kVKeyNumpad0 && vstKey <= kVKeyNumpad9)
    return kWinNumpad0 + (vstKey - kVKeyNumpad0);
  if (vstKey >= kVKeyF1 && vstKey <= kVKeyF12)
    return kWinF1 + (vstKey - kVKeyF1);
  switch (vstKey)
  {
    case kVKeyBack: return kWinBack;
    case kVKeyTab: return kWinTab;
    case kVKeyClear: return kWinClear;
    case kVKeyReturn: return kWinReturn;
    case kVKeyPause: return kWinPause;
    case kVKeyEscape: return kWinEscape;
    case kVKeySpace: return kWinSpace;
    case kVKeyNext: return kWinNext;
    case kVKeyEnd: return kWinEnd;
    case kVKeyHome: return kWinHome;
    case kVKeyLeft: return kWinLeft;
    case kVKeyUp: return kWinUp;
    case kVKeyRight: return kWinRight;
    case kVKeyDown: return kWinDown;
    case kVKeyPageUp: return kWinPrior;
    case kVKeyPageDown: return kWinNext;
    case kVKeySelect: return kWinSelect;
    case kVKeyPrint: return kWinPrint;
    case kVKeyEnter: return kWinReturn;
    case kVKeySnapshot: return kWinSnapshot;
    case kVKeyInsert: return kWinInsert;
    case kVKeyDelete: return kWinDelete;
    case kVKeyHelp: return kWinHelp;
    case kVKeyMultiply: return kWinMultiply;
    case kVKeyAdd: return kWinAdd;
    case kVKeySeparator: return kWinSeparator;
    case kVKeySubtract: return kWinSubtract;
    case kVKeyDecimal: return kWinDecimal;
    case kVKeyDivide: return kWinDivide;
    case kVKeyNumLock: return kWinNumLock;
    case kVKeyScroll: return kWinScroll;
    case kVKeyShift: return kWinShift;
    case kVKeyControl: return kWinControl;
    case kVKeyAlt: return kWinAlt;
    case kVKeyEquals: return kWinOemPlus;
    default: break;
  }
  if (character >= 'a' && character <= 'z')
    return kWinA + (character - 'a');
  if (character >= 'A' && character <= 'Z')
    return kWinA + (character - 'A');
  if (character >= '0' && character <= '9')
    return kWin0 + (character - '0');
  if (character == ' ')
    return kWinSpace;
  return 0;
}

// Fills the effect record the host reads from the plug-in's counts and the configuration.
Vst2Wrapper::Vst2Wrapper(std::unique_ptr<IPlugVST2> plug, const Config& config, vst2::HostCallback host)
  : mPlug(std::move(plug))
  , mHost(host)
  , mIsInstrument(config.plugType == kPluginTypeInstrument)
  , mMidiIn(config.plugDoesMidiIn)
  , mMidiOut(config.plugDoesMidiOut)
{
  IPlugVST2& p = *mPlug;
  mConfigWidth = config.plugWidth;
  mConfigHeight = config.plugHeight;
  UpdateEditRect();
  // The key handler builds the framework's key press with no mouse position (-1, -1) and returns
  // whether the editor took it. Without a UI it returns false.
  mKeyHandler = [](IPlugVST2& plug, const Vst2KeyPress& key, bool down) {
    igraphics::IGraphics* ui = plug.GetUI();
    if (!ui)
      return false;
    igraphics::IKeyPress press;
    press.utf8 = key.mUtf8;
    press.VK = key.mVK;
    press.S = key.mShift;
    press.C = key.mCtrl;
    press.A = key.mAlt;
    const float kNoPosition = -1.f;
    return down ? ui->OnKeyDown(kNoPosition, kNoPosition, press) : ui->OnKeyUp(kNoPosition, kNoPosition, press);
  };

  // mObject lets the C trampolines below, which get only the record, find this wrapper through
  // FromEffect.
  mEffect.mObject = this;
  mEffect.mDispatcher = &VSTDispatcher;
  mEffect.mSetParameter = [](vst2::Effect* e, int32_t index, float value) {
    if (Vst2Wrapper* w = FromEffect(e))
      w->SetParameterFromHost(index, value);
  };
  mEffect.mGetParameter = [](vst2::Effect* e, int32_t index) -> float {
    const Vst2Wrapper* w = FromEffect(e);
    return w ? w->GetParameterForHost(index) : 0.f;
  };
  mEffect.mProcessReplacing = [](vst2::Effect* e, float** in, float** out, int32_t frames) {
    if (Vst2Wrapper* w = FromEffect(e))
      w->ProcessFloat(in, out, frames);
  };
  mEffect.mProcessDoubleReplacing = [](vst2::Effect* e, double** in, double** out, int32_t frames) {
    if (Vst2Wrapper* w = FromEffect(e))
      w->ProcessDouble(in, out, frames);
  };
  mEffect.mNumPrograms = p.NPresets();
  mEffect.mNumParams = p.NParams();
  mEffect.mNumInputs = p.MaxNChannels(kInput);
  mEffect.mNumOutputs = p.MaxNChannels(kOutput);
  mEffect.mUniqueId = p.GetUniqueID();
  mEffect.mVersion = DecimalVersion(p.GetPluginVersion(false));
  mEffect.mInitialDelay = p.GetLatency();
  mEffect.mIORatio = 1.0f;
  // Both replacing process calls are always offered. Mono support is announced when any I/O
  // configuration has exactly one input.
  int flags = vst2::kFlagCanReplacing | vst2::kFlagCanDoubleReplacing;
  if (p.DoesStateChunks())
    flags |= vst2::kFlagProgramChunks;
  if (p.HasUI())
    flags |= vst2::kFlagHasEditor;
  for (const IPlugProcessor::IOConfig& io : p.GetIOConfigs())
    if (io.mNIn == 1)
      flags |= vst2::kFlagCanMono;
  mEffect.mFlags = flags;

  // ProcessFloat works in pieces of this size until effSetBlockSize sets a larger one.
  SetBufferFrames(kMinConvertFrames);
  // From here on, the plug-in reports edits, latency and time requests through this wrapper's host
  // methods.
  p.AttachHost(this);
  // The idle timer starts with the host's open call, once this object is fully constructed.
}

Vst2Wrapper::~Vst2Wrapper()
{
  Detach();
  mEffect.mObject = nullptr;
}

// The editor closes first, then the idle timer stops, and only then does the plug-in drop this
// wrapper as its host.
void Vst2Wrapper::Detach()
{
  CloseEditor();
  mPlug->StopIdleTimer();
  mPlug->AttachHost(nullptr);
}

intptr_t Vst2Wrapper::CallHost(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
  // Without a host callback every request answers 0.
  return mHost ? mHost(&mEffect, opcode, index, value, ptr, opt) : 0;
}

void Vst2Wrapper::IdentifyHost()
{
  // Some hosts answer without writing anything, so the buffer starts zero-filled.
  char product[vst2::kProductStringBytes] = {};
  // The product name is asked for first. The vendor version is asked for only when a name came
  // back; otherwise the version stays 0.
  CallHost(vst2::kHostGetProductString, 0, 0, product);
  product[sizeof(product) - 1] = '\0';
  int version = 0;
  if (product[0] != '\0')
    version = PackHostVersion(CallHost(vst2::kHostGetVendorVersion));
  mPlug->SetHost(product, version);
}

void Vst2Wrapper::SetBufferFrames(int frames)
{
  // The size is clamped to [kMinConvertFrames, kMaxBlockFrames], and an unchanged size keeps the
  // buffers. Each direction is one contiguous block, channel after channel. With 2 inputs at 512
  // frames, mInBuffer holds 1024 doubles and mInPtrs[1] points at element 512.
  frames = std::clamp(frames, kMinConvertFrames, kMaxBlockFrames);
  if (frames == mBufferFrames)
    return;
  const size_t nIn = static_cast<size_t>(std::max(mEffect.mNumInputs, 0));
  const size_t nOut = static_cast<size_t>(std::max(mEffect.mNumOutputs, 0));
  mBufferFrames = frames;
  mInBuffer.assign(nIn * static_cast<size_t>(frames), 0.0);
  mOutBuffer.assign(nOut * static_cast<size_t>(frames), 0.0);
  mInPtrs.resize(nIn);
  mOutPtrs.resize(nOut);
  for (size_t c = 0; c < nIn; ++c)
    mInPtrs[c] = mInBuffer.data() + c * static_cast<size_t>(frames);
  for (size_t c = 0; c < nOut; ++c)
    mOutPtrs[c] = mOutBuffer.data() + c * static_cast<size_t>(frames);
}

intptr_t Vst2Wrapper::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
  using namespace vst2;
  IPlugVST2& p = *mPlug;
  switch (opcode)
  {
    // The host is identified only on the first open. Parameters then get their reset notices, and
    // the idle timer starts now that construction is over.
    case kEffOpen:
      if (p.GetHost() == kHostNotIdentified)
        IdentifyHost();
      p.OnParamReset(kSourceReset);
      p.StartIdleTimer();
      return 0;
    case kEffClose:
      // No timer tick may reach this object while it is being destroyed.
      Detach();
      // delete this ends the wrapper, so nothing after it may touch a member.
      delete this;
      return 0;
    case kEffSetProgram:
      // An index outside the slots is ignored.
      if (value >= 0 && value < p.NPresets())
        p.RestorePreset(static_cast<int>(value));
      return 0;
    case kEffGetProgram:
      return p.GetCurrentPresetIdx();
    case kEffSetProgramName:
      if (ptr)
        p.ModifyCurrentPreset(HostText(ptr).c_str());
      return 0;
    case kEffGetProgramName:
      CopyToHost(ptr, p.GetPresetName(p.GetCurrentPresetIdx()), kHostStringBytes);
      return 0;
    case kEffGetProgramNameIndexed:
      if (!ptr || index < 0 || index >= p.NPresets())
        return 0;
      CopyToHost(ptr, p.GetPresetName(index), kHostStringBytes);
      return 1;
    case kEffGetParamLabel:
    case kEffGetParamDisplay:
    case kEffGetParamName:
    {
      const IParam* param = p.GetParam(index);
      if (!param || !ptr)
        return 0;
      // Each text is written in full up to kHostStringBytes. An unknown index or a null buffer
      // answers 0 without writing.
      if (opcode == kEffGetParamLabel)
        CopyToHost(ptr, param->GetLabel(), kHostStringBytes);
      else if (opcode == kEffGetParamName)
        CopyToHost(ptr, param->GetName(), kHostStringBytes);
      else
        CopyToHost(ptr, param->GetDisplay().c_str(), kHostStringBytes);
      return 0;
    }
    case kEffSetSampleRate:
      // A rate outside the supported range is ignored: the instance keeps its rate.
      if (!p.SetSampleRate(opt))
        return 0;
      // Only an accepted rate leads to this reset.
      p.OnReset();
      return 0;
    case kEffSetBlockSize:
      if (value <= 0)
        return 0;
      // Block sizes above kMaxBlockFrames are cut to it, both for the conversion buffers and for
      // the plug-in.
      SetBufferFrames(static_cast<int>(std::min<intptr_t>(value, kMaxBlockFrames)));
      p.SetBlockSize(static_cast<int>(std::min<intptr_t>(value, kMaxBlockFrames)));
      p.OnReset();
      return 0;
    case kEffMainsChanged:
      // Only switching off resets the plug-in; switching on just records the state.
      mActive = value != 0;
      if (!mActive)
        p.OnReset();
      return 0;
    case kEffEditGetRect:
      if (!ptr || !p.HasUI())
        return 0;
      // The rectangle is recomputed on each request, so the host sees the open editor's size, or
      // the configured size when the editor is closed. The host receives a pointer to this member.
      UpdateEditRect();
      *static_cast<Rect**>(ptr) = &mEditRect;
      return 1;
    case kEffEditOpen:
      if (!p.HasUI())
        return 0;
      return OpenEditor(ptr) ? 1 : 0;
    case kEffEditClose:
      if (!mEditor)
        return 0;
      CloseEditor();
      return 1;
    case kEffEditIdle:
      if (!mEditor)
        return 0;
      EditorIdle();
      return 1;
    case kEffIdentify:
      return kIdentifyAnswer;
    case kEffGetChunk:
      return GetChunk(index, static_cast<void**>(ptr));
    case kEffSetChunk:
      return SetChunk(index, ptr, value);
    case kEffCanBeAutomated:
    {
      const IParam* param = p.GetParam(index);
      return param && param->GetCanAutomate() ? 1 : 0;
    }
    case kEffString2Parameter:
    {
      IParam* param = p.GetParam(index);
      if (!param)
        return 0;
      // With no text the call answers 1 once the parameter exists. Otherwise a text that does not
      // parse answers 0 and leaves the value alone.
      if (ptr)
      {
        double plain = 0.0;
        if (!param->ParseDisplay(HostText(ptr).c_str(), plain))
          return 0;
        // The parsed plain value goes to the parameter first. Its normalised form then goes to the
        // editor side and to the change hook, as for automation.
        param->Set(plain);
        p.SendParameterValueFromAPI(index, param->GetNormalized());
        p.OnParamChange(index, kSourceHost, -1);
      }
      return 1;
    }
    case kEffGetPlugCategory:
      // Effects report the mastering category, not the plain effect one.
      return mIsInstrument ? kPlugCategorySynth : kPlugCategoryMastering;
    case kEffSetBypass:
      // Only a positive value bypasses. The call always answers 1.
      p.SetBypassed(value > 0);
      return 1;
    case kEffGetEffectName:
      CopyToHost(ptr, p.GetPluginName(), kHostStringBytes);
      return ptr ? 1 : 0;
    case kEffGetVendorString:
      CopyToHost(ptr, p.GetMfrName(), kHostStringBytes);
      return ptr ? 1 : 0;
    case kEffGetProductString:
      CopyToHost(ptr, p.GetProductName(), kHostStringBytes);
      return ptr ? 1 : 0;
    case kEffGetVendorVersion:
      return mEffect.mVersion;
    case kEffVendorSpecific:
      return VendorSpecific(index, value, ptr, opt);
    case kEffCanDo:
      return ptr ? CanDo(static_cast<const char*>(ptr)) : 0;
    case kEffGetVstVersion:
      return kVstVersion;
    case kEffEditKeyDown:
    case kEffEditKeyUp:
      // The key opcodes carry the character in index, the VST key code in value and the modifier
      // bits in opt.
      return HandleKey(index, value, opt, opcode == kEffEditKeyDown);
    default:
      return 0;  // everything else, and every opcode above kEffLastKnownOpcode
  }
}

bool Vst2Wrapper::OpenEditor(void* parentWindow)
{
  // ptr is the host's parent window.
  if (!parentWindow)
    return false;  // the editor is shown only in a host window
  CloseEditor();
  // From here on the idle ticks come from effEditIdle on the host's editor thread; the one
  // tick here waits for a timer tick that may still be running.
  mPlug->SetEditorDrivesIdle(true);
  mPlug->TickIdle();
  // The windowed flag is set only around the plug-in's OpenEditor call and is cleared whatever
  // that call returns.
  mPlug->SetEditorWindowed(true);
  igraphics::IGraphics* graphics = mPlug->OpenEditor();
  mPlug->SetEditorWindowed(false);
  if (!graphics)
  {
    mPlug->SetEditorDrivesIdle(false);
    return false;
  }
  // The wrapper now owns the graphics object. Each failure below goes through CloseEditor, which
  // also hands idle ticks back to the timer.
  mEditor.reset(graphics);
  // The layout clears the has-editor flag when the context cannot draw (no display).
  if (!mPlug->HasUI() || !mEditor->HasDrawingContext() ||
      !mEditor->OpenWindow(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(parentWindow))))
  {
    CloseEditor();
    return false;
  }
  // A resize made by the editor updates the rectangle, then asks the host to size its window to
  // match.
  mEditor->SetWindowResizeFunc([this](int width, int height) {
    UpdateEditRect();
    CallHost(vst2::kHostSizeWindow, width, height);
  });
  // The idle clock restarts, so the first plug-in tick from effEditIdle comes a full period later.
  mLastEditorIdle = std::chrono::steady_clock::now();
  UpdateEditRect();
  // A host that asked for the rectangle before opening got the size at scale 1.
  if (mEditor->WindowWidth() != mConfigWidth || mEditor->WindowHeight() != mConfigHeight)
    CallHost(vst2::kHostSizeWindow, mEditor->WindowWidth(), mEditor->WindowHeight());
  return true;
}

void Vst2Wrapper::CloseEditor()
{
  if (!mEditor)
    return;
  // The resize callback is removed first, so no resize during closing reaches the host.
  mEditor->SetWindowResizeFunc(nullptr);
  mPlug->CloseEditor();
  mEditor.reset();  // closes its window
  mPlug->SetEditorDrivesIdle(false);
  // The rectangle goes back to the configured size.
  UpdateEditRect();
}

void Vst2Wrapper::EditorIdle()
{
  // Events are handled on every idle call. The plug-in's idle tick runs at most once per
  // kIdleTimerMs, however often the host calls.
  mEditor->ProcessEvents();
  const auto now = std::chrono::steady_clock::now();
  if (now - mLastEditorIdle >= std::chrono::milliseconds(kIdleTimerMs))
  {
    mLastEditorIdle = now;
    mPlug->TickIdle();
  }
}

void Vst2Wrapper::UpdateEditRect()
{
  const int width = mEditor ? mEditor->WindowWidth() : mConfigWidth;
  const int height = mEditor ? mEditor->WindowHeight() : mConfigHeight;
  mEditRect.mTop = 0;
  mEditRect.mLeft = 0;
  // Sizes are clamped to the int16 range of the record. A width of 40000 is reported as 32767, and
  // a negative one as 0.
  mEditRect.mRight = static_cast<int16_t>(std::clamp(width, 0, static_cast<int>(INT16_MAX)));
  mEditRect.mBottom = static_cast<int16_t>(std::clamp(height, 0, static_cast<int>(INT16_MAX)));
}

intptr_t Vst2Wrapper::HandleKey(int32_t character, intptr_t vstKey, float modifiers, bool down)
{
  Vst2KeyPress key;
  // Only a 7-bit character becomes the UTF-8 text. Any other leaves it empty, and the key code
  // carries the press.
  if (character > 0 && character < 0x80)
    key.mUtf8[0] = static_cast<char>(character);
  key.mVK = VirtualKeyFromVst(static_cast<int32_t>(vstKey), character);
  // opt holds the modifier bits as a float. A non-finite value counts as no modifiers.
  const int mods = std::isfinite(modifiers) ? static_cast<int>(modifiers) : 0;
  key.mShift = (mods & vst2::kModShift) != 0;
  key.mCtrl = (mods & vst2::kModControl) != 0;
  key.mAlt = (mods & vst2::kModAlt) != 0;
  // Answers 1 when the handler reports the key taken. It answers 0 otherwise, or when there is no
  // handler.
  return mKeyHandler && mKeyHandler(*mPlug, key, down) ? 1 : 0;
}

intptr_t Vst2Wrapper::CanDo(const char* text)
{
  const std::string what = HostText(text);
  // Any text not listed below answers 0.
  if (what == "receiveVstTimeInfo" || what == "bypass" || what == "wantsChannelCountNotifications")
    return 1;
  if (what == "hasCockosExtensions" || what == "hasCockosViewAsConfig")
  {
    // Bit 1 records a query for the first of these names and bit 2 a query for the second.
    mHostExtensions.fetch_or(what == "hasCockosExtensions" ? 1 : 2, std::memory_order_relaxed);
    return vst2::kCockosExtensionAnswer;
  }
  // MIDI queries answer 1 only for the directions the configuration enables.
  if (mMidiIn && (what == "receiveVstEvents" || what == "receiveVstMidiEvent" || what == "receiveVstMidiEvents"))
    return 1;
  if (mMidiOut && (what == "sendVstEvents" || what == "sendVstMidiEvent" || what == "sendVstMidiEvents"))
    return 1;
  return 0;
}

intptr_t Vst2Wrapper::VendorSpecific(int32_t index, intptr_t value, void* ptr, float opt)
{
  IPlugVST2& p = *mPlug;
  // Cockos extensions: the parameter is given in value.
  IParam* param = value >= 0 && value <= INT32_MAX ? p.GetParam(static_cast<int>(value)) : nullptr;
  constexpr int32_t kUsesIntStep = 8;
  switch (index)
  {
    case vst2::kEffGetParamDisplay:  // display text of the normalised value in opt
      if (!param || !ptr || !std::isfinite(opt))
        return 0;
      // opt is a normalised value, turned into a plain one before formatting. The text is produced
      // without setting the parameter.
      CopyToHost(ptr, param->GetDisplay(param->FromNormalized(opt)).c_str(), vst2::kHostStringBytes);
      return vst2::kCockosVendorAnswer;
    case vst2::kEffString2Parameter:  // text in ptr becomes its normalised value, "%.17f"
    {
      if (!param || !ptr)
        return 0;
      const std::string text = HostText(ptr);
      double plain = 0.0;
      // An empty or unparsable text leaves the host's buffer as it was but still answers the
      // vendor value. A parsed text is replaced by the normalised number printed with 17 decimals.
      if (!text.empty() && param->ParseDisplay(text.c_str(), plain))
      {
        char number[vst2::kHostStringBytes] = {};
        std::snprintf(number, sizeof(number), "%.17f", param->ToNormalized(plain));
        CopyToHost(ptr, number, vst2::kHostStringBytes);
      }
      return vst2::kCockosVendorAnswer;
    }
    case kUsesIntStep:
      // Sub-request 8 answers the vendor value only for a parameter whose type is not double.
      return param && param->Type() != IParam::kTypeDouble ? vst2::kCockosVendorAnswer : 0;
    default:
      return 0;
  }
}

intptr_t Vst2Wrapper::GetChunk(int32_t kind, void** data)
{
  IPlugVST2& p = *mPlug;
  if (!data)
    return 0;
  // The host receives a pointer into mBankChunk or mProgramChunk. The data stays valid until the
  // next chunk call of the same kind clears it.
  IByteChunk& chunk = kind == vst2::kChunkBank ? mBankChunk : mProgramChunk;
  chunk.Clear();
  // Both kinds start with the magic and the framework version, which SetChunk uses to recognise
  // its own banks.
  chunk.Put(&kChunkMagic);
  chunk.Put(&kChunkFrameworkVersion);
  if (kind == vst2::kChunkBank)
  {
    // The current values are stored into the current preset first, so the bank holds them. Each
    // preset follows as its name, one initialised byte, and its state only when initialised.
    p.ModifyCurrentPreset();
    for (int i = 0; i < p.NPresets(); ++i)
    {
      const IPreset* preset = p.GetPreset(i);
      chunk.PutStr(preset->mName);
      const uint8_t initialised = preset->mInitialized ? 1 : 0;
      chunk.Put(&initialised);
      if (preset->mInitialized)
        chunk.PutChunk(&preset->mChunk);
    }
  }
  else if (!p.SerializeState(chunk))
  {
    return 0;
  }
  if (chunk.Size() <= 0)
    return 0;
  *data = chunk.GetData();
  return chunk.Size();
}

// Reads one entry per preset slot, in GetChunk's order, and returns false at the first entry that
// does not fit. Slots read before that keep their new contents.
bool Vst2Wrapper::ReadBank(IByteChunk& chunk, int pos)
{
  IPlugVST2& p = *mPlug;
  for (int i = 0; i < p.NPresets(); ++i)
  {
    IPreset* preset = p.GetPreset(i);
    int32_t nameBytes = 0;
    pos = chunk.Get(&nameBytes, pos);
    // A negative or overlong name length means the bank is not ours: refuse it.
    if (pos < 0 || nameBytes < 0 || nameBytes > chunk.Size() - pos)
      return false;
    std::string name(static_cast<size_t>(nameBytes), '\0');
    pos = chunk.GetBytes(name.data(), nameBytes, pos);
    uint8_t initialised = 0;
    if (pos < 0 || (pos = chunk.Get(&initialised, pos)) < 0)
      return false;
    preset->SetName(name.c_str());  // cut to the slot's 255 bytes
    preset->mInitialized = initialised != 0;
    if (preset->mInitialized)
    {
      // The state is applied to the plug-in to find where it ends, then serialised back into the
      // slot. A read that does not advance refuses the bank.
      const int end = p.UnserializeState(chunk, pos);
      if (end <= pos)
        return false;
      pos = end;
      preset->mChunk.Clear();
      p.SerializeState(preset->mChunk);
    }
  }
  // After all slots are read, the current preset is restored so the live parameters match the
  // bank.
  return p.RestorePreset(p.GetCurrentPresetIdx());
}

intptr_t Vst2Wrapper::SetChunk(int32_t kind, const void* data, intptr_t size)
{
  IPlugVST2& p = *mPlug;
  // Sizes above INT32_MAX are refused because the chunk is sized with int.
  if (!data || size <= 0 || size > INT32_MAX)
    return 0;
  const bool bank = kind == vst2::kChunkBank;
  IByteChunk& chunk = bank ? mBankChunk : mProgramChunk;
  chunk.Clear();
  chunk.PutBytes(data, static_cast<int>(size));

  int pos = 0;
  int32_t version = 0;
  int32_t magic = 0;
  // Data without the magic is read from position 0 with version 0, so even a bank goes down the
  // single-state path. With the magic, the version is the int at offset 4 and reading starts after
  // the header.
  if (chunk.Get(&magic, 0) > 0 && magic == kChunkMagic)
  {
    // A chunk that starts with the header but is shorter than it is refused.
    if (chunk.Size() < kChunkHeaderBytes)
      return 0;
    chunk.Get(&version, 4);
    pos = kChunkHeaderBytes;
  }

  bool applied = false;
  if (bank && version >= kChunkFrameworkVersion)
  {
    applied = ReadBank(chunk, pos);
  }
  else
  {
    // The state reader returns its start position when the data is not a state it knows.
    const int end = p.UnserializeState(chunk, pos);
    applied = end > pos;
    if (applied)
      p.ModifyCurrentPreset();
  }
  if (!applied)
    return 0;
  // OnRestoreState runs only after a successful read.
  p.OnRestoreState();
  return 1;
}

void Vst2Wrapper::SetParameterFromHost(int32_t index, float value)
{
  IPlugVST2& p = *mPlug;
  IParam* param = p.GetParam(index);
  // Unknown indices and non-finite values from the host are dropped.
  if (!param || !std::isfinite(value))
    return;
  param->SetNormalized(value);
  // Hosts automate through this entry from their audio thread: the editor hears of the value
  // through the plug-in, which takes it to the UI thread.
  p.SendParameterValueFromAPI(index, param->GetNormalized());
  p.OnParamChange(index, kSourceHost, -1);
}

float Vst2Wrapper::GetParameterForHost(int32_t index) const
{
  const IParam* param = mPlug->GetParam(index);
  // Unknown indices read as 0.
  return param ? static_cast<float>(param->GetNormalized()) : 0.f;
}

void Vst2Wrapper::ProcessFloat(float** inputs, float** outputs, int32_t frames)
{
  IPlugVST2& p = *mPlug;
  if (frames <= 0 || mBufferFrames <= 0)
    return;
  // A null array means no channels in that direction. A null channel pointer inside it reads as
  // silence on input and is skipped on output.
  const int nIn = inputs ? mEffect.mNumInputs : 0;
  const int nOut = outputs ? mEffect.mNumOutputs : 0;
  // Pieces never exceed the double buffers sized at set-up, whatever the host passes.
  for (int offset = 0; offset < frames; offset += mBufferFrames)
  {
    // Example: 1000 frames with 512-frame buffers run as pieces of 512 and 488. Each piece is
    // converted to double, processed, and written back at the same offset.
    const int n = std::min(mBufferFrames, frames - offset);
    for (int c = 0; c < nIn; ++c)
    {
      double* dst = mInPtrs[static_cast<size_t>(c)];
      const float* src = inputs[c];
      for (int i = 0; i < n; ++i)
        dst[i] = src ? static_cast<double>(src[offset + i]) : 0.0;
    }
    p.ProcessBuffers(mInPtrs.data(), nIn, mOutPtrs.data(), nOut, n);
    for (int c = 0; c < nOut; ++c)
    {
      float* dst = outputs[c];
      if (!dst)
        continue;
      const double* src = mOutPtrs[static_cast<size_t>(c)];
      for (int i = 0; i < n; ++i)
        dst[offset + i] = static_cast<float>(src[i]);
    }
  }
}

void Vst2Wrapper::ProcessDouble(double** inputs, double** outputs, int32_t frames)
{
  if (frames <= 0)
    return;
  // Double blocks go straight to the plug-in without conversion or splitting.
  mPlug->ProcessBuffers(inputs, inputs ? mEffect.mNumInputs : 0, outputs, outputs ? mEffect.mNumOutputs : 0,
                        frames);
}

void Vst2Wrapper::LatencyChanged(int latencySamples)
{
  // The host reads the record's delay when it is told the I/O changed.
  std::atomic_ref<int32_t>(mEffect.mInitialDelay).store(latencySamples, std::memory_order_relaxed);
  // The delay is stored before this notice, through an atomic reference, so a read of the field on
  // another thread sees a whole value.
  CallHost(vst2::kHostIOChanged);
}

void Vst2Wrapper::BeginParamEdit(int paramIdx)
{
  CallHost(vst2::kHostBeginEdit, paramIdx);
}

void Vst2Wrapper::ParamValueChanged(int paramIdx, double normalizedValue)
{
  // The value reaches the host as a float in opt, so it keeps only float precision.
  CallHost(vst2::kHostAutomate, paramIdx, 0, nullptr, static_cast<float>(normalizedValue));
}

void Vst2Wrapper::EndParamEdit(int paramIdx)
{
  CallHost(vst2::kHostEndEdit, paramIdx);
}

void Vst2Wrapper::AllParamsChanged()
{
  CallHost(vst2::kHostUpdateDisplay);
}

bool Vst2Wrapper::GetTimeInfo(ITimeInfo& timeInfo)
{
  // The request mask asks for tempo, musical position and time signature. The answer is the
  // address of the host's record, or 0.
  const intptr_t answer =
    CallHost(vst2::kHostGetTime, 0, vst2::kTimeTempoValid | vst2::kTimePpqPosValid | vst2::kTimeTimeSigValid);
  const auto* info = reinterpret_cast<const vst2::TimeInfo*>(answer);
  // Without time information (or a field's valid flag) the framework's defaults stand.
  timeInfo = ITimeInfo{};
  if (!info)
    return true;
  // Sample position and transport state are taken without checking a valid flag. The other fields
  // are taken only when their flag is set.
  timeInfo.mSamplePos = info->mSamplePos;
  timeInfo.mTransportIsRunning = (info->mFlags & vst2::kTimeTransportPlaying) != 0;
  if (info->mFlags & vst2::kTimeTempoValid)
    timeInfo.mTempo = info->mTempo;
  if (info->mFlags & vst2::kTimePpqPosValid)
    timeInfo.mPPQPos = info->mPpqPos;
  if (info->mFlags & vst2::kTimeTimeSigValid)
  {
    timeInfo.mNumerator = info->mTimeSigNumerator;
    timeInfo.mDenominator = info->mTimeSigDenominator;
  }
  return true;
}
}  // namespace iplug

// The C entry the host calls for every opcode. A record with no wrapper answers 0.
extern "C" intptr_t VSTDispatcher(vst2::Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt)
{
  iplug::Vst2Wrapper* wrapper = iplug::Vst2Wrapper::FromEffect(effect);
  if (!wrapper)
    return 0;
  try
  {
    return wrapper->Dispatch(opcode, index, value, ptr, opt);
  }
  catch (...)
  {
    return 0;  // nothing may cross the C interface
  }
}
