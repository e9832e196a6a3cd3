#include "failed_start.h"

#include <cstddef>
#include <string_view>

namespace zirvo {
namespace {

// The quoted plugin name after prefix in a message of Qt's, such as
// 'Could not find the Qt platform plugin "wayland" in ""'; empty where the
// message is not one of those.
std::string PluginNamedAfter(std::string_view message, std::string_view prefix) {
    const auto at = message.find(prefix);
    if (at == std::string_view::npos) return {};
    std::string_view rest = message.substr(at + prefix.size());
    const auto end = rest.find('"');
    return std::string(rest.substr(0, end));
}

// Qt's X11 plugin says "could not connect to display", its Wayland plugin
// "Failed to create wl_display".
bool SaysNoDisplay(std::string_view message) {
    return message.find("could not connect to display") != std::string_view::npos ||
           message.find("Failed to create wl_display") != std::string_view::npos;
}

std::string_view FirstLine(std::string_view text) {
    while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.remove_prefix(1);
    return text.substr(0, text.find('\n'));
}

// The plugins Qt lists after "Available platform plugins are: ", without
// the closing full stop.
std::string AvailablePlugins(std::string_view fatal) {
    constexpr std::string_view kList = "Available platform plugins are:";
    const auto at = fatal.find(kList);
    if (at == std::string_view::npos) return {};
    std::string_view list = FirstLine(fatal.substr(at + kList.size()));
    while (!list.empty() && (list.back() == '.' || list.back() == ' ')) list.remove_suffix(1);
    return std::string(list);
}

}  // namespace

std::vector<std::string> FailedStartReport(const std::vector<std::string>& messages,
                                           const std::string& fatal) {
    std::vector<std::string> reasons;
    bool missing = false;
    bool everyOneWithoutDisplay = true;
    // What a plugin said before Qt gave it up.
    bool noDisplay = false;
    std::string firstWord;
    for (const std::string& message : messages) {
        const std::string notFound =
            PluginNamedAfter(message, "Could not find the Qt platform plugin \"");
        const std::string notLoaded =
            PluginNamedAfter(message, "Could not load the Qt platform plugin \"");
        if (!notFound.empty()) {
            reasons.push_back("Qt has no platform plugin \"" + notFound + "\"");
            missing = true;
            everyOneWithoutDisplay = false;
        } else if (!notLoaded.empty()) {
            if (noDisplay) {
                reasons.push_back("the platform plugin \"" + notLoaded + "\" reached no display");
            } else {
                std::string reason = "the platform plugin \"" + notLoaded + "\" could not start";
                if (!firstWord.empty()) reason += " (" + firstWord + ")";
                reasons.push_back(reason);
                everyOneWithoutDisplay = false;
            }
        } else if (SaysNoDisplay(message)) {
            noDisplay = true;
            continue;
        } else {
            if (firstWord.empty()) firstWord = FirstLine(message);
            continue;
        }
        noDisplay = false;
        firstWord.clear();
    }
    if (reasons.empty()) return {"cannot open a window: " + std::string(FirstLine(fatal))};
    if (everyOneWithoutDisplay) {
        return {
            "cannot open a window: no display could be reached (is DISPLAY or "
            "WAYLAND_DISPLAY set?)"};
    }
    std::string first = "cannot open a window: ";
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        if (i > 0) first += "; ";
        first += reasons[i];
    }
    std::vector<std::string> lines{first};
    const std::string available = AvailablePlugins(fatal);
    if (missing && !available.empty()) lines.push_back("Qt's platform plugins here: " + available);
    return lines;
}

}  // namespace zirvo
