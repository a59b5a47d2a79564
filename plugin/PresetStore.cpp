/*
 * Builds the plug-in's preset records: the factory list from kFactoryRows, the Init preset, user
 * presets read from preset files, and a copy into the host's first preset slot. Each maker starts
 * from one kParamUnset entry per parameter, then fills entries from variadic (index, value) pairs
 * or from a file. BuildPresetRecord then gives every entry still unset its parameter's default and
 * writes the values as one state chunk through statechunk::Append. MakeFactoryPresets builds
 * mInitPreset before copying it into slot 0, and the factory list follows the table's order.
 */
#include "plugin/PresetStore.h"

#include <cstdarg>
#include <vector>

#include "platform/os/TextCodec.h"
#include "plugin/PresetDocument.h"
#include "plugin/StateChunk.h"
#include "plugin/Vantrel3.h"

VANTREL_NAMESPACE_BEGIN
namespace
{
// One factory preset after "Init"; MakeFactoryPresets turns its mode, target level and ceiling
// into three (index, value) pairs.
struct FactoryRow
{
  const char* mName = "";
  int mMode = kMeasureEBUIL;
  double mTargetLevel = 0.0;  // LUFS (dB in the RMS modes)
  double mCeiling = 0.0;      // dBTP
};

// The factory presets after "Init", in menu order.
constexpr FactoryRow kFactoryRows[] = {
  {"EBU IL -23 LUFS -1TP", kMeasureEBUIL, -23.0, -1.0},
  {"EBU IL -20LUFS -1TP", kMeasureEBUIL, -20.0, -1.0},
  {"EBU IL -18LUFS -1TP", kMeasureEBUIL, -18.0, -1.0},
  {"EBU IL -16LUFS -1TP", kMeasureEBUIL, -16.0, -1.0},
  {"EBU IL -14LUFS -1TP", kMeasureEBUIL, -14.0, -1.0},
  {"EBU IL -12LUFS -1TP", kMeasureEBUIL, -12.0, -1.0},
  {"EBU IL -10LUFS -1TP", kMeasureEBUIL, -10.0, -1.0},
  {"EBU SL Max -23LUFS -1TP", kMeasureEBUSLMax, -23.0, -1.0},
  {"EBU SL Max -20LUFS -1TP", kMeasureEBUSLMax, -20.0, -1.0},
  {"EBU SL Max -14LUFS -1TP", kMeasureEBUSLMax, -14.0, -1.0},
  {"EBU SL Max -12LUFS -1TP", kMeasureEBUSLMax, -12.0, -1.0},
  {"EBU R128 IL", kMeasureEBUIL, -23.0, -1.0},
  {"BS1770-4 IL", kMeasureEBUIL, -24.0, -2.0},
  {"ATSC A/85 IL", kMeasureEBUIL, -24.0, -2.0},
  {"TRB-32 IL", kMeasureEBUIL, -24.0, -2.0},
  {"RMS IL -20dBFS -0.1TP", kMeasureRMSIL, -20.0, -0.1},
  {"RMS IL -14dBFS -0.1TP", kMeasureRMSIL, -14.0, -0.1},
  {"RMS IL -12dBFS -0.1TP", kMeasureRMSIL, -12.0, -0.1},
  {"RMS IL -10dBFS -0.1TP", kMeasureRMSIL, -10.0, -0.1},
  {"Amazon Alexa", kMeasureEBUIL, -14.0, -2.0},
  {"Podcast", kMeasureEBUIL, -15.0, -1.0},
  {"YouTube", kMeasureEBUIL, -14.0, -1.0},
  {"iTunes", kMeasureEBUIL, -16.0, -1.0},
  {"Spotify", kMeasureEBUIL, -14.0, -1.0},
  {"Spotify Loud", kMeasureEBUIL, -11.0, -2.0},
  {"Spotify Quiet", kMeasureEBUIL, -23.0, -1.0},
  {"Tidal", kMeasureEBUIL, -14.0, -1.0},
  {"Replay Gain", kMeasureEBUIL, -14.0, -1.0},
  {"Pandora", kMeasureEBUIL, -16.0, -1.0},
  {"Netflix 2017", kMeasureEBUIL, -21.0, -2.0},
  {"ACX Audiobook", kMeasureEBUIL, -18.0, -3.0},
  {"AES Streaming", kMeasureEBUIL, -16.0, -1.0},
  {"Dialog", kMeasureDialog, -24.0, -2.0},
  {"Netflix 2019", kMeasureDialog, -27.0, -2.0},
};
// Must equal the number of pairs MakeFactoryPresets passes per row, because ReadPairs reads
// exactly this many pairs from the argument list.
constexpr int kPairsPerFactoryRow = 3;
constexpr const char* kInitPresetName = "Init";

// The caller passes NParams(), so every parameter index has an entry that stays marked until a
// pair, a file or its default fills it.
std::vector<double> UnsetValues(int count) { return std::vector<double>(static_cast<size_t>(count), kParamUnset); }

// Reads `count` (index, value) pairs: int values for enum, int and bool parameters,
// double values for double parameters. Pairs naming no parameter are skipped.
void ReadPairs(const Vantrel3& plugin, std::vector<double>& values, int count, va_list args)
{
  for (int i = 0; i < count; ++i)
  {
    const int idx = va_arg(args, int);
    const iplug::IParam* param = plugin.GetParam(idx);
    // Without a parameter the value's type is unknown and the list cannot be read on.
    if (!param)
      return;
    // The parameter's type decides how the value is read, so callers pass an int for every
    // non-double parameter and a double for a double one; MakeFactoryPresets, for example, passes
    // row.mMode as an int and row.mTargetLevel as a double.
    const double value = param->Type() == iplug::IParam::kTypeDouble ? va_arg(args, double) : va_arg(args, int);
    // A later pair for the same index overwrites an earlier one.
    values[static_cast<size_t>(idx)] = value;
  }
}

// Entries still unset take their parameter's default; then the record's chunk becomes
// exactly one state chunk of these values under the record's name.
void BuildPresetRecord(const Vantrel3& plugin, iplug::IPreset& record, std::vector<double>& values)
{
  // Only marked entries are replaced, so values from pairs or a file are kept.
  for (int i = 0; i < plugin.NParams(); ++i)
    if (values[static_cast<size_t>(i)] == kParamUnset)
      values[static_cast<size_t>(i)] = plugin.GetParam(i)->GetDefault();
  // Append writes at the chunk's end, so clearing first leaves exactly one framed document in the
  // record.
  record.mChunk.Clear();
  statechunk::Append(record.mChunk, [&](iplug::IByteChunk& chunk) {
    // The lambda's result becomes Append's result, which is not used here.
    return IXMLParameters::SerializePresetParams2XMLString(plugin, values.data(), chunk, record.mName);
  });
}
} // namespace

