/*
 * Turns the environment into an ordered list of kwinrc paths, lays each file's text over one
 * KWinZoomSettings, and reduces the result to a yes or no. The order carries the meaning: the
 * files come lowest first, so a later one overwrites an earlier one unless the setting was locked
 * on the way. Read keeps the current group and the group and file locks to itself, so only the
 * settings' values and their own locks pass from one file to the next.
 */
#include "kwin_zoom.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace zirvo {
namespace {

// 1 MiB, checked before the buffer is made, so a huge file costs no memory.
constexpr std::uintmax_t kLongestConfiguration = 1 << 20;

// Dropping '\r' makes files with CRLF line ends read the same. The result is a view into the
// caller's text.
std::string_view Trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// Words of different length are unequal, as both ends are given to std::equal. The casts matter
// because std::tolower is undefined for negative chars.
bool SameLetters(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// KDE reads a flag as false where it is one of these words, in any case,
// and as true otherwise.
bool FlagValue(std::string_view value) {
    static constexpr std::array<std::string_view, 4> kNegatives{"false", "no", "off", "0"};
    return std::none_of(kNegatives.begin(), kNegatives.end(),
                        [value](std::string_view no) { return SameLetters(value, no); });
}

// Whether the options of a bracket ("$i", "$ie") lock what they follow.
bool Locks(std::string_view options) {
    // "$ie" locks, "$e" alone does not.
    return options.starts_with('$') && options.find('i') != std::string_view::npos;
}

// A group's heading, "[Name]" with its options after it ("[Name][$i]"), or
// "[$i]" alone, which locks the rest of the file. Nested groups ("[A][B]")
// are none of the game's.
struct Heading {
    std::string name;
    bool nested = false;
    bool locked = false;
};

// "[Plugins][$i]" gives the name Plugins, locked; "[$i]" gives an empty name, locked; "[A][B]"
// gives A, nested.
Heading ReadHeading(std::string_view line) {
    Heading heading;
    while (line.starts_with('[')) {
        const auto close = line.find(']');
        // Without this stop, close + 1 would wrap to 0, nothing would be removed, and the loop
        // would never end.
        if (close == std::string_view::npos) break;
        const std::string_view part = line.substr(1, close - 1);
        if (part.starts_with('$')) {
            heading.locked = heading.locked || Locks(part);
        } else if (heading.name.empty()) {
            heading.name = std::string(part);
        } else {
            heading.nested = true;
        }
        line.remove_prefix(close + 1);
    }
    return heading;
}

}  // namespace

void KWinZoomSettings::Read(std::string_view text) {
    std::string group;
    bool groupLocked = false;
    bool fileLocked = false;
    bool beforeAnyGroup = true;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = Trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.starts_with('#')) continue;
        if (line.starts_with('[')) {
            const Heading heading = ReadHeading(line);
            if (heading.name.empty()) {
                // A bare "[$i]" counts only ahead of the first named group; further down it
                // changes neither the group nor any lock.
                fileLocked = fileLocked || (beforeAnyGroup && heading.locked);
                continue;
            }
            beforeAnyGroup = false;
            // An empty group name matches none of the settings below, so a nested group's keys are
            // passed over.
            group = heading.nested ? std::string() : heading.name;
            groupLocked = heading.locked;
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = Trimmed(line.substr(0, equals));
        const std::string_view value = Trimmed(line.substr(equals + 1));
        bool keyLocked = false;
        bool localized = false;
        // "zoomEnabled[$i]" becomes the key zoomEnabled with a lock; "zoomEnabled[de]" is a
        // translated entry and is skipped.
        if (const auto open = key.find('['); open != std::string_view::npos) {
            for (std::string_view options = key.substr(open); options.starts_with('[');) {
                const auto close = options.find(']');
                if (close == std::string_view::npos) break;
                const std::string_view part = options.substr(1, close - 1);
                if (part.starts_with('$')) {
                    keyLocked = keyLocked || Locks(part);
                } else {
                    localized = true;
                }
                options.remove_prefix(close + 1);
            }
            key = Trimmed(key.substr(0, open));
        }
        // An empty value neither changes nor locks a setting.
        if (localized || value.empty()) continue;
        Setting* setting = nullptr;
        if (group == "Plugins" && key == "zoomEnabled") setting = &enabled_;
        if (group == "Effect-zoom" && key == "EnableFocusTracking") setting = &focus_;
        if (group == "Effect-zoom" && key == "EnableTextCaretTracking") setting = &caret_;
        // A lock also holds against later lines of the same file.
        if (setting == nullptr || setting->locked) continue;
        // The value is stored along with the lock, so the line that locks a setting still takes
        // effect itself.
        setting->value = FlagValue(value);
        setting->locked = keyLocked || groupLocked || fileLocked;
    }
}

bool KWinZoomSettings::FollowsFocus() const {
    // With no file read this is false: zoom starts enabled, but both kinds of tracking start off.
    return enabled_.value && (focus_.value || caret_.value);
}

std::vector<std::string> KWinConfigFiles(const EnvironmentLookup& lookup) {
    const auto absolute = [](std::string_view folder) { return folder.starts_with('/'); };
    std::vector<std::string> files;
    const char* dirs = lookup("XDG_CONFIG_DIRS");
    // An empty variable counts as unset. "/a:/b" yields /b/kwinrc, then /a/kwinrc, so the folder
    // named first has the last word.
    std::string_view rest = dirs != nullptr && *dirs != '\0' ? dirs : "/etc/xdg";
    std::vector<std::string_view> folders;
    while (true) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (absolute(folder)) folders.push_back(folder);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        files.push_back(std::string(*folder) + "/kwinrc");
    }
    const char* home = lookup("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME falls back to HOME; if that is not absolute either,
    // only the system's files are listed.
    if (home != nullptr && absolute(home)) {
        files.push_back(std::string(home) + "/kwinrc");
    } else if (const char* user = lookup("HOME"); user != nullptr && absolute(user)) {
        files.push_back(std::string(user) + "/.config/kwinrc");
    }
    return files;
}

bool KWinZoomFollowsFocus(const EnvironmentLookup& lookup) {
    KWinZoomSettings settings;
    for (const std::string& path : KWinConfigFiles(lookup)) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        if (error || size > kLongestConfiguration) continue;
        std::ifstream file(path, std::ios::binary);
        std::string text(static_cast<std::size_t>(size), '\0');
        // A file that shrank since its size was taken fails here and is skipped whole, not read in
        // part.
        if (!file.read(text.data(), static_cast<std::streamsize>(size))) continue;
        settings.Read(text);
    }
    return settings.FollowsFocus();
}

}  // namespace zirvo
