/*
 * Tests DspChain, which owns a list of items created by Init. Append adds heap items and leaves
 * the cursor on the new one. Prepare hands channels, block size and rate to each item in turn and
 * stores them. Process gives each enabled item, in append order, a chain-owned copy of the
 * previous result and ends in the caller's output. Calls must come in the order Init, Append,
 * Prepare, Process, and a Clear or a second Init requires Prepare again. Clear and destruction
 * dispose of items according to the list's delete mode.
 */
#include "dsp/kit/ChannelBuffers.h"
#include "dsp/kit/DspChain.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace vantrel::kit;

namespace
{
constexpr int32_t kChannels = 2;
constexpr int32_t kBlockSize = 8;
constexpr double kSampleRateHz = 48000.0;
// No item in these tests writes this value, so an output still holding it was never written.
constexpr double kUntouched = -777.0;  // what the output holds before a call

// Records every call into a shared log and writes output = input x gain + offset.
struct LoggingItem : DspChainItem
{
  // The enabled value is a uint8_t, so values other than 0 and 1 can be tried. The destroyed
  // counter is optional.
  LoggingItem(std::vector<std::string>* log, std::string name, uint8_t enabled = 1, double gain = 1.0,
              double offset = 0.0, int* destroyed = nullptr)
    : mLog(log), mName(std::move(name)), mEnabled(enabled), mGain(gain), mOffset(offset), mDestroyed(destroyed)
  {
  }
  // The destructor counts into a variable shared by the test, so it can tell how many items the
  // chain destroyed through the virtual destructor.
  ~LoggingItem() override
  {
    if (mDestroyed)
      ++*mDestroyed;
  }
  // The input set and its channel 0 pointer are recorded so tests can check that items never see
  // the caller's buffers. The loop uses mChannels from SetNumChannels, so the item writes nothing
  // before it has been prepared.
  void Process(double** input, double** output, int32_t frames) override
  {
    mLog->push_back(mName + ".Process");
    mInputs.push_back(input);
    mInputChannel0.push_back(input[0]);
    for (int32_t c = 0; c < mChannels; ++c)
      for (int32_t f = 0; f < frames; ++f)
        output[c][f] = input[c][f] * mGain + mOffset;
  }
  // Each setter logs one entry, and the tests compare those entries against the expected call
  // order.
  void SetNumChannels(int32_t channels) override
  {
    mChannels = channels;
    mLog->push_back(mName + ".Channels " + std::to_string(channels));
  }
  void SetBlockSize(int32_t blockSize) override { mLog->push_back(mName + ".Block " + std::to_string(blockSize)); }
  // The rate is logged as an int, so 48000.0 reads as "48000".
  void SetSampleRate(double rate) override
  {
    mLog->push_back(mName + ".Rate " + std::to_string(static_cast<int>(rate)));
  }
  // The raw value is returned. The chain tests show that only 1 counts as enabled.
  uint8_t IsEnabled() const override { return mEnabled; }

  std::vector<std::string>* mLog = nullptr;
  std::string mName;
  uint8_t mEnabled = 1;
  double mGain = 1.0;
  double mOffset = 0.0;
  int* mDestroyed = nullptr;
  int32_t mChannels = 0;
  // These records grow with each Process call, so the allocation test reserves room for them
  // beforehand.
  std::vector<double**> mInputs;
  std::vector<double*> mInputChannel0;
};

// Input and output sets of kChannels x kBlockSize; input values are 1, 2, 3, ... per channel
// (channel c starts at 100 c + 1), the output starts as kUntouched.
struct Buffers
{
  // Channel c, frame f holds 100 c + f + 1, so channel 1 frame 2 is 103. Distinct values make a
  // misplaced frame or channel visible.
  Buffers()
  {
    for (int32_t c = 0; c < kChannels; ++c)
    {
      for (int32_t f = 0; f < kBlockSize; ++f)
      {
        mIn[c][f] = 100.0 * c + f + 1.0;
        mOut[c][f] = kUntouched;
      }
      mInPtrs[c] = mIn[c].data();
      mOutPtrs[c] = mOut[c].data();
    }
  }
  std::array<std::array<double, kBlockSize>, kChannels> mIn{};
  std::array<std::array<double, kBlockSize>, kChannels> mOut{};
  // These pointer arrays are what the chain receives as its double** sets.
  std::array<double*, kChannels> mInPtrs{};
  std::array<double*, kChannels> mOutPtrs{};
};

struct ItemSpec
{
  uint8_t enabled = 1;
  double gain = 1.0;
  double offset = 0.0;
};
} // namespace

