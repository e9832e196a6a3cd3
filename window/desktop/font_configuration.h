// Fontconfig's start, apart from Qt, so that the game can run it on a thread
// of its own before the toolkit asks for its first font.
#pragma once

#include <string>
#include <string_view>

namespace zirvo {

// Loads the desktop's font configuration and fonts and makes them
// fontconfig's current ones: the same configuration FcInit loads, without
// FcInit's extra pass over the rule templates that are not enabled.
void LoadFontConfiguration();

// The family that fontconfig's rules put first for a request of this one:
// the name by which the toolkit looks a family up among the installed ones.
// Empty where fontconfig gives none.
std::string FamilyAfterSubstitution(std::string_view family);

}  // namespace zirvo
