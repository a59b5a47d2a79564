#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/iplug/IPlugConfig.h"
#include "platform/iplug/IPlugEditorDelegate.h"
#include "platform/iplug/IPlugParameter.h"
#include "platform/iplug/IPlugStructs.h"

namespace iplug
{
// Parameters, identity, preset slots and the state hooks of a plug-in.
class IPluginBase : public IEditorDelegate
{
public:
  IPluginBase(int nParams, int nPresets);
  ~IPluginBase() override;

  // ---- Methods you implement in your plug-in class ----
  // Appends the plug-in's state to chunk. The default writes every parameter's plain value.
  virtual bool SerializeState(IByteChunk& chunk) const { return SerializeParams(chunk); }
  // Reads state written by SerializeState at startPos; returns the position after it, or a
  // negative value on failure. The default reads the parameter values.
  virtual int UnserializeState(const IByteChunk& chunk, int startPos) { return UnserializeParams(chunk, startPos); }
  // A preset slot was restored; the default sends every parameter value to the editor's controls.
  virtual void OnRestoreState();

  // ---- Methods you can call ----
  int NParams() const { return static_cast<int>(mParams.size()); }
  // The parameter at idx, or null when idx is out of range.
  IParam* GetParam(int idx) { return idx >= 0 && idx < NParams() ? mParams[static_cast<size_t>(idx)].get() : nullptr; }
  const IParam* GetParam(int idx) const
  {
    return idx >= 0 && idx < NParams() ? mParams[static_cast<size_t>(idx)].get() : nullptr;
  }

  const char* GetPluginName() const { return mPluginName.c_str(); }
  const char* GetProductName() const { return mProductName.c_str(); }
  const char* GetMfrName() const { return mMfrName.c_str(); }
  const char* GetBundleID() const { return mBundleID.c_str(); }
  int GetUniqueID() const { return mUniqueID; }
  int GetMfrID() const { return mMfrID; }
  // Packed version (major in bits 16-31, minor 8-15, patch 0-7), or 10000 x major + 100 x minor
  // + patch when decimal is true.
  int GetPluginVersion(bool decimal) const;
  // "major.minor.patch".
  std::string GetPluginVersionStr() const;
  bool DoesStateChunks() const { return mStateChunks; }

  // Preset slots.
  int NPresets() const { return static_cast<int>(mPresets.size()); }
  IPreset* GetPreset(int idx) { return idx >= 0 && idx < NPresets() ? mPresets[static_cast<size_t>(idx)].get() : nullptr; }
  const IPreset* GetPreset(int idx) const
  {
    return idx >= 0 && idx < NPresets() ? mPresets[static_cast<size_t>(idx)].get() : nullptr;
  }
  int GetCurrentPresetIdx() const { return mCurrentPresetIdx; }
  const char* GetPresetName(int idx) const;
  // Restores slot idx: an uninitialised slot first takes the current state; an initialised one
  // is read with UnserializeState(chunk, 0), which succeeds when it returns more than 0. On
  // success the slot becomes current and OnRestoreState runs. Returns success.
  bool RestorePreset(int idx);
  // Re-serialises the current slot's state, then renames it when name is not empty (at most
  // 255 bytes are kept).
  void ModifyCurrentPreset(const char* name = nullptr);

  // The framework's own state layout: every parameter's plain value as a double, index order.
  bool SerializeParams(IByteChunk& chunk) const;
  int UnserializeParams(const IByteChunk& chunk, int startPos);

protected:
  // Copies the identity fields of the configuration (the format wrapper calls it).
  void SetIdentity(const Config& config);

  std::vector<std::unique_ptr<IParam>> mParams;
  std::vector<std::unique_ptr<IPreset>> mPresets;
  int mCurrentPresetIdx = 0;

private:
  std::string mPluginName;
  std::string mProductName;
  std::string mMfrName;
  std::string mBundleID;
  int mUniqueID = 0;
  int mMfrID = 0;
  int mVersion = 0;
  bool mStateChunks = false;
};
} // namespace iplug
