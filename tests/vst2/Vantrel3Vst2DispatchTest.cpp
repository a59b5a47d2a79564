// The VST2 deliverable's four dispatcher changes, on a small plug-in of the test's own: the
// has-editor bit, Reaper's key filter, the "PreS"/"GRdB" gain-reduction query and its can-do.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/iplug/IPlugVST2.h"
#include "platform/iplug/vst2/Vst2Abi.h"
#include "plugin/wrappers/Vantrel3VST2.h"

namespace
{
constexpr int kReaper = 1;  // the host id of any name containing "reaper"
constexpr double kReductionDb = -3.5;
// Vendor-specific queries pass kPreS as the index and kGRdB as the value.
constexpr int32_t kPreS = vst2::FourCC('P', 'r', 'e', 'S');
constexpr intptr_t kGRdB = vst2::FourCC('G', 'R', 'd', 'B');

// The text Host returns when the product string is requested; it must be set before the plug-in is
// opened.
std::string gProduct;
// Counts key presses that reach the editor's handler; each Instance resets it.
int gKeysTaken = 0;

// Answers only the product-string request, copying at most kHostStringBytes - 1 bytes, and returns
// 0 for every opcode.
intptr_t Host(vst2::Effect*, int32_t opcode, int32_t, intptr_t, void* ptr, float)
{
  if (opcode == vst2::kHostGetProductString && ptr)
    std::strncpy(static_cast<char*>(ptr), gProduct.c_str(), vst2::kHostStringBytes - 1);
  return 0;
}

iplug::Config MakeConfig()
{
  iplug::Config c;
  c.nParams = 1;
  c.nPresets = 1;
  c.channelIOStr = "1-1 2-2";
  c.pluginName = "Test";
  c.plugHasUI = true;
  c.plugWidth = 10;
  c.plugHeight = 10;
  return c;
}

class ReducingPlug : public iplug::IPlugVST2
{
public:
  ReducingPlug()
    : IPlugVST2(MakeConfig())
  {
    GetParam(0)->InitDouble("Gain", 0.0, 0.0, 1.0, 0.01);
    // The match is case-sensitive, so "Other Host" gets host id 0.
    SetHostIdFunction([](const char* name) { return std::strstr(name, "REAPER") ? kReaper : 0; });
  }
  double GetGainReductionDb() const override { return kReductionDb; }
};

struct Instance
{
  explicit Instance(const char* product)
  {
    gProduct = product;
    gKeysTaken = 0;
    auto plug = std::make_unique<ReducingPlug>();
    // The raw pointer is taken before the move, because plug is empty afterwards.
    mPlug = plug.get();
    auto* wrapper = new vantrel::Vantrel3Vst2Wrapper(std::move(plug), MakeConfig(), &Host);
    // The handler always takes the key, so gKeysTaken shows whether the wrapper let it through.
    wrapper->SetKeyHandler([](iplug::IPlugVST2&, const iplug::Vst2KeyPress&, bool) {
      ++gKeysTaken;
      return true;
    });
    mEffect = wrapper->GetEffect();
    // Opening makes the wrapper ask Host for the product string, which sets the host id used by
    // the key filter.
    Dispatch(vst2::kEffOpen);
  }
  ~Instance() { Dispatch(vst2::kEffClose); }
  intptr_t Dispatch(int32_t op, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.f)
  {
    return mEffect->mDispatcher(mEffect, op, index, value, ptr, opt);
  }
  vst2::Effect* mEffect = nullptr;
  ReducingPlug* mPlug = nullptr;
};

TEST(Vantrel3Vst2Dispatch, ReaperGivesTheEditorOnlyTheSpaceKey)
{
  struct Case { const char* host; int32_t character; intptr_t vstKey; intptr_t answer; };
  const Case kCases[] = {
    {"REAPER", 'a', 0, 0},                   // a letter stays with Reaper
    {"REAPER", 0, vst2::kVKeyReturn, 0},
    {"REAPER", ' ', vst2::kVKeySpace, 1},    // the space key reaches the editor
    {"Other Host", 'a', 0, 1},               // every other host: all keys
    {"Other Host", 0, vst2::kVKeyReturn, 1},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << c.host << " key " << c.vstKey << " char " << c.character);
    Instance p(c.host);
    EXPECT_EQ(p.Dispatch(vst2::kEffEditKeyDown, c.character, c.vstKey), c.answer);
    EXPECT_EQ(p.Dispatch(vst2::kEffEditKeyUp, c.character, c.vstKey), c.answer);
    // A key that gets through is counted twice, once on key-down and once on key-up.
    EXPECT_EQ(gKeysTaken, c.answer ? 2 : 0);
  }
}

