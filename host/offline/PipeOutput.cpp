/*
 * PipeOutput gives libsndfile a virtual I/O table whose static callbacks each get the PipeOutput
 * back as user data. Write sends bytes to the descriptor, and Seek only moves a logical position
 * inside what was already sent. PipeRelay makes its own pipe and starts a thread in Copy that
 * moves whatever arrives into mFd. The expected order is Start, then writes into WriteEnd, then
 * Finish; the destructor calls Finish as well.
 */
#include "host/offline/PipeOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fcntl.h>

#include <unistd.h>

namespace vantrel::offline
{
SNDFILE* PipeOutput::Open(SF_INFO& info)
{
  // Reset so that a second Open starts from an empty stream again.
  mWritten = 0;
  mPosition = 0;
  // The callbacks follow SF_VIRTUAL_IO's field order: length, seek, read, write, tell.
  SF_VIRTUAL_IO io{&Length, &Seek, &Read, &Write, &Tell};
  // this travels as user data, which each static callback casts back to its PipeOutput.
  return sf_open_virtual(&io, SFM_WRITE, &info, this);
}

sf_count_t PipeOutput::Length(void* self)
{
  // The length is the bytes actually sent, not the encoder's position, so a seek to SEEK_END lands
  // after the last byte sent.
  return static_cast<PipeOutput*>(self)->mWritten;
}

sf_count_t PipeOutput::Tell(void* self)
{
  return static_cast<PipeOutput*>(self)->mPosition;
}

sf_count_t PipeOutput::Read(void*, sf_count_t, void*)
{
  return 0;  // nothing written can be read back
}

sf_count_t PipeOutput::Seek(sf_count_t offset, int whence, void* self)
{
  PipeOutput& s = *static_cast<PipeOutput*>(self);
  // Example: with 1000 bytes written, Seek(-10, SEEK_END) gives 990 and Seek(4, SEEK_SET) gives 4.
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s.mPosition : s.mWritten;
  // Back into what was written, or to its end; never past the end, which would leave a gap.
  if (base + offset < 0 || base + offset > s.mWritten)
    return -1;
  s.mPosition = base + offset;
  return s.mPosition;
}

sf_count_t PipeOutput::Write(const void* ptr, sf_count_t count, void* self)
{
  PipeOutput& s = *static_cast<PipeOutput*>(self);
  const char* bytes = static_cast<const char*>(ptr);
  // Bytes meant for a place already in the stream cannot be put there: they are dropped.
  const sf_count_t behind = std::clamp<sf_count_t>(s.mWritten - s.mPosition, 0, count);
  s.mPosition += behind;
  sf_count_t done = behind;
  while (done < count)
  {
    // write may take fewer bytes than asked; the loop resumes at done.
    const ssize_t n = ::write(s.mFd, bytes + done, static_cast<size_t>(count - done));
    if (n < 0)
    {
      if (errno == EINTR)
        continue;
      break;  // errno says why; the short count tells libsndfile
    }
    done += n;
    s.mPosition += n;
    s.mWritten += n;
  }
  // This equals count on success and is shorter after a write error.
  return done;
}
PipeRelay::~PipeRelay()
{
  std::string ignored;
  // Finish skips steps already done, so it is harmless after an explicit Finish; its error is
  // discarded here.
  Finish(ignored);
}

bool PipeRelay::Start(std::string& error)
{
  int fds[2] = {-1, -1};
  // O_CLOEXEC keeps both ends out of programs started with exec.
  if (::pipe2(fds, O_CLOEXEC) != 0)
  {
    error = std::strerror(errno);
    return false;
  }
  mReadEnd = fds[0];
  mWriteEnd = fds[1];
  try
  {
    mThread = std::thread(&PipeRelay::Copy, this);
  }
  catch (const std::system_error& e)
  {
    error = e.what();
    ::close(mReadEnd);
    ::close(mWriteEnd);
    // Marked closed so that Finish and the destructor do not close them again.
    mReadEnd = mWriteEnd = -1;
    return false;
  }
  return true;
}

void PipeRelay::Copy()
{
  constexpr size_t kPieceBytes = 65536;
  // 64 KiB on the copying thread's own stack.
  char piece[kPieceBytes];
  for (;;)
  {
    const ssize_t got = ::read(mReadEnd, piece, sizeof piece);
    if (got < 0 && errno == EINTR)
      continue;
    // 0 means every writing end is closed and the pipe drained, which Finish brings about.
    if (got <= 0)
      break;
    // Once Failed() is true the writes are skipped: later pieces are still read, then dropped.
    for (ssize_t done = 0; done < got && !Failed();)
    {
      const ssize_t n = ::write(mFd, piece + done, static_cast<size_t>(got - done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        mError.store(n < 0 ? errno : EIO, std::memory_order_release);
      else
        done += n;
    }
  }
}

bool PipeRelay::Finish(std::string& error)
{
  // Closing the writing end lets Copy's read return 0 once everything has come through.
  if (mWriteEnd >= 0)
    ::close(mWriteEnd);
  mWriteEnd = -1;
  // Joined before the reading end is closed, because the thread still reads from it.
  if (mThread.joinable())
    mThread.join();
  if (mReadEnd >= 0)
    ::close(mReadEnd);
  mReadEnd = -1;
  if (Failed())
  {
    error = std::strerror(Error());
    return false;
  }
  return true;
}
} // namespace vantrel::offline