void Vantrel3::MakeFactoryPresets()
{
  // No pairs: every parameter of the Init preset takes its default.
  MakeInitPreset(mPresets.mInitPreset, kInitPresetName, 0);
  // Init is also factory preset 0, so the table's rows start at factory index 1.
  MakeFactoryPreset(kInitPresetName, 0);
  // Needs the mInitPreset built above; slot 0 then starts with Init's chunk.
  CopyPresetToFirstSlot(mPresets.mInitPreset);
  for (const FactoryRow& row : kFactoryRows)
    MakeFactoryPreset(row.mName, kPairsPerFactoryRow, kMeasureMode, row.mMode, kTargetLevel, row.mTargetLevel,
                      kCeiling, row.mCeiling);
}

void Vantrel3::MakeFactoryPreset(const char* name, int count, ...)
{
  // The record is moved into mFactoryPresets, which owns it from then on.
  auto record = std::make_unique<iplug::IPreset>();
  record->mInitialized = true;
  // A null name is stored as an empty name.
  record->SetName(presetdoc::CutPresetName(name ? name : "").c_str());
  std::vector<double> values = UnsetValues(NParams());
  // ReadPairs takes the va_list by value; va_start and va_end here bracket the only read of the
  // arguments.
  va_list args;
  va_start(args, count);
  ReadPairs(*this, values, count, args);
  va_end(args);
  BuildPresetRecord(*this, *record, values);
  mPresets.mFactoryPresets.push_back(std::move(record));
}

// Works like MakeFactoryPreset, but fills the caller's record instead of appending a new one.
void Vantrel3::MakeInitPreset(iplug::IPreset& record, const char* name, int count, ...)
{
  record.mInitialized = true;
  record.SetName(presetdoc::CutPresetName(name ? name : "").c_str());
  std::vector<double> values = UnsetValues(NParams());
  va_list args;
  va_start(args, count);
  ReadPairs(*this, values, count, args);
  va_end(args);
  BuildPresetRecord(*this, record, values);
}

// The record is built even when reading fails: every value the file did not give takes its
// default. The file's ANSI name is converted to UTF-8 before it is stored, and the return value
// tells whether the file was read.
bool Vantrel3::ImportUserPreset(iplug::IPreset& record, const char* path, bool partial)
{
  record.mInitialized = true;
  std::vector<double> values = UnsetValues(NParams());
  std::string ansiName;
  const bool read = LoadPresetXML2ParamArray(*this, path, values.data(), &ansiName, partial);
  record.SetName(presetdoc::CutPresetName(os::AnsiToUtf8(ansiName)).c_str());
  BuildPresetRecord(*this, record, values);
  return read;
}

void Vantrel3::CopyPresetToFirstSlot(const iplug::IPreset& record)
{
  iplug::IPreset* slot = GetPreset(0);
  // Without a slot 0 nothing is copied.
  if (!slot)
    return;
  // The old chunk is cleared so the slot holds only the copied chunk.
  slot->mChunk.Clear();
  slot->mChunk.PutChunk(&record.mChunk);
  slot->mInitialized = true;
  slot->SetName(presetdoc::CutPresetName(record.mName).c_str());
}
VANTREL_NAMESPACE_END
