#include "resources/Resources.h"

namespace vantrel::resources
{
namespace detail
{
// The table the build generates: one entry per embedded file.
extern const Resource kTable[];
extern const size_t kTableSize;
} // namespace detail

const Resource* Find(std::string_view name)
{
  for (const Resource& r : All())
    if (name == r.mName)
      return &r;
  return nullptr;
}

std::span<const Resource> All()
{
  return {detail::kTable, detail::kTableSize};
}
} // namespace vantrel::resources
