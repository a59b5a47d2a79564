#pragma once
// The files embedded into the modules at build time: the editor's PNG bitmaps (drawn at twice
// their size in points) and its two font files, looked up by file name.
#include <cstddef>
#include <span>
#include <string_view>

namespace vantrel::resources
{
struct Resource
{
  const char* mName = "";
  const unsigned char* mData = nullptr;
  size_t mSize = 0;
};

// The resource with this file name, or null.
const Resource* Find(std::string_view name);
// Every embedded resource.
std::span<const Resource> All();
} // namespace vantrel::resources
