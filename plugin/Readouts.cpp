#include "plugin/Vantrel3.h"

// The meter values the audio thread publishes for the editor and the host, and the editor's
// read-outs and mode overlays (nothing to update while no editor is built).
VANTREL_NAMESPACE_BEGIN
void MeterReadings::Store(const MeterSnapshot& s)
{
  constexpr auto kRelaxed = std::memory_order_relaxed;
  mEBUIntegratedLufs.store(s.mEBUIntegratedLufs, kRelaxed);
  mEBUHasData.store(s.mEBUHasData, kRelaxed);
  mEBUShortTermMaxLufs.store(s.mEBUShortTermMaxLufs, kRelaxed);
  mEBUShortTermHasBlock.store(s.mEBUShortTermHasBlock, kRelaxed);
  mRMSIntegratedDb.store(s.mRMSIntegratedDb, kRelaxed);
  mRMSShortTermMaxDb.store(s.mRMSShortTermMaxDb, kRelaxed);
  mDialogLufs.store(s.mDialogLufs, kRelaxed);
  mDialogHasData.store(s.mDialogHasData, kRelaxed);
  mTruePeakHoldL.store(s.mTruePeakHoldL, kRelaxed);
  mTruePeakHoldR.store(s.mTruePeakHoldR, kRelaxed);
}

MeterSnapshot MeterReadings::Load() const
{
  constexpr auto kRelaxed = std::memory_order_relaxed;
  MeterSnapshot s;
  s.mEBUIntegratedLufs = mEBUIntegratedLufs.load(kRelaxed);
  s.mEBUHasData = mEBUHasData.load(kRelaxed);
  s.mEBUShortTermMaxLufs = mEBUShortTermMaxLufs.load(kRelaxed);
  s.mEBUShortTermHasBlock = mEBUShortTermHasBlock.load(kRelaxed);
  s.mRMSIntegratedDb = mRMSIntegratedDb.load(kRelaxed);
  s.mRMSShortTermMaxDb = mRMSShortTermMaxDb.load(kRelaxed);
  s.mDialogLufs = mDialogLufs.load(kRelaxed);
  s.mDialogHasData = mDialogHasData.load(kRelaxed);
  s.mTruePeakHoldL = mTruePeakHoldL.load(kRelaxed);
  s.mTruePeakHoldR = mTruePeakHoldR.load(kRelaxed);
  return s;
}

void Vantrel3::PublishReadings()
{
  MeterSnapshot s;
  s.mEBUIntegratedLufs = mEBUMeter.mIntegrator.mIntegratedLufs;
  s.mEBUHasData = mEBUMeter.mIntegrator.HasData();
  s.mEBUShortTermMaxLufs = mEBUMeter.GetShortTermMax();
  s.mEBUShortTermHasBlock = mEBUMeter.mShortTerm.mHasBlock != 0;
  s.mRMSIntegratedDb = mRMSMeter.GetIntegrated();
  s.mRMSShortTermMaxDb = mRMSMeter.GetShortTermMax();
  s.mDialogLufs = mDialogMeter.GetDialogLoudness();
  s.mDialogHasData = mDialogMeter.mGate.HasData();
  s.mTruePeakHoldL = mTruePeakLimiter.mMeters[kLimiterMeterOutL].mHold;
  s.mTruePeakHoldR = mTruePeakLimiter.mMeters[kLimiterMeterOutR].mHold;
  mReadings.Store(s);
}

void Vantrel3::UpdateReadouts() {}

void Vantrel3::UpdateModeOverlays() {}
VANTREL_NAMESPACE_END
