// Fontconfig's start, apart from Qt, so that the game can run it on a thread
// of its own before the toolkit asks for its first font.
#pragma once

namespace zirvo {

// Loads the desktop's font configuration and fonts and makes them
// fontconfig's current ones: the same configuration FcInit loads, without
// FcInit's extra pass over the rule templates that are not enabled.
void LoadFontConfiguration();

}  // namespace zirvo
