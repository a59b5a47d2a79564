/*
 * Carries meter values from the audio side to the editor and draws them. PublishReadings copies
 * the meters' and the limiter's current values into a MeterSnapshot and stores it in mReadings;
 * ProcessBlock calls it after each block, and InitDsp calls it at its end. UpdateReadouts loads
 * that snapshot, picks the value for the current measure mode and writes the loudness and
 * true-peak read-outs. UpdateModeOverlays shows the caption and unit overlays for the mode. Both
 * editor methods do nothing until the editor is built.
 */
#include "plugin/Vantrel3.h"

#include <array>

#include "editor/Readout.h"
#include "platform/igraphics/IControls.h"
#include "platform/igraphics/IGraphics.h"

// The meter values the audio thread publishes for the editor and the host, and the editor's
// read-outs and mode overlays (nothing to update while no editor is built).
VANTREL_NAMESPACE_BEGIN
void MeterReadings::Store(const MeterSnapshot& s)
{
  // Each field is its own relaxed atomic, so a Load running during a Store may get some fields
  // from the old snapshot and some from the new one.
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
  // The RMS values carry no data flag, and UpdateReadouts shows them whatever they hold.
  s.mRMSIntegratedDb = mRMSMeter.GetIntegrated();
  s.mRMSShortTermMaxDb = mRMSMeter.GetShortTermMax();
  s.mDialogLufs = mDialogMeter.GetDialogLoudness();
  s.mDialogHasData = mDialogMeter.mGate.HasData();
  // The true-peak read-out uses the holds of the limiter's left and right output meters, which are
  // read even while the limiter is off.
  s.mTruePeakHoldL = mTruePeakLimiter.mMeters[kLimiterMeterOutL].mHold;
  s.mTruePeakHoldR = mTruePeakLimiter.mMeters[kLimiterMeterOutR].mHold;
  mReadings.Store(s);
}

namespace
{
namespace ig = iplug::igraphics;

// Index of the first unit overlay of each mode (the absolute one; the relative one follows).
constexpr std::array<int, kNumMeasureModes> kUnitOverlayIdx = {5, 5, 7, 7, 9};

// The editor's context while it is built: it exists, the layout has run and it holds controls.
ig::IGraphics* BuiltEditor(const Vantrel3& plugin)
{
  ig::IGraphics* ui = plugin.GetUI();
  // Null when there is no UI, mGUIBuilt is not set yet, or the editor has no controls, so callers
  // can return early.
  return ui && plugin.mGUIBuilt.load() && ui->NControls() > 0 ? ui : nullptr;
}

void ShowControl(ig::IGraphics& ui, int idx, bool show)
{
  // An index with no control is skipped.
  if (ig::IControl* control = ui.GetControl(idx))
    control->Hide(!show);
}

// Colour, redraw mark, then text, on the read-out at idx.
void ShowReadout(ig::IGraphics& ui, int idx, const ReadoutView& view)
{
  auto* readout = dynamic_cast<ig::ITextControl*>(ui.GetControl(idx));
  // An index that is missing or names a control that is not a text control changes nothing.
  if (!readout)
    return;
  // The control's IText is copied, recoloured and set back, so the font, size and alignment stay
  // as they were.
  ig::IText text = readout->GetText();
  text.mColor = view.mColor;
  readout->SetText(text);
  readout->SetDirty(true);
  readout->SetStr(view.mText.c_str());
}
} // namespace

void Vantrel3::UpdateModeOverlays()
{
  ig::IGraphics* ui = BuiltEditor(*this);
  if (!ui)
    return;
  const bool tooltips = mTooltips.load() > 0;
  if (ui->TooltipsEnabled() != tooltips)
    ui->EnableTooltips(tooltips);
  // Every overlay is hidden first, so at most one caption and one unit overlay show afterwards.
  for (const int32_t idx : mOverlayCtrlIdx)
    ShowControl(*ui, idx, false);
  const int mode = mMeasureMode.load();
  // With a mode outside the range, every overlay stays hidden.
  if (mode < 0 || mode >= kNumMeasureModes)
    return;
  ShowControl(*ui, mOverlayCtrlIdx[mode], true);  // the caption overlays come in mode order
  // Worked example: mode 2 with absolute display off gives unit = 7 + 1 = 8, which shows
  // mOverlayCtrlIdx[8].
  const int unit = kUnitOverlayIdx[mode] + (mShowAbsolute.load() != 0 ? 0 : 1);
  ShowControl(*ui, mOverlayCtrlIdx[unit], true);
}

void Vantrel3::UpdateReadouts()
{
  ig::IGraphics* ui = BuiltEditor(*this);
  if (!ui)
    return;
  const int mode = mMeasureMode.load();
  if (mode < 0 || mode >= kNumMeasureModes)
    return;
  const MeterSnapshot s = mReadings.Load();
  // The floor stays kSilenceDb and noData stays false for the short-term maximum and RMS modes
  // unless the case sets them.
  double measured = kSilenceDb;
  double floorDb = kSilenceDb;
  bool noData = false;
  switch (mode)
  {
    case kMeasureEBUIL:
      // Only the EBU integrated value is rounded to a tenth here; the other modes pass their
      // values unrounded.
      measured = RoundToTenth(s.mEBUIntegratedLufs);
      // The gated modes, EBU IL and Dialog, use kAbsoluteGateLufs as their floor.
      floorDb = kAbsoluteGateLufs;
      noData = !s.mEBUHasData;
      break;
    case kMeasureEBUSLMax:
      measured = s.mEBUShortTermMaxLufs;
      noData = !s.mEBUShortTermHasBlock;
      break;
    case kMeasureRMSIL:
      measured = s.mRMSIntegratedDb;
      break;
    case kMeasureRMSSLMax:
      measured = s.mRMSShortTermMaxDb;
      break;
    case kMeasureDialog:
      measured = s.mDialogLufs;
      floorDb = kAbsoluteGateLufs;
      noData = !s.mDialogHasData;
      break;
    default:
      return;
  }
  // The loudness read-out also gets the target level and the absolute/relative choice.
  ShowReadout(*ui, mSourceLoudnessCtrlIdx,
              LoudnessReadout(measured, floorDb, noData, mTargetLevel.load(), mShowAbsolute.load() != 0));
  // The true-peak read-out gets both channel holds and the ceiling.
  ShowReadout(*ui, mSourceTruePeakCtrlIdx, TruePeakReadout(s.mTruePeakHoldL, s.mTruePeakHoldR, mCeiling.load()));
}
VANTREL_NAMESPACE_END
