#pragma once
#include <atomic>
#include <string>
#include <vector>

namespace iplug
{
// One plug-in parameter: a plain value in [min, max] with a linear normalised form.
// The value is stored atomically, so any thread may read or set it; the declaration
// (name, range, texts) is written once before hosts can reach the object.
class IParam
{
public:
  enum EParamType
  {
    kTypeNone,
    kTypeDouble,
    kTypeInt,
    kTypeEnum,
  };

  enum EFlags
  {
    kFlagsNone = 0,
    kFlagCannotAutomate = 1 << 0,  // the host is told it cannot automate the parameter
    kFlagStepped = 1 << 1,         // values are rounded to the nearest multiple of the step
    kFlagMomentary = 1 << 2,       // a push button: 1 while pressed, each press one command
  };

  IParam() = default;
  IParam(const IParam&) = delete;
  IParam& operator=(const IParam&) = delete;

  // ---- Declaration (before hosts can reach the object) ----
  // A continuous parameter; with kFlagStepped its values are rounded to the step.
  void InitDouble(const char* name, double defaultVal, double minVal, double maxVal, double step,
                  const char* label = "", int flags = kFlagsNone, const char* group = "");
  // An enumeration of nEnums values 0 .. nEnums-1 (always stepped); texts follow with SetDisplayText.
  void InitEnum(const char* name, int defaultVal, int nEnums, const char* label = "",
                int flags = kFlagsNone, const char* group = "");
  // The same with every display text given at once, value by value from 0.
  void InitEnum(const char* name, int defaultVal, const std::vector<const char*>& texts,
                const char* label = "", int flags = kFlagsNone, const char* group = "");
  // A stepped integer parameter with step 1.
  void InitInt(const char* name, int defaultVal, int minVal, int maxVal, const char* label = "",
               int flags = kFlagsNone, const char* group = "");
  // The text shown for one value (enumerations; any stepped parameter may have them).
  void SetDisplayText(double value, const char* text);

  // ---- Value (any thread) ----
  // Plain-value set: rounds stepped values to the step, then clamps. NaN or infinity is ignored.
  void Set(double plainValue);
  // Normalised set: linear mapping from 0..1 (clamped), then as Set. NaN or infinity is ignored.
  void SetNormalized(double normalizedValue);
  void SetToDefault() { Set(mDefault); }
  double Value() const { return mValue.load(std::memory_order_relaxed); }
  int Int() const { return static_cast<int>(Value()); }
  bool Bool() const { return Value() >= 0.5; }
  double GetNormalized() const { return ToNormalized(Value()); }

  // Linear mapping of the range onto 0..1, both clamped; a NaN maps to the minimum.
  double ToNormalized(double plainValue) const;
  double FromNormalized(double normalizedValue) const;
  // The value a plain set would store (rounded and clamped); NaN gives the current value.
  double Constrain(double plainValue) const;

  // ---- Display ----
  // Text of the current value (or of plainValue, rounded and clamped first when stepped): a
  // display text when one matches, otherwise the number with the step's decimals (doubles) or
  // none (int and enum).
  std::string GetDisplay() const { return GetDisplay(Value()); }
  std::string GetDisplay(double plainValue) const;
  // Parses typed text: a display text (exact) or a number. Returns false when neither.
  bool ParseDisplay(const char* text, double& plainValueOut) const;
  // Decimals used for doubles: the step is multiplied by 10 until whole, at most 6 times.
  int GetDisplayPrecision() const { return mDisplayPrecision; }
  int NDisplayTexts() const { return static_cast<int>(mDisplayTexts.size()); }
  // The text for exactly this value, or null.
  const char* GetDisplayText(double value) const;
  // The i-th display text in declaration order, or null.
  const char* GetDisplayTextAtIdx(int idx, double* valueOut = nullptr) const;

  // ---- Declaration queries ----
  EParamType Type() const { return mType; }
  const char* GetName() const { return mName.c_str(); }
  const char* GetLabel() const { return mLabel.c_str(); }
  const char* GetGroup() const { return mGroup.c_str(); }
  double GetMin() const { return mMin; }
  double GetMax() const { return mMax; }
  double GetRange() const { return mMax - mMin; }
  double GetStep() const { return mStep; }
  double GetDefault(bool normalized = false) const { return normalized ? ToNormalized(mDefault) : mDefault; }
  int GetFlags() const { return mFlags; }
  bool GetCanAutomate() const { return !(mFlags & kFlagCannotAutomate); }
  bool GetStepped() const { return (mFlags & kFlagStepped) != 0; }
  bool GetMomentary() const { return (mFlags & kFlagMomentary) != 0; }
  // Number of distinct steps for stepped parameters (max - min) / step, else 0.
  int GetNumSteps() const;

private:
  struct DisplayText
  {
    double mValue = 0.0;
    std::string mText;
  };

  void Init(EParamType type, const char* name, double defaultVal, double minVal, double maxVal, double step,
            const char* label, int flags, const char* group);

  EParamType mType = kTypeNone;
  std::string mName;
  std::string mLabel;
  std::string mGroup;
  double mMin = 0.0;
  double mMax = 1.0;
  double mStep = 1.0;
  double mDefault = 0.0;
  int mFlags = kFlagsNone;
  int mDisplayPrecision = 0;
  std::vector<DisplayText> mDisplayTexts;
  std::atomic<double> mValue{0.0};
};
} // namespace iplug