TEST(DspChain, RunsEnabledItemsInOrderEachOnThePreviousResult)
{
  struct Case
  {
    const char* name;
    std::vector<ItemSpec> items;
    bool outputWritten;
    // For "+1 then x2" the output is (x + 1) x 2 = 2x + 2. For "disabled in the middle" it is 3x -
    // 1, since the x5 item is skipped.
    double gain, offset;  // expected output = input x gain + offset, worked by hand
  };
  const Case kCases[] = {
    {"no items: a copy of the input", {}, true, 1.0, 0.0},
    {"one item", {{1, 2.0, 0.0}}, true, 2.0, 0.0},
    {"x2 then +1", {{1, 2.0, 0.0}, {1, 1.0, 1.0}}, true, 2.0, 1.0},
    {"+1 then x2", {{1, 1.0, 1.0}, {1, 2.0, 0.0}}, true, 2.0, 2.0},
    {"a disabled item is skipped", {{0, 2.0, 0.0}, {1, 1.0, 1.0}}, true, 1.0, 1.0},
    {"disabled in the middle", {{1, 3.0, 0.0}, {0, 5.0, 0.0}, {1, 1.0, -1.0}}, true, 3.0, -1.0},
    {"IsEnabled 2 is not enabled", {{2, 2.0, 0.0}, {1, 1.0, 1.0}}, true, 1.0, 1.0},
    {"none enabled: output not written", {{0, 2.0, 0.0}, {2, 1.0, 1.0}}, false, 0.0, 0.0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    DspChain chain;
    // Init must come before Append, because Append adds to the list that Init creates.
    ASSERT_TRUE(chain.Init());
    for (size_t i = 0; i < c.items.size(); ++i)
      ASSERT_TRUE(chain.Append(new LoggingItem(&log, "item" + std::to_string(i), c.items[i].enabled,
                                               c.items[i].gain, c.items[i].offset)));
    ASSERT_TRUE(chain.Prepare(kChannels, kBlockSize, kSampleRateHz));
    Buffers b;
    // Process returns true in every case. An empty chain copies the input, but items that are all
    // disabled leave the output untouched.
    ASSERT_TRUE(chain.Process(b.mInPtrs.data(), b.mOutPtrs.data(), kBlockSize));
    for (int32_t ch = 0; ch < kChannels; ++ch)
      for (int32_t f = 0; f < kBlockSize; ++f)
      {
        const double expected = c.outputWritten ? b.mIn[ch][f] * c.gain + c.offset : kUntouched;
        ASSERT_DOUBLE_EQ(b.mOut[ch][f], expected) << "channel " << ch << ", frame " << f;
        ASSERT_EQ(b.mIn[ch][f], 100.0 * ch + f + 1.0) << "the input is never written";
      }
  }
}

TEST(DspChain, ItemsReadACopyNeverTheCallersBuffers)
{
  std::vector<std::string> log;
  DspChain chain;
  ASSERT_TRUE(chain.Init());
  auto* a = new LoggingItem(&log, "A", 1, 2.0);
  auto* b = new LoggingItem(&log, "B", 1, 1.0, 1.0);
  ASSERT_TRUE(chain.Append(a));
  ASSERT_TRUE(chain.Append(b));
  ASSERT_TRUE(chain.Prepare(kChannels, kBlockSize, kSampleRateHz));
  Buffers buf;
  ASSERT_TRUE(chain.Process(buf.mInPtrs.data(), buf.mOutPtrs.data(), kBlockSize));
  for (LoggingItem* item : {a, b})
  {
    SCOPED_TRACE(item->mName);
    ASSERT_EQ(item->mInputs.size(), 1u);
    // Each item's input set and channel pointer differ from both caller sets, so items never read
    // or alias the caller's memory.
    EXPECT_NE(item->mInputs[0], buf.mInPtrs.data());
    EXPECT_NE(item->mInputs[0], buf.mOutPtrs.data());
    EXPECT_NE(item->mInputChannel0[0], buf.mIn[0].data());
    EXPECT_NE(item->mInputChannel0[0], buf.mOut[0].data());
  }
  // Prepare gives one item all three settings before moving to the next item, and processing
  // follows append order.
  EXPECT_EQ(log, (std::vector<std::string>{"A.Channels 2", "A.Block 8", "A.Rate 48000", "B.Channels 2",
                                           "B.Block 8", "B.Rate 48000", "A.Process", "B.Process"}));
}

TEST(DspChain, PrepareTellsEveryItemChannelsBlockSizeAndRateInThatOrder)
{
  // With zero items, Prepare still succeeds and stores the settings.
  for (int n : {0, 1, 3})
  {
    SCOPED_TRACE(testing::Message() << n << " items");
    std::vector<std::string> log;
    DspChain chain;
    ASSERT_TRUE(chain.Init());
    std::vector<std::string> expected;
    for (int i = 0; i < n; ++i)
    {
      const std::string name = "item" + std::to_string(i);
      ASSERT_TRUE(chain.Append(new LoggingItem(&log, name)));
      expected.insert(expected.end(), {name + ".Channels 1", name + ".Block 64", name + ".Rate 44100"});
    }
    ASSERT_TRUE(chain.Prepare(1, 64, 44100.0));
    EXPECT_EQ(log, expected);
    EXPECT_EQ(chain.mChannels, 1);
    EXPECT_EQ(chain.mBlockSize, 64);
    EXPECT_EQ(chain.mSampleRate, 44100.0);
  }
}

TEST(DspChain, GetItemWalksTheCursorAndStopsAtTheEnds)
{
  std::vector<std::string> log;
  DspChain chain;
  ASSERT_TRUE(chain.Init());
  // On an empty chain GetItem returns null and the cursor stays at -1.
  EXPECT_EQ(chain.GetItem(0), nullptr) << "empty chain";
  EXPECT_EQ(chain.mItems->mCursorIndex, -1);

  LoggingItem* items[3] = {new LoggingItem(&log, "0"), new LoggingItem(&log, "1"), new LoggingItem(&log, "2")};
  for (LoggingItem* item : items)
    ASSERT_TRUE(chain.Append(item));
  EXPECT_EQ(chain.Count(), 3);
  EXPECT_EQ(chain.mItems->mCursorIndex, 2) << "Append leaves the cursor on the new item";

  struct Case { int32_t index; int expectedItem; int32_t cursorAfter; };
  // Each lookup walks from the current cursor and stops at the first or last item. From cursor 2,
  // index 5 gives item 2, and index -1 then gives item 0.
  const Case kCases[] = {
    {5, 2, 2},            // beyond the end: the last item
    {-1, 0, 0},           // negative: the first
    {1, 1, 1},
    {1, 1, 1},            // no move
    {2, 2, 2},
    {0, 0, 0},
    {INT32_MAX, 2, 2},    // far walks stop at the ends without overflowing
    {INT32_MIN, 0, 0},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "index " << c.index);
    EXPECT_EQ(chain.GetItem(c.index), items[c.expectedItem]);
    EXPECT_EQ(chain.mItems->mCursorIndex, c.cursorAfter);
  }
}

