#pragma once
// A processor chain: runs a list of processing items one after another over blocks of
// double-precision multichannel audio. Items are objects of any class that implements
// DspChainItem; the kit itself holds no item class.
#include <cstdint>
#include <type_traits>

namespace vantrel::kit
{
// The interface of the items a chain runs.
class DspChainItem
{
public:
  virtual ~DspChainItem() = default;
  // Reads `frames` values of each input channel and writes the output channels.
  virtual void Process(double** input, double** output, int32_t frames) = 0;
  virtual void SetNumChannels(int32_t channels) = 0;
  virtual void SetBlockSize(int32_t blockSize) = 0;
  virtual void SetSampleRate(double sampleRateHz) = 0;
  // 1 means enabled; any other value makes the chain skip the item.
  virtual uint8_t IsEnabled() const = 0;
};

// Destroys and frees an item through its virtual destructor; null is ignored.
void DeleteDspChainItem(DspChainItem* item);

// What clearing the list does with the items.
enum EDeleteMode : int32_t
{
  kDeleteModeNone = 0,     // the items are left alone (any mode other than 1 and 2 acts so)
  kDeleteModeRelease = 1,  // release the items' memory (see DspItemList::Clear)
  kDeleteModeDeleter = 2,  // call mDeleter with each item
};

// The chain's item list, doubly linked, with a cursor that remembers the last node reached so
// that a pass over all items in order costs one step per item.
struct DspItemList
{
  struct Node
  {
    DspChainItem* mItem = nullptr;
    Node* mNext = nullptr;
    Node* mPrev = nullptr;
  };

  static constexpr int32_t kNoCursor = -1;  // cursor index of an empty list

  // Appends the item at the end (allocates one node); the cursor moves to it.
  // Returns false, changing nothing, for a null item or when the node cannot be allocated.
  bool Append(DspChainItem* item);

  // Moves the cursor towards `index` and returns the item it lands on: an index beyond the end
  // gives the last item, a negative one the first; null when the list is empty.
  DspChainItem* GetItem(int32_t index);

  // Disposes of every item by the delete mode and frees every node; the list is empty after.
  void Clear();

  Node* mHead = nullptr;
  Node* mTail = nullptr;
  Node* mCursor = nullptr;
  int32_t mCursorIndex = kNoCursor;
  int32_t mCount = 0;
  int32_t mDeleteMode = kDeleteModeNone;
  void (*mDeleter)(DspChainItem*) = nullptr;
};

// Release without a destructor call would be wrong for every item: the interface has a
// destructor, so the release mode destroys the items through it.
static_assert(!std::is_trivially_destructible_v<DspChainItem>);

struct DspChain
{
  DspChain() = default;
  DspChain(const DspChain&) = delete;
  DspChain& operator=(const DspChain&) = delete;
  ~DspChain() { Clear(); }

  // Creates an empty item list that owns its items (delete mode 2, deleter DeleteDspChainItem)
  // and resets the settings: the chain must be prepared before it processes. A list the chain
  // still holds is cleared first. Returns false when the list cannot be allocated.
  bool Init();

  // Disposes of the items by the list's delete mode, frees the list and the scratch buffers.
  // The chain must be initialised again before further use.
  void Clear();

  // Appends an item (not null) at the end; the chain owns it from now on unless the
  // delete mode says otherwise. Returns false when the chain has no list or the item is null.
  bool Append(DspChainItem* item);

  int32_t Count() const;

  // The item at that index by the cursor walk (see DspItemList::GetItem); null when empty.
  DspChainItem* GetItem(int32_t index);

  // Stores the settings, sizes the scratch buffers for `blockSize` frames of `channels`
  // channels and passes the settings to every item (channels, block size, sample rate, in
  // that order per item). Returns false, leaving the chain unprepared and the items untold,
  // for negative sizes, a chain without a list or scratch that cannot be allocated.
  bool Prepare(int32_t channels, int32_t blockSize, double sampleRateHz);

  // Runs the enabled items in list order: the first reads a copy of the input, each later one
  // a copy of what the previous one wrote; the output holds the last enabled item's result.
  // Without items the output is a copy of the input; with none enabled it is not written.
  // Allocates nothing. Refuses (returns false, touching nothing) before Prepare, for null
  // sets, and for a frame count that is negative or larger than the prepared block size.
  bool Process(double** input, double** output, int32_t frames);

  int32_t mChannels = 0;
  int32_t mBlockSize = 0;
  double mSampleRate = 0.0;  // Hz
  DspItemList* mItems = nullptr;
  double** mScratch = nullptr;  // mChannels channels of mBlockSize frames, sized by Prepare
  bool mPrepared = false;
};
} // namespace vantrel::kit
