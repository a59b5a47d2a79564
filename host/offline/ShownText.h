#pragma once
// File names and other user-given text in messages: quoted, with control characters escaped so
// that a name never moves the cursor, clears the screen or changes the terminal's state.
#include <string>

namespace vantrel::offline
{
// text with C0 and C1 control characters and DEL written as \n, \t, \r or \xNN, and so is each
// byte that is not part of well-formed UTF-8 (file names are bytes: "M\xe9lange.qxs").
std::string EscapeControls(const std::string& text);
// The escaped text between single quotes.
std::string QuotedPath(const std::string& path);
} // namespace vantrel::offline
