#pragma once
// The files a command line names must not overlap where one is written: the input, a loaded
// state or preset, and each output (-o, --save-state, --save-preset) are told apart before
// anything is read or written.
#include <optional>

#include "host/offline/CommandLine.h"
#include "host/offline/Failure.h"

namespace vantrel::offline
{
// A usage failure when an output names the same file as the input, a loaded file or another
// output, or when two outputs both go to the standard output. Two names are the same file when
// both exist and have the same device and inode (symbolic and hard links, any spelling of the
// path), or, while the file does not exist yet, when they lead to the same path. The input "-"
// is the standard input: it is the same file as an output only when the standard input is a
// file and the output names it; the standard output counts in the same way for "-" outputs.
// Files that are only read may be named twice, except a pipe, FIFO or socket, or the standard
// input when it is not a file: two readers of one (the input "-" and --load-preset /dev/stdin,
// say) are refused, as what one reads the other would never see.
std::optional<Failure> CheckFileRoles(const Options& o);
} // namespace vantrel::offline
