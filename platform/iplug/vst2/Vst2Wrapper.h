#pragma once
// The VST2 binary-interface layer: owns one plug-in object and the effect record a VST 2.4 host
// drives it through. The host's calls are translated into the framework core's "called by the
// API class" methods; the core reports back through the IHostLink methods, which become host
// callbacks. Everything format-independent (state layout, bypass, latency policy, parameter
// text) stays in the core.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/iplug/IHostLink.h"
#include "platform/iplug/IPlugConfig.h"
#include "platform/iplug/IPlugStructs.h"
#include "platform/iplug/IPlugVST2.h"
#include "platform/iplug/vst2/Vst2Abi.h"

namespace iplug
{
namespace igraphics
{
class IGraphics;
}

// A key press from the host, as the editor's key handlers take it.
struct Vst2KeyPress
{
  char mUtf8[2] = {};  // the character the host passed, one byte, or empty
  int mVK = 0;         // the framework's virtual key (Windows virtual-key numbers)
  bool mShift = false;
  bool mCtrl = false;
  bool mAlt = false;
};

// The framework's virtual key for a VST key code (value of the key opcodes) and the character
// the host passed with it (index); 0 when neither names a key the framework knows.
int VirtualKeyFromVst(int32_t vstKey, int32_t character);

class Vst2Wrapper : public IHostLink
{
public:
  // The chunk header the host stores before the plug-in's state: "tffp" and the framework
  // version that introduced bank framing.
  static constexpr int32_t kChunkMagic = 0x70666674;
  static constexpr int32_t kChunkFrameworkVersion = 0x10000;
  static constexpr int kChunkHeaderBytes = 8;
  // Float blocks are converted through double buffers of at least this many frames; longer
  // host blocks are processed in pieces of the buffer size.
  static constexpr int kMinConvertFrames = 512;
  // Largest block size taken from the host; larger requests are clamped (set-up memory bound).
  static constexpr int kMaxBlockFrames = 1 << 16;

  // Takes ownership of plug, which was built from config (editor size, type, MIDI use).
  Vst2Wrapper(std::unique_ptr<IPlugVST2> plug, const Config& config, vst2::HostCallback host);
  ~Vst2Wrapper() override;
  Vst2Wrapper(const Vst2Wrapper&) = delete;
  Vst2Wrapper& operator=(const Vst2Wrapper&) = delete;

  vst2::Effect* GetEffect() { return &mEffect; }
  IPlugVST2& Plug() { return *mPlug; }
  const IPlugVST2& Plug() const { return *mPlug; }
  static Vst2Wrapper* FromEffect(vst2::Effect* effect)
  {
    return effect ? static_cast<Vst2Wrapper*>(effect->mObject) : nullptr;
  }

  // The dispatcher. A deliverable derives to change single opcodes and calls this for the rest.
  // effClose deletes this object (and the plug-in) before it returns.
  virtual intptr_t Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

  // The record's other entries. SetParameterFromHost runs on whatever thread the host calls it
  // from (its audio thread for automation) and leaves the editor's controls to the plug-in's
  // SendParameterValueFromAPI, as effString2Parameter does.
  void SetParameterFromHost(int32_t index, float value);
  float GetParameterForHost(int32_t index) const;
  void ProcessFloat(float** inputs, float** outputs, int32_t frames);
  void ProcessDouble(double** inputs, double** outputs, int32_t frames);

  // Key handling: the plug-in's key handlers, reached from effEditKeyDown/Up. The default hands
  // the key to the open editor (no editor: the key is not taken).
  using KeyHandler = bool (*)(IPlugVST2& plug, const Vst2KeyPress& key, bool down);
  void SetKeyHandler(KeyHandler handler) { mKeyHandler = handler; }

  // The editor opened by effEditOpen (null while closed).
  igraphics::IGraphics* GetEditor() const { return mEditor.get(); }

  // The wrapper's Cockos host-extension flags (bit 0 "hasCockosExtensions", bit 1
  // "hasCockosViewAsConfig" asked).
  int GetHostExtensions() const { return mHostExtensions.load(std::memory_order_relaxed); }

  // IHostLink: the core's calls towards the host.
  void LatencyChanged(int latencySamples) override;
  void BeginParamEdit(int paramIdx) override;
  void ParamValueChanged(int paramIdx, double normalizedValue) override;
  void EndParamEdit(int paramIdx) override;
  void AllParamsChanged() override;
  bool GetTimeInfo(ITimeInfo& timeInfo) override;

protected:
  intptr_t CallHost(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.f);
  // The wrapper's key handling (character, VST key, modifiers from the float option).
  intptr_t HandleKey(int32_t character, intptr_t vstKey, float modifiers, bool down);

private:
  // Stops the idle timer and disconnects from the plug-in (before destruction begins).
  void Detach();
  // effEditOpen with the host's X11 parent window, effEditClose and effEditIdle. While the
  // editor is open, effEditIdle drives the graphics pump and the idle ticks.
  bool OpenEditor(void* parentWindow);
  void CloseEditor();
  void EditorIdle();
  // The editor's window size in pixels, or the configured size while none is open.
  void UpdateEditRect();
  void IdentifyHost();
  void SetBufferFrames(int frames);
  intptr_t GetChunk(int32_t kind, void** data);
  intptr_t SetChunk(int32_t kind, const void* data, intptr_t size);
  bool ReadBank(IByteChunk& chunk, int pos);
  intptr_t VendorSpecific(int32_t index, intptr_t value, void* ptr, float opt);
  intptr_t CanDo(const char* text);

  vst2::Effect mEffect;
  std::unique_ptr<IPlugVST2> mPlug;
  vst2::HostCallback mHost = nullptr;
  vst2::Rect mEditRect;                 // handed to the host by effEditGetRect
  int mConfigWidth = 0;                 // the configured editor size, in points
  int mConfigHeight = 0;
  std::unique_ptr<igraphics::IGraphics> mEditor;
  std::chrono::steady_clock::time_point mLastEditorIdle{};
  KeyHandler mKeyHandler = nullptr;
  bool mIsInstrument = false;
  bool mMidiIn = false;
  bool mMidiOut = false;
  std::atomic<int> mHostExtensions{0};
  bool mActive = false;

  // Data handed to the host by effGetChunk stays here until the next request of its kind.
  IByteChunk mProgramChunk;
  IByteChunk mBankChunk;

  // Set-up memory of the float path: per channel one double buffer of mBufferFrames.
  int mBufferFrames = 0;
  std::vector<double> mInBuffer;
  std::vector<double> mOutBuffer;
  std::vector<double*> mInPtrs;
  std::vector<double*> mOutPtrs;
};
}  // namespace iplug

// The record's dispatcher (installed by the wrapper): finds the wrapper of the record and
// forwards; a record without one answers 0.
extern "C" intptr_t VSTDispatcher(vst2::Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt);