TEST(DspChain, RefusesToProcessWhenNotReadyOrOversized)
{
  std::vector<std::string> log;
  struct Case
  {
    const char* name;
    bool prepare;
    bool clearAfter;
    int32_t frames;
    bool nullInput, nullOutput;
  };
  // In each case Process must return false and leave the output untouched.
  const Case kCases[] = {
    {"before Prepare", false, false, kBlockSize, false, false},
    {"after Clear", true, true, kBlockSize, false, false},
    {"more frames than the prepared block", true, false, kBlockSize + 1, false, false},
    {"negative frames", true, false, -1, false, false},
    {"null input set", true, false, kBlockSize, true, false},
    {"null output set", true, false, kBlockSize, false, true},
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(c.name);
    DspChain chain;
    ASSERT_TRUE(chain.Init());
    auto* item = new LoggingItem(&log, "A", 1, 2.0);
    ASSERT_TRUE(chain.Append(item));
    if (c.prepare)
    {
      ASSERT_TRUE(chain.Prepare(kChannels, kBlockSize, kSampleRateHz));
    }
    if (c.clearAfter)
      chain.Clear();
    Buffers b;
    EXPECT_FALSE(chain.Process(c.nullInput ? nullptr : b.mInPtrs.data(), c.nullOutput ? nullptr : b.mOutPtrs.data(),
                               c.frames));
    // Clear in the default delete mode destroys the item, so its records must not be read after
    // Clear.
    if (!c.clearAfter)
    {
      EXPECT_TRUE(item->mInputs.empty()) << "the item never ran";
    }
    for (int32_t ch = 0; ch < kChannels; ++ch)
      for (int32_t f = 0; f < kBlockSize; ++f)
        ASSERT_EQ(b.mOut[ch][f], kUntouched);
  }
}

