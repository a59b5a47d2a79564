/*
 * Runs a linked list of processing items in order over multichannel blocks, through a set of
 * scratch buffers. The calls go Init (which creates a list that owns its items), then Append for
 * each item, then Prepare (which sizes the scratch and passes the settings to every item), then
 * Process for each block; Clear or the destructor releases everything. A cursor on the list makes
 * walks by increasing index, as in Prepare and Process, cost one step per item.
 */
#include "dsp/kit/DspChain.h"

#include "dsp/kit/ChannelBuffers.h"

#include <new>

namespace vantrel::kit
{
void DeleteDspChainItem(DspChainItem* item) { delete item; }

bool DspItemList::Append(DspChainItem* item)
{
  if (!item)
    return false;
  Node* node = new (std::nothrow) Node;
  if (!node)
    return false;
  node->mItem = item;
  node->mPrev = mTail;
  if (mTail)
    mTail->mNext = node;
  else
    mHead = node;
  mTail = node;
  ++mCount;
  // Moving the cursor to the new tail keeps mCursorIndex paired with mCursor, and it gives the
  // cursor its first node on the first append, when the index was kNoCursor.
  mCursor = node;
  mCursorIndex = mCount - 1;
  return true;
}

DspChainItem* DspItemList::GetItem(int32_t index)
{
  if (mCursorIndex == kNoCursor || !mCursor)
    return nullptr;
  // Widened so that index - cursor cannot overflow for any pair of 32-bit values.
  int64_t steps = static_cast<int64_t>(index) - mCursorIndex;
  // The walk stops at either end, so out-of-range indices clamp. With five items and the cursor on
  // 4, GetItem(0) takes four steps back and GetItem(9) takes none.
  for (; steps > 0 && mCursor->mNext; --steps)
  {
    mCursor = mCursor->mNext;
    ++mCursorIndex;
  }
  for (; steps < 0 && mCursor->mPrev; ++steps)
  {
    mCursor = mCursor->mPrev;
    --mCursorIndex;
  }
  return mCursor->mItem;
}

void DspItemList::Clear()
{
  Node* node = mHead;
  while (node)
  {
    Node* next = node->mNext;
    switch (mDeleteMode)
    {
      case kDeleteModeRelease:
        // Every item has a destructor (see the static_assert in the header): releasing its
        // memory without running it would leak what the item owns, so it is destroyed.
        delete node->mItem;
        break;
      case kDeleteModeDeleter:
        if (mDeleter)
          mDeleter(node->mItem);
        break;
      default:
        break;
    }
    delete node;
    node = next;
  }
  mHead = mTail = mCursor = nullptr;
  mCursorIndex = kNoCursor;
  mCount = 0;
}

bool DspChain::Init()
{
  Clear();
  mItems = new (std::nothrow) DspItemList;
  if (!mItems)
    return false;
  mItems->mDeleteMode = kDeleteModeDeleter;
  mItems->mDeleter = &DeleteDspChainItem;
  return true;
}

void DspChain::Clear()
{
  if (mItems)
  {
    mItems->Clear();
    delete mItems;
    mItems = nullptr;
  }
  FreeChannelBuffers(mScratch, mChannels);
  mScratch = nullptr;
  mPrepared = false;
  mChannels = 0;
  mBlockSize = 0;
  mSampleRate = 0.0;
}

bool DspChain::Append(DspChainItem* item) { return mItems && mItems->Append(item); }

int32_t DspChain::Count() const { return mItems ? mItems->mCount : 0; }

DspChainItem* DspChain::GetItem(int32_t index) { return mItems ? mItems->GetItem(index) : nullptr; }

bool DspChain::Prepare(int32_t channels, int32_t blockSize, double sampleRateHz)
{
  if (!mItems || channels < 0 || blockSize < 0)
    return false;

  // mChannels is always the channel count of the current scratch (0 when there is none), so the
  // old set is freed with the count it was made with.
  FreeChannelBuffers(mScratch, mChannels);
  mScratch = nullptr;
  mPrepared = false;
  mScratch = AllocChannelBuffers(static_cast<uint64_t>(blockSize), channels);
  if (!mScratch)
  {
    mChannels = 0;
    return false;
  }

  mChannels = channels;
  mSampleRate = sampleRateHz;
  mBlockSize = blockSize;
  for (int32_t i = 0; i < mItems->mCount; ++i)
  {
    DspChainItem* item = mItems->GetItem(i);
    item->SetNumChannels(channels);
    item->SetBlockSize(blockSize);
    item->SetSampleRate(sampleRateHz);
  }
  mPrepared = true;
  return true;
}

bool DspChain::Process(double** input, double** output, int32_t frames)
{
  if (!mPrepared || !mItems || !input || !output || frames < 0 || frames > mBlockSize)
    return false;

  const int32_t count = mItems->mCount;
  if (count == 0)
  {
    CopyChannelBuffers(input, output, frames, mChannels, 0);
    return true;
  }

  CopyChannelBuffers(input, mScratch, frames, mChannels, 0);
  for (int32_t i = 0; i < count; ++i)
  {
    DspChainItem* item = mItems->GetItem(i);
    if (item->IsEnabled() != 1)
      continue;
    // Items read the scratch and write the output, so no item reads and writes the same buffer.
    // Copying the output back makes it the next enabled item's input. The copies use mChannels, so
    // input and output need at least that many channels.
    item->Process(mScratch, output, frames);
    CopyChannelBuffers(output, mScratch, frames, mChannels, 0);
  }
  return true;
}
} // namespace vantrel::kit
