#include "editor/controls/EllipsizeMiddle.h"

namespace vantrel
{
namespace
{
constexpr int kMinEllipsizeLength = 7;  // shorter targets leave no room for text around the mark
constexpr const char* kEllipsisMark = " ... ";
constexpr int kEllipsisMarkLength = 5;
constexpr int kMarkBeforeHalf = 2;  // the mark starts this many bytes before the half
} // namespace

std::string EllipsizeMiddle(const std::string& text, int n)
{
  const int length = static_cast<int>(text.size());
  if (n < kMinEllipsizeLength || text.empty() || length < n)
    return text;
  const int half = n / 2;
  // The first half bytes joined with the last n - half, then the mark laid over the join.
  std::string result = text.substr(0, static_cast<size_t>(half)) + text.substr(static_cast<size_t>(length - (n - half)));
  result.replace(static_cast<size_t>(half - kMarkBeforeHalf), kEllipsisMarkLength, kEllipsisMark);
  return result;
}
} // namespace vantrel
