// What the player is told when Qt cannot start its platform: the lines Qt
// wrote while it tried, read for the plugins it tried and why each failed.
#pragma once

#include <string>
#include <vector>

namespace zirvo {

// One or two lines, without "zirvo: " and without line ends: why no window
// could be opened, from the messages Qt wrote while it started (oldest
// first) and the fatal message it ended with. Where no display could be
// reached through any plugin tried, the player is asked about DISPLAY and
// WAYLAND_DISPLAY; where a plugin asked for is not there, the second line
// names the ones there are.
std::vector<std::string> FailedStartReport(const std::vector<std::string>& messages,
                                           const std::string& fatal);

}  // namespace zirvo
