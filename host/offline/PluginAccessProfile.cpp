// Built once per format profile: the build defines the profile (VANTREL_API_VST3, _VST2 or
// _AAX) and VANTREL_OFFLINE_ACCESS_FACTORY, the name of the factory function to define.
#include <algorithm>
#include <cstdint>
#include <cstring>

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
// Reads 4 bytes at pos in the host's byte order; memcpy works at any alignment. The caller checks
// that pos + 4 fits.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t pos)
{
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + pos, sizeof value);
  return value;
}

// Why a state was refused, from its framing: not ours at all, cut short, or ours in shape but
// with a document that could not be used.
std::string WhyNotRestored(const std::vector<uint8_t>& bytes)
{
  const size_t size = bytes.size();
  if (size == 0)
    return "it is empty";
  // False when the bytes end before the tag, so a short chunk is never read past its end.
  auto tagAt = [&](size_t pos, const char (&tag)[4]) {
    return size >= pos + sizeof tag && std::memcmp(bytes.data() + pos, tag, sizeof tag) == 0;
  };
  // A chunk cut off before the form or chunk tag still counts as ours. It is then reported as cut
  // short rather than foreign.
  const bool ours = tagAt(0, statechunk::kRiffTag) &&
                    (size < statechunk::kFormOffset + 4 || tagAt(statechunk::kFormOffset, statechunk::kFormTag)) &&
                    (size < statechunk::kChunkTagOffset + 4 || tagAt(statechunk::kChunkTagOffset, statechunk::kChunkTag));
  if (!ours)
    return "it is not a Vantrel3 state chunk";
  // Another version's framing may hold its text elsewhere: its version is the reason.
  const auto versionAt = [&](int offset, int32_t expected) -> std::string {
    // Empty when the word matches or lies beyond the end. A truncated chunk thus falls through to
    // the cut-short checks.
    if (size < static_cast<size_t>(offset) + 4 || WordAt(bytes, offset) == static_cast<uint32_t>(expected))
      return {};
    return std::to_string(WordAt(bytes, offset));
  };
  if (const std::string version = versionAt(statechunk::kVersionOffset, statechunk::kVersion); !version.empty())
    return "it is a version " + version + " state; this plug-in reads version " +
           std::to_string(statechunk::kVersion) + "; nothing was applied";
  if (const std::string version = versionAt(statechunk::kSubVersionOffset, statechunk::kSubVersion); !version.empty())
    return "its settings are version " + version + "; this plug-in reads version " +
           std::to_string(statechunk::kSubVersion) + "; nothing was applied";
  // Checked only after the versions, so a short chunk of another version gives the version as the
  // reason.
  if (size < statechunk::kTextOffset)
    return "it is cut short: " + std::to_string(size) + " bytes, less than the " +
           std::to_string(statechunk::kTextOffset) + " of the chunk's header";
  // Summed in 64 bits, so a size field near 2^32 cannot wrap.
  const uint64_t whole = statechunk::kVersionOffset + uint64_t{WordAt(bytes, statechunk::kRiffSizeOffset)};
  // Read as signed; a negative length counts as 0 in textEnd.
  const int32_t textLength = static_cast<int32_t>(WordAt(bytes, statechunk::kTextLengthOffset));
  const uint64_t textEnd = statechunk::kTextOffset + static_cast<uint64_t>(std::max(textLength, 0));
  // Example: 100 bytes where the framing needs 120 gives "it is cut short: 100 of its 120 bytes".
  if (size < whole || size < textEnd)
    return "it is cut short: " + std::to_string(size) + " of its " + std::to_string(std::max(whole, textEnd)) +
           " bytes; nothing was applied";
  // The framing is complete and matches, so the fault lies in the text itself.
  return "its parameter document is damaged or names no Vantrel3 parameter; nothing was applied";
}

class ProfileAccess final : public PluginAccess
{
public:
  explicit ProfileAccess(Vantrel3& plugin) : mPlugin(plugin) {}

  Readings ReadMeters() const override
  {
    // One snapshot, so all readings come from the same moment; each field is then copied across.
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
    // The stored integer becomes a bool; any nonzero value means absolute.
    r.mShowAbsolute = mPlugin.mShowAbsolute.load(std::memory_order_relaxed) != 0;
    return r;
  }

  std::vector<std::string> FactoryPresetNames() const override
  {
    std::vector<std::string> names;
    // Names come in the order of mFactoryPresets.
    for (const auto& record : mPlugin.mPresets.mFactoryPresets)
      names.emplace_back(record->mName);
    return names;
  }

  bool ApplyFactoryPreset(const std::string& name) override
  {
    for (const auto& record : mPlugin.mPresets.mFactoryPresets)
    {
      // The first record whose name matches exactly is applied; a later duplicate is never
      // reached.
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

  std::string UserDefaultPresetPath() const override { return mPlugin.DefaultPresetPath(); }

  bool ApplyUserDefaultPreset() override
  {
    const std::string path = mPlugin.DefaultPresetPath();
    // An empty path is refused before any load is tried.
    return !path.empty() && mPlugin._LoadPresetXML(mPlugin, path.c_str(), nullptr, true, false);
  }

  bool LoadPresetBytes(const std::vector<uint8_t>& bytes) override
  {
    // A view over the bytes needs no terminating zero. The vector outlives the call.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return mPlugin.LoadPresetXMLBytes(mPlugin, text, nullptr, false, false);
  }

  std::string PresetFileText(const std::string& path) const override
  {
    const std::string name = Vantrel3::PresetNameFromPath(path.c_str());
    return mPlugin.PresetXMLText(mPlugin, name.c_str());
  }

  bool RestoreState(host::Harness& harness, const std::vector<uint8_t>& bytes, std::string& reason) override
  {
    iplug::IByteChunk chunk;
    // Empty input leaves the chunk empty, which the framing check below then refuses.
    if (!bytes.empty())
      chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
    // A chunk that is ours is read past its framing; anything shorter was not applied.
    if (harness.RestoreState(chunk) >= statechunk::kTextOffset)
      return true;
    reason = WhyNotRestored(bytes);
    return false;
  }

  std::vector<std::string> UnreadableValueNames() const override
  {
    std::vector<std::string> names;
    // Each index in mUnreadableValues becomes that parameter's display name, in the stored order.
    for (int idx : mPlugin.mUnreadableValues)
      names.emplace_back(mPlugin.GetParam(idx)->GetName());
    return names;
  }

private:
  Vantrel3& mPlugin;
};
} // namespace

std::unique_ptr<PluginAccess> VANTREL_OFFLINE_ACCESS_FACTORY(iplug::IPlugCore& plugin)
{
  // Only this profile's Vantrel3 class passes the cast; any other plug-in gives null.
  auto* vantrel = dynamic_cast<Vantrel3*>(&plugin);
  if (!vantrel)
    return nullptr;
  return std::make_unique<ProfileAccess>(*vantrel);
}
} // namespace vantrel::offline
