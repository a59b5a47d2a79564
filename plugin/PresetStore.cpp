#include "plugin/PresetStore.h"

#include "plugin/Vantrel3.h"

VANTREL_NAMESPACE_BEGIN
void Vantrel3::MakeFactoryPresets() {}

void Vantrel3::MakeFactoryPreset(const char* /*name*/, int /*count*/, ...) {}

void Vantrel3::CopyPresetToFirstSlot(const iplug::IPreset& record)
{
  iplug::IPreset* slot = GetPreset(0);
  if (!slot)
    return;
  slot->mChunk.Clear();
  slot->mChunk.PutChunk(&record.mChunk);
  slot->mInitialized = true;
  slot->SetName(record.mName);
}

bool Vantrel3::ImportUserPreset(iplug::IPreset& /*record*/, const char* /*path*/, bool /*partial*/)
{
  return false;
}
VANTREL_NAMESPACE_END
