// Built once per format profile: the build defines the profile (VANTREL_API_VST3, _VST2 or
// _AAX) and VANTREL_OFFLINE_ACCESS_FACTORY, the name of the factory function to define.
#include "host/offline/PluginAccess.h"
#include "plugin/StateChunk.h"
#include "plugin/Vantrel3.h"

#ifndef VANTREL_OFFLINE_ACCESS_FACTORY
#error "VANTREL_OFFLINE_ACCESS_FACTORY must name the factory this profile defines"
#endif

namespace vantrel::offline
{
namespace
{
class ProfileAccess final : public PluginAccess
{
public:
  explicit ProfileAccess(Vantrel3& plugin) : mPlugin(plugin) {}

  Readings ReadMeters() const override
  {
    const MeterSnapshot s = mPlugin.GetMeterReadings();
    Readings r;
    r.mEBUIntegratedLufs = s.mEBUIntegratedLufs;
    r.mEBUHasData = s.mEBUHasData;
    r.mEBUShortTermMaxLufs = s.mEBUShortTermMaxLufs;
    r.mEBUShortTermHasBlock = s.mEBUShortTermHasBlock;
    r.mRMSIntegratedDb = s.mRMSIntegratedDb;
    r.mRMSShortTermMaxDb = s.mRMSShortTermMaxDb;
    r.mDialogLufs = s.mDialogLufs;
    r.mDialogHasData = s.mDialogHasData;
    r.mTruePeakHoldL = s.mTruePeakHoldL;
    r.mTruePeakHoldR = s.mTruePeakHoldR;
    r.mShowAbsolute = mPlugin.mShowAbsolute.load(std::memory_order_relaxed) != 0;
    return r;
  }

  std::vector<std::string> FactoryPresetNames() const override
  {
    std::vector<std::string> names;
    for (const auto& record : mPlugin.mPresets.mFactoryPresets)
      names.emplace_back(record->mName);
    return names;
  }

  bool ApplyFactoryPreset(const std::string& name) override
  {
    for (const auto& record : mPlugin.mPresets.mFactoryPresets)
    {
      if (name != record->mName)
        continue;
      // The preset bar's sequence: a partial restore of preset slot 0, then the host is told.
      mPlugin.mPresets.mLoadingPreset = true;
      mPlugin.CopyPresetToFirstSlot(*record);
      mPlugin.RestorePreset(0);
      mPlugin.InformHostOfAllParams();
      mPlugin.mPresets.mLoadingPreset = false;
      return true;
    }
    return false;
  }

  bool LoadPresetFile(const std::string& path) override
  {
    return mPlugin._LoadPresetXML(mPlugin, path.c_str(), nullptr, false, false);
  }

  bool SavePresetFile(const std::string& path) override
  {
    const std::string name = Vantrel3::PresetNameFromPath(path.c_str());
    return mPlugin.SavePresetXML(mPlugin, path.c_str(), name.c_str());
  }

  bool RestoreState(host::Harness& harness, const std::vector<uint8_t>& bytes) override
  {
    iplug::IByteChunk chunk;
    if (!bytes.empty())
      chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
    // A chunk that is ours is read past its framing; anything shorter was not applied.
    return harness.RestoreState(chunk) >= statechunk::kTextOffset;
  }

private:
  Vantrel3& mPlugin;
};
} // namespace

std::unique_ptr<PluginAccess> VANTREL_OFFLINE_ACCESS_FACTORY(iplug::IPlugCore& plugin)
{
  auto* vantrel = dynamic_cast<Vantrel3*>(&plugin);
  if (!vantrel)
    return nullptr;
  return std::make_unique<ProfileAccess>(*vantrel);
}
} // namespace vantrel::offline
