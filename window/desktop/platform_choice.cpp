#include "platform_choice.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <vector>

#include "kwin_zoom.h"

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

// An option as Qt compares it: "--platform" reads as "-platform"; anything
// that does not start with a dash is no option.
std::string_view QtOptionName(std::string_view argument) {
    if (argument.empty() || argument[0] != '-') return {};
    if (argument.size() > 1 && argument[1] == '-') argument.remove_prefix(1);
    return argument;
}

template <std::size_t N>
bool Holds(const std::array<std::string_view, N>& names, std::string_view name) {
    return !name.empty() && std::find(names.begin(), names.end(), name) != names.end();
}

bool AtLeast(QtVersion qt, int major, int minor) {
    return qt.major > major || (qt.major == major && qt.minor >= minor);
}

// The entries of a list separated by sep, empty ones left out.
std::vector<std::string_view> Entries(const char* list, char sep) {
    std::vector<std::string_view> entries;
    std::string_view rest(list == nullptr ? "" : list);
    while (!rest.empty()) {
        const auto end = rest.find(sep);
        if (end != 0) entries.push_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return entries;
}

// Whether the input methods asked for are "none" alone. Qt reads them, from
// 6.8 on, from the list in QT_IM_MODULES (separated by ';') where it names
// any, else from QT_IM_MODULE.
bool NoInputMethodAskedFor(const EnvironmentLookup& lookup, QtVersion qt) {
    if (AtLeast(qt, 6, 8)) {
        const std::vector<std::string_view> asked = Entries(lookup("QT_IM_MODULES"), ';');
        if (!asked.empty()) return asked.size() == 1 && asked.front() == "none";
    }
    return Is(lookup, "QT_IM_MODULE", "none");
}

bool OnWaylandOf(const EnvironmentLookup& lookup, std::string_view desktop) {
    return Is(lookup, "XDG_SESSION_TYPE", "wayland") &&
           ListHolds(lookup("XDG_CURRENT_DESKTOP"), desktop);
}

}  // namespace

QtVersion ParseQtVersion(const char* version) {
    if (version == nullptr) return {};
    const std::string_view text(version);
    QtVersion parsed;
    const auto major = std::from_chars(text.data(), text.data() + text.size(), parsed.major);
    if (major.ec != std::errc() || major.ptr == text.data() + text.size() || *major.ptr != '.') {
        return {};
    }
    const auto minor = std::from_chars(major.ptr + 1, text.data() + text.size(), parsed.minor);
    if (minor.ec != std::errc() || minor.ptr == major.ptr + 1) return {};
    return parsed;
}

PlatformChoice ChoosePlatform(const EnvironmentLookup& lookup) {
    const bool kdeOnWayland = OnWaylandOf(lookup, "KDE");
    return ChoosePlatform(lookup, RunningQtVersion(), kdeOnWayland && KWinZoomFollowsFocus(lookup));
}

PlatformChoice ChoosePlatform(const EnvironmentLookup& lookup, QtVersion qt,
                              bool kwinZoomFollowsFocus) {
    PlatformChoice choice;
    const bool throughXwayland = (OnWaylandOf(lookup, "GNOME") && !AtLeast(qt, 6, 8)) ||
                                 (OnWaylandOf(lookup, "KDE") && kwinZoomFollowsFocus);
    if (NonEmpty(lookup, "QT_QPA_PLATFORM")) {
        choice.first = FirstOf(lookup("QT_QPA_PLATFORM"));
    } else if (throughXwayland && NonEmpty(lookup, "DISPLAY")) {
        choice.requested = "xcb;wayland";
        choice.first = "xcb";
    } else if (IsSet(lookup, "WAYLAND_DISPLAY") || Is(lookup, "XDG_SESSION_TYPE", "wayland")) {
        // Qt puts Wayland first where a Wayland session or display is
        // named, then X11 where DISPLAY is set, then its default, X11.
        choice.first = "wayland";
    } else {
        choice.first = "xcb";
    }
    choice.fromQtFolder =
        !NonEmpty(lookup, "QT_PLUGIN_PATH") && !NonEmpty(lookup, "QT_QPA_PLATFORM_PLUGIN_PATH");
    // Qt's X11 plugin composes keys itself where no other input method is
    // asked for, and falls back to it where the ones asked for cannot be had;
    // only "none" alone turns it off. (Where another input method is had,
    // the early load was for nothing.)
    choice.composeInput = !NoInputMethodAskedFor(lookup, qt);
    return choice;
}

PlayerQtOptions ReadPlayerQtOptions(int argc, const char* const argv[],
                                    const PlatformChoice& choice, const EnvironmentLookup& lookup) {
    PlayerQtOptions player;
    player.instanceName = NonEmpty(lookup, "RESOURCE_NAME");
    // QGuiApplication reads its platform options first, from the whole
    // command line, and takes out the options and their values; X11's
    // -geometry, -title and -icon are among them only while the platform
    // named so far is X11's.
    static constexpr std::array<std::string_view, 6> kPlatformOptions{
        "-platformpluginpath", "-platform",     "-platformtheme",
        "-qwindowgeometry",    "-qwindowtitle", "-qwindowicon"};
    static constexpr std::array<std::string_view, 3> kX11WindowOptions{"-geometry", "-title",
                                                                       "-icon"};
    std::string platformSoFar = choice.first;
    std::vector<std::string_view> rest;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        const std::string_view option = QtOptionName(argv[i]);
        const bool x11Option = platformSoFar.starts_with("xcb") && Holds(kX11WindowOptions, option);
        if (!Holds(kPlatformOptions, option) && !x11Option) {
            rest.push_back(argv[i]);
            continue;
        }
        if (++i >= argc) break;
        if (option == "-platform") {
            player.platform = argv[i];
            platformSoFar = player.platform;
        }
        if (option == "-platformpluginpath") player.pluginPath = true;
    }
    // Then Qt's X11 plugin reads its own from what is left: -display and
    // -visual, and -name, each where a value follows.
    for (std::size_t i = 0; i + 1 < rest.size(); ++i) {
        const std::string_view option = QtOptionName(rest[i]);
        if (option == "-name") player.instanceName = true;
        if (option == "-name" || option == "-display" || option == "-visual") ++i;
    }
    return player;
}

PlatformChoice FollowPlayer(PlatformChoice choice, const PlayerQtOptions& player) {
    if (!player.platform.empty()) {
        choice.requested.clear();
        choice.first = FirstOf(player.platform);
    }
    if (player.pluginPath) choice.fromQtFolder = false;
    return choice;
}

QtCommandLine::QtCommandLine(int argc, char* argv[], const PlatformChoice& choice,
                             const PlayerQtOptions& player) {
    arguments_.push_back(noName_.data());
    if (!choice.requested.empty()) {
        platform_ = choice.requested;
        arguments_.push_back(platformOption_.data());
        arguments_.push_back(platform_.data());
    }
    if (choice.first == "xcb" && !player.instanceName) {
        arguments_.push_back(nameOption_.data());
        arguments_.push_back(instanceName_.data());
    }
    for (int i = 1; i < argc; ++i) arguments_.push_back(argv[i]);
    count_ = static_cast<int>(arguments_.size());
    arguments_.push_back(nullptr);
}

}  // namespace zirvo
