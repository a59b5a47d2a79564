#pragma once
// File-system services of the plug-in on Linux: the per-user data folder, folder
// creation, type checks, sorted listings, bounded reads of regular files and a file
// replace that never leaves a half-written target behind. Paths are UTF-8 (native).
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::os
{
inline constexpr char kPathSeparator = '/';

// The per-user data folder: $XDG_DATA_HOME when it is set to an absolute path, else
// $HOME/.local/share when HOME is an absolute path, else empty (no usable base).
// Nothing is created here.
std::string UserDataBase();

// Makes sure the per-user data folder exists, as the system's own folder always does: below
// an existing $HOME the missing ".local" and ".local/share" are created (private to the user);
// $XDG_DATA_HOME and $HOME themselves, and anything above them, are never created. Returns
// true when UserDataBase() names an existing folder afterwards.
bool CreateUserDataBase();

// How plug-ins created in this process use the per-user data folder. In a DAW both stay on:
// the plug-in creates its folders and applies the user's default settings when it is built.
// A stand-in host whose command line must give the same result on every machine turns both
// off before it creates a plug-in. Safe to call from any thread; read when a plug-in is built.
struct UserDataPolicy
{
  bool mCreateFolders = true;
  bool mApplyUserDefaults = true;
};
// Sets the policy and returns the previous one.
UserDataPolicy SetUserDataPolicy(const UserDataPolicy& policy);
UserDataPolicy GetUserDataPolicy();

// True when the file system has an entry of that name (of any type; links followed).
bool PathExists(const std::string& path);
bool IsRegularFile(const std::string& path);
bool IsDirectory(const std::string& path);

// Creates one folder when no entry of that name exists (the parent must exist).
// Returns true when a folder of that name exists afterwards.
bool CreateDirectoryIfMissing(const std::string& path);

// Creates a folder and every missing parent. Returns true when the folder exists afterwards.
bool CreateDirectories(const std::string& path);

// The names in a folder ("." and ".." left out), sorted by byte order. Empty when the
// folder cannot be read.
std::vector<std::string> ListDirectory(const std::string& path);

// Opens a regular file for reading in binary mode. Returns null when the path is not a
// regular file (folders, devices, pipes), cannot be opened, or is larger than maxBytes.
// The type and size are checked on the opened descriptor, so the answer cannot change
// between check and open. On refusal errno says why: the failing call's own code, EISDIR for
// a folder, ENODEV for another entry that is not a regular file, EFBIG for a file above maxBytes.
std::FILE* OpenRegularFileForReading(const std::string& path, std::size_t maxBytes);

// Replaces the file at `path` with `bytes`: writes a temporary file in the same folder,
// flushes it to disk, closes it and only then renames it over the target. On any
// failure the temporary file is removed, the target is left as it was and the result
// is false. A target that exists and is not a regular file is never replaced.
// A replaced file keeps its permission bits. On failure errno says why: the first failing
// call's code (ENOENT for a missing folder, EACCES, ENOSPC, ...), EISDIR for a folder and
// ENODEV for another entry that is not a regular file.
bool ReplaceFile(const std::string& path, std::string_view bytes);

// Joins a folder and a name with the path separator.
std::string JoinPath(const std::string& folder, std::string_view name);
} // namespace vantrel::os
