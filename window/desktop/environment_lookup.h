// How the game reads its environment: through getenv, or a stand-in for it
// that tests give.
#pragma once

#include <functional>

namespace zirvo {

// The value of a variable, null where unset.
using EnvironmentLookup = std::function<const char*(const char* name)>;

}  // namespace zirvo
