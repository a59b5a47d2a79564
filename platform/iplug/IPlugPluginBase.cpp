/*
 * Holds the plug-in's parameters and preset slots, created by the constructor and owned through
 * unique pointers, plus identity fields copied from the configuration. Presets store whole state
 * chunks through the virtual SerializeState and UnserializeState, whose defaults write or read one
 * double per parameter.
 */
#include "platform/iplug/IPlugPluginBase.h"

#include <algorithm>
#include <cstring>

namespace iplug
{
namespace
{
constexpr int kMajorShift = 16;
constexpr int kMinorShift = 8;
constexpr int kByteMask = 0xFF;
constexpr int kMajorMask = 0xFFFF;
constexpr int kDecimalMajor = 10000;
constexpr int kDecimalMinor = 100;
} // namespace

IPluginBase::IPluginBase(int nParams, int nPresets)
{
  // A negative count reserves nothing, and the loop below then adds no parameters.
  mParams.reserve(static_cast<size_t>(std::max(nParams, 0)));
  for (int i = 0; i < nParams; ++i)
    mParams.push_back(std::make_unique<IParam>());
  for (int i = 0; i < nPresets; ++i)
    mPresets.push_back(std::make_unique<IPreset>());
}

IPluginBase::~IPluginBase() = default;

void IPluginBase::SetIdentity(const Config& config)
{
  // Null strings in the configuration become empty names, so the getters can always return
  // c_str().
  mPluginName = config.pluginName ? config.pluginName : "";
  mProductName = config.productName ? config.productName : "";
  mMfrName = config.mfrName ? config.mfrName : "";
  mBundleID = config.bundleID ? config.bundleID : "";
  mUniqueID = config.uniqueID;
  mMfrID = config.mfrID;
  mVersion = config.vendorVersion;
  mStateChunks = config.plugDoesChunks;
}

int IPluginBase::GetPluginVersion(bool decimal) const
{
  if (!decimal)
    return mVersion;
  // Example: packed 0x00010203 gives major 1, minor 2 and patch 3, so the decimal form is 10000 +
  // 200 + 3 = 10203.
  const int major = (mVersion >> kMajorShift) & kMajorMask;
  const int minor = (mVersion >> kMinorShift) & kByteMask;
  const int patch = mVersion & kByteMask;
  return kDecimalMajor * major + kDecimalMinor * minor + patch;
}

std::string IPluginBase::GetPluginVersionStr() const
{
  const int major = (mVersion >> kMajorShift) & kMajorMask;
  const int minor = (mVersion >> kMinorShift) & kByteMask;
  const int patch = mVersion & kByteMask;
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

const char* IPluginBase::GetPresetName(int idx) const
{
  const IPreset* preset = GetPreset(idx);
  return preset ? preset->mName : "";
}

void IPluginBase::OnRestoreState()
{
  for (int i = 0; i < NParams(); ++i)
    SendParameterValueFromDelegate(i, GetParam(i)->GetNormalized(), true);
}

bool IPluginBase::RestorePreset(int idx)
{
  IPreset* preset = GetPreset(idx);
  if (!preset)
    return false;
  bool restored = false;
  if (!preset->mInitialized)
  {
    // An empty slot takes the current state, so restoring it never changes anything.
    preset->mInitialized = true;
    preset->mChunk.Clear();
    restored = SerializeState(preset->mChunk);
  }
  else
  {
    // A reader that returns 0 consumed nothing, so only a positive end position counts as a
    // restore.
    restored = UnserializeState(preset->mChunk, 0) > 0;
  }
  if (restored)
  {
    mCurrentPresetIdx = idx;
    OnRestoreState();
  }
  return restored;
}

void IPluginBase::ModifyCurrentPreset(const char* name)
{
  IPreset* preset = GetPreset(mCurrentPresetIdx);
  if (!preset)
    return;
  // Serialise first: the state written may carry the slot's old name.
  preset->mChunk.Clear();
  SerializeState(preset->mChunk);
  if (name && name[0] != '\0')
    preset->SetName(name);
}

bool IPluginBase::SerializeParams(IByteChunk& chunk) const
{
  for (int i = 0; i < NParams(); ++i)
  {
    const double v = GetParam(i)->Value();
    // Eight bytes per parameter in index order; three parameters give a 24-byte chunk.
    chunk.Put(&v);
  }
  return true;
}

int IPluginBase::UnserializeParams(const IByteChunk& chunk, int startPos)
{
  int pos = startPos;
  for (int i = 0; i < NParams() && pos >= 0; ++i)
  {
    double v = 0.0;
    // Get returns -1 on a short chunk, which ends the loop; parameters read before that keep their
    // new values, and -1 is returned.
    pos = chunk.Get(&v, pos);
    if (pos >= 0)
      GetParam(i)->Set(v);
  }
  return pos;
}
} // namespace iplug
