#include "platform_choice.h"

#include <string_view>

namespace zirvo {
namespace {

bool IsSet(const EnvironmentLookup& lookup, const char* name) { return lookup(name) != nullptr; }

bool NonEmpty(const EnvironmentLookup& lookup, const char* name) {
    const char* value = lookup(name);
    return value != nullptr && *value != '\0';
}

bool Is(const EnvironmentLookup& lookup, const char* name, std::string_view expected) {
    const char* value = lookup(name);
    return value != nullptr && value == expected;
}

// Whether a colon-separated list, such as XDG_CURRENT_DESKTOP, holds entry.
bool ListHolds(const char* list, std::string_view entry) {
    if (list == nullptr) return false;
    std::string_view rest(list);
    while (true) {
        const auto colon = rest.find(':');
        if (rest.substr(0, colon) == entry) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

// A platform list's first plugin: "wayland;xcb" and "xcb:option" name it
// before the separator.
std::string FirstOf(std::string_view platforms) {
    return std::string(platforms.substr(0, platforms.find_first_of(";:")));
}

}  // namespace

PlatformChoice ChoosePlatform(const EnvironmentLookup& lookup) {
    PlatformChoice choice;
    const bool gnomeOnWayland = Is(lookup, "XDG_SESSION_TYPE", "wayland") &&
                                ListHolds(lookup("XDG_CURRENT_DESKTOP"), "GNOME");
    if (NonEmpty(lookup, "QT_QPA_PLATFORM")) {
        choice.first = FirstOf(lookup("QT_QPA_PLATFORM"));
    } else if (gnomeOnWayland && NonEmpty(lookup, "DISPLAY")) {
        choice.requested = "xcb;wayland";
        choice.first = "xcb";
    } else if (IsSet(lookup, "WAYLAND_DISPLAY") || Is(lookup, "XDG_SESSION_TYPE", "wayland")) {
        // Qt 6.4 puts Wayland first where a Wayland session or display is
        // named, then X11 where DISPLAY is set, then its default, X11.
        choice.first = "wayland";
    } else {
        choice.first = "xcb";
    }
    choice.fromQtFolder =
        !NonEmpty(lookup, "QT_PLUGIN_PATH") && !NonEmpty(lookup, "QT_QPA_PLATFORM_PLUGIN_PATH");
    // Qt 6.4's X11 plugin composes keys itself where no other input method
    // is asked for, and falls back to it where the one asked for cannot be
    // had; only "none" turns it off. (Where another input method is had, the
    // early load was for nothing.)
    choice.composeInput = !Is(lookup, "QT_IM_MODULE", "none");
    return choice;
}

QtCommandLine::QtCommandLine(int argc, char* argv[], const PlatformChoice& choice) {
    arguments_.push_back(noName_.data());
    for (int i = 1; i < argc; ++i) arguments_.push_back(argv[i]);
    if (!choice.requested.empty()) {
        platform_ = choice.requested;
        arguments_.push_back(platformOption_.data());
        arguments_.push_back(platform_.data());
    }
    if (choice.first == "xcb") {
        arguments_.push_back(nameOption_.data());
        arguments_.push_back(instanceName_.data());
    }
    count_ = static_cast<int>(arguments_.size());
    arguments_.push_back(nullptr);
}

}  // namespace zirvo