TEST(Vantrel3Vst2Dispatch, GainReductionQueryAnswersZeroWhileBypassed)
{
  Instance p("Other Host");
  struct Case { intptr_t bypass; float expected; };
  for (const Case& c : {Case{0, static_cast<float>(kReductionDb)}, Case{1, 0.f}})
  {
    SCOPED_TRACE(c.bypass ? "bypassed" : "active");
    p.Dispatch(vst2::kEffSetBypass, 0, c.bypass);
    float db = 99.f;
    EXPECT_EQ(p.Dispatch(vst2::kEffVendorSpecific, kPreS, kGRdB, &db), 1);
    EXPECT_EQ(db, c.expected);
    db = 99.f;
    // Any other value answers 0 and leaves the output untouched.
    EXPECT_EQ(p.Dispatch(vst2::kEffVendorSpecific, kPreS, kGRdB + 1, &db), 0);
    EXPECT_EQ(db, 99.f);
    // A null output pointer is refused.
    EXPECT_EQ(p.Dispatch(vst2::kEffVendorSpecific, kPreS, kGRdB, nullptr), 0);
  }
  // Other vendor-specific indices keep the wrapper's answers.
  char text[64] = {};
  EXPECT_EQ(p.Dispatch(vst2::kEffVendorSpecific, vst2::kEffGetParamDisplay, 0, text, 0.5f), 0xbeef);
  EXPECT_STREQ(text, "0.50");
}

TEST(Vantrel3Vst2Dispatch, CanDoAddsGainReductionInfo)
{
  Instance p("Other Host");
  struct Case { const char* text; intptr_t answer; };
  // A truncated name is refused, which shows the match is exact and not a prefix match.
  const Case kCases[] = {{"supportsGainReductionInfo", 1}, {"supportsGainReductionInf", 0},
                         {"bypass", 1}, {"receiveVstTimeInfo", 1}, {"somethingElse", 0}};
  for (const Case& c : kCases)
  {
    std::string text = c.text;
    EXPECT_EQ(p.Dispatch(vst2::kEffCanDo, 0, 0, text.data()), c.answer) << c.text;
  }
  EXPECT_EQ(p.Dispatch(vst2::kEffCanDo, 0, 0, nullptr), 0);
}

TEST(Vantrel3Vst2Dispatch, HasEditorBitFollowsTheHasUIFlagOnEveryCall)
{
  gProduct = "Other Host";
  auto plug = std::make_unique<ReducingPlug>();
  ReducingPlug* raw = plug.get();
  auto* wrapper = new vantrel::Vantrel3Vst2Wrapper(std::move(plug), MakeConfig(), &Host);
  vst2::Effect* e = wrapper->GetEffect();
  // Set from plugHasUI in the config.
  EXPECT_EQ(e->mFlags & vst2::kFlagHasEditor, vst2::kFlagHasEditor);  // configured value
  raw->SetHasUI(false);                                                 // e.g. "HasUI" 0
  EXPECT_EQ(e->mFlags & vst2::kFlagHasEditor, vst2::kFlagHasEditor);  // unchanged until a call
  vst2::Rect* rect = nullptr;
  // With the UI off, the rect query answers 0, and this call clears the editor bit.
  EXPECT_EQ(e->mDispatcher(e, vst2::kEffEditGetRect, 0, 0, &rect, 0.f), 0);
  EXPECT_EQ(e->mFlags & vst2::kFlagHasEditor, 0);
  raw->SetHasUI(true);
  // Any dispatcher call refreshes the bit, not only editor opcodes.
  EXPECT_EQ(e->mDispatcher(e, vst2::kEffGetVstVersion, 0, 0, nullptr, 0.f), 2400);
  EXPECT_EQ(e->mFlags & vst2::kFlagHasEditor, vst2::kFlagHasEditor);
  EXPECT_EQ(e->mDispatcher(e, vst2::kEffEditGetRect, 0, 0, &rect, 0.f), 1);
  // Close is sent directly because no Instance owns this wrapper.
  e->mDispatcher(e, vst2::kEffClose, 0, 0, nullptr, 0.f);
}
}  // namespace
