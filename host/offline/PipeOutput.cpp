#include "host/offline/PipeOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <unistd.h>

namespace vantrel::offline
{
SNDFILE* PipeOutput::Open(SF_INFO& info)
{
  mWritten = 0;
  mPosition = 0;
  SF_VIRTUAL_IO io{&Length, &Seek, &Read, &Write, &Tell};
  return sf_open_virtual(&io, SFM_WRITE, &info, this);
}

sf_count_t PipeOutput::Length(void* self)
{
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
  return done;
}
} // namespace vantrel::offline
