// The check context as text, for a check's child process that does not share
// the runner's memory (on Windows, where it is a new process of this program).
#pragma once

#include "runner/Check.h"

#include <string>

namespace mpvalidate {

// A JSON document holding every field of the context.
std::string contextToText(const CheckContext& context);

// The context back from contextToText's text; throws std::runtime_error when
// the text is not such a document.
CheckContext contextFromText(const std::string& text);

} // namespace mpvalidate
