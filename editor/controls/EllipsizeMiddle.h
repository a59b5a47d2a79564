#pragma once
#include <string>

namespace vantrel
{
// Shortens text to exactly n bytes by keeping its start and end around " ... " when n >= 7 and
// the text is at least n bytes long (a text of exactly n bytes is shortened too); otherwise
// returns the text unchanged. Counts bytes: a multi-byte UTF-8 character may be cut.
std::string EllipsizeMiddle(const std::string& text, int n);
} // namespace vantrel
