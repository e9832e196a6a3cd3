#include "platform_choice.h"

#include <charconv>
#include <string_view>
#include <vector>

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
    return ChoosePlatform(lookup, RunningQtVersion());
}

PlatformChoice ChoosePlatform(const EnvironmentLookup& lookup, QtVersion qt) {
    PlatformChoice choice;
    const bool gnomeOnWayland = Is(lookup, "XDG_SESSION_TYPE", "wayland") &&
                                ListHolds(lookup("XDG_CURRENT_DESKTOP"), "GNOME");
    if (NonEmpty(lookup, "QT_QPA_PLATFORM")) {
        choice.first = FirstOf(lookup("QT_QPA_PLATFORM"));
    } else if (gnomeOnWayland && NonEmpty(lookup, "DISPLAY") && !AtLeast(qt, 6, 8)) {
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