TEST(DspChain, PrepareRefusesNegativeSizesAndReInitResetsEverything)
{
  std::vector<std::string> log;
  DspChain chain;
  // Without Init there is no list, so Prepare fails.
  EXPECT_FALSE(chain.Prepare(kChannels, kBlockSize, kSampleRateHz)) << "no list before Init";
  ASSERT_TRUE(chain.Init());
  ASSERT_TRUE(chain.Append(new LoggingItem(&log, "A")));
  EXPECT_FALSE(chain.Prepare(-1, kBlockSize, kSampleRateHz));
  EXPECT_FALSE(chain.Prepare(kChannels, -1, kSampleRateHz));
  // A refused Prepare calls no setter on any item, and the log shows that.
  EXPECT_TRUE(log.empty()) << "a refused Prepare tells the items nothing";

  ASSERT_TRUE(chain.Prepare(kChannels, kBlockSize, kSampleRateHz));
  ASSERT_TRUE(chain.Init());  // a second Init on a used chain starts afresh
  EXPECT_EQ(chain.Count(), 0);
  EXPECT_EQ(chain.mChannels, 0);
  EXPECT_EQ(chain.mBlockSize, 0);
  EXPECT_EQ(chain.mSampleRate, 0.0);
  EXPECT_EQ(chain.mItems->mCursorIndex, -1);
  // A fresh list disposes of items through DeleteDspChainItem.
  EXPECT_EQ(chain.mItems->mDeleteMode, kDeleteModeDeleter);
  EXPECT_EQ(chain.mItems->mDeleter, &DeleteDspChainItem);
  Buffers b;
  EXPECT_FALSE(chain.Process(b.mInPtrs.data(), b.mOutPtrs.data(), kBlockSize)) << "must be prepared again";
}

TEST(DspChain, ProcessAllocatesNothing)
{
  std::vector<std::string> log;
  // Reserving the log and the items' records keeps their own push_backs from allocating, so any
  // allocation counted would come from the chain itself.
  log.reserve(64);
  DspChain chain;
  ASSERT_TRUE(chain.Init());
  auto* a = new LoggingItem(&log, "A", 1, 2.0);
  auto* b = new LoggingItem(&log, "B", 1, 1.0, 1.0);
  ASSERT_TRUE(chain.Append(a));
  ASSERT_TRUE(chain.Append(b));
  ASSERT_TRUE(chain.Prepare(kChannels, kBlockSize, kSampleRateHz));
  a->mInputs.reserve(4);
  a->mInputChannel0.reserve(4);
  b->mInputs.reserve(4);
  b->mInputChannel0.reserve(4);
  Buffers buf;
  // The count is read inside the scope while the counter is alive. The -1 shows if it was never
  // read.
  long allocations = -1;
  {
    vantrel::test::ScopedAllocationCount count;
    // The items' log strings are short enough to stay in place; the chain itself must add nothing.
    ASSERT_TRUE(chain.Process(buf.mInPtrs.data(), buf.mOutPtrs.data(), kBlockSize));
    allocations = count.Count();
  }
  EXPECT_EQ(allocations, 0);
}

TEST(DspChain, ClearDisposesOfItemsByDeleteMode)
{
  struct Case
  {
    int32_t mode;
    int destroyedByClear;
  };
  const Case kCases[] = {
    {kDeleteModeDeleter, 3},  // the chain's own mode: destroyed through the virtual destructor
    {kDeleteModeRelease, 3},  // released memory always runs the destructor too
    {kDeleteModeNone, 0},     // left alone: the caller still owns them
    {7, 0},                   // any other mode leaves them alone as well
  };
  for (const Case& c : kCases)
  {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode);
    std::vector<std::string> log;
    int destroyed = 0;
    std::vector<LoggingItem*> items;
    {
      DspChain chain;
      ASSERT_TRUE(chain.Init());
      // The delete mode is set on the list before any item is added.
      chain.mItems->mDeleteMode = c.mode;
      for (int i = 0; i < 3; ++i)
      {
        items.push_back(new LoggingItem(&log, "item", 1, 1.0, 0.0, &destroyed));
        ASSERT_TRUE(chain.Append(items.back()));
      }
      chain.Clear();
      // Clear also releases the list itself, leaving mItems null and the count at 0.
      EXPECT_EQ(chain.mItems, nullptr);
      EXPECT_EQ(chain.Count(), 0);
      EXPECT_EQ(destroyed, c.destroyedByClear);
    }
    EXPECT_EQ(destroyed, c.destroyedByClear) << "destroying a cleared chain disposes of nothing more";
    // The test still owns any items Clear did not destroy, so it deletes them here.
    if (c.destroyedByClear == 0)
      for (LoggingItem* item : items)
        delete item;
  }
}

TEST(DspChain, DestroyingAnUnclearedChainDestroysItsItems)
{
  std::vector<std::string> log;
  int destroyed = 0;
  {
    DspChain chain;
    ASSERT_TRUE(chain.Init());
    ASSERT_TRUE(chain.Append(new LoggingItem(&log, "A", 1, 1.0, 0.0, &destroyed)));
    ASSERT_TRUE(chain.Append(new LoggingItem(&log, "B", 1, 1.0, 0.0, &destroyed)));
    ASSERT_TRUE(chain.Prepare(kChannels, kBlockSize, kSampleRateHz));
    // A null item is refused and the count stays 2. The chain's destructor then destroys both real
    // items.
    EXPECT_FALSE(chain.Append(nullptr)) << "null items are refused";
    EXPECT_EQ(chain.Count(), 2);
  }
  EXPECT_EQ(destroyed, 2);
}
