/*
 * Prints through stdio, which StartupMessages does not hold back.
 */
#include "startup_messages.h"

#include <cstdio>

namespace zirvo {

// Text prints only up to its first null character.
void Report(const std::string& what) { std::fprintf(stderr, "zirvo: %s\n", what.c_str()); }

}  // namespace zirvo
