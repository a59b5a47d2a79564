#pragma once
// libsndfile keeps the reason an open failed in one buffer for the whole process, read with
// sf_strerror(nullptr), which an open on any other thread may overwrite before it is read. Every
// function that opens files through libsndfile holds this lock from its first open to its last
// reading of that text, so runs on several threads of one process (the tests) each report their
// own reason. Only the outermost function takes it: PipeInput::Open and PipeOutput::Open run
// under their caller's.
#include <mutex>

namespace vantrel::offline
{
[[nodiscard]] inline std::unique_lock<std::mutex> LockSndfileOpens()
{
  static std::mutex sOpens;
  return std::unique_lock<std::mutex>(sOpens);
}
} // namespace vantrel::offline
