// The game loads fontconfig's configuration itself, on a thread of its own.
// Whatever it loads must be what FcInit would have made current: the same
// configuration files, the same fonts, and for a spread of requests the same
// substitutions and the same chosen font with the same rendering settings.

#include "font_configuration.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

using zirvo::FamilyAfterSubstitution;
using zirvo::LoadFontConfiguration;

struct Summary {
    std::set<std::string> configurationFiles;
    std::set<std::string> fontFiles;
    std::vector<std::string> answers;  // one per request: substitutions, then the match
    bool operator==(const Summary&) const = default;
};

std::string Text(const FcChar8* s) {
    return s == nullptr ? std::string() : reinterpret_cast<const char*>(s);
}

std::set<std::string> Strings(FcStrList* list) {
    std::set<std::string> strings;
    while (const FcChar8* s = FcStrListNext(list)) strings.insert(Text(s));
    FcStrListDone(list);
    return strings;
}

std::string Answer(FcConfig* config, const char* request) {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(request));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    std::string answer = std::string(request) + ":";
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
        answer += " " + Text(family);
    }
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcChar8* described = match != nullptr ? FcNameUnparse(match) : nullptr;
    answer += " -> " + Text(described);
    FcStrFree(described);
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return answer;
}

Summary Summarize(FcConfig* config) {
    Summary summary;
    summary.configurationFiles = Strings(FcConfigGetConfigFiles(config));
    if (const FcFontSet* fonts = FcConfigGetFonts(config, FcSetSystem)) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
                summary.fontFiles.insert(Text(file));
            }
        }
    }
    for (const char* request :
         {"MS Sans Serif:bold", "Liberation Sans:bold", "Arial", "Helvetica:italic", "sans-serif",
          "serif:bold", "monospace", "Sans Serif:pixelsize=11", "no such family"}) {
        summary.answers.push_back(Answer(config, request));
    }
    return summary;
}

// What FcInit would make current, loaded the way it loads it.
Summary FcInitsConfiguration() {
    FcConfig* reference = FcInitLoadConfigAndFonts();
    if (reference == nullptr) return {};
    Summary summary = Summarize(reference);
    FcConfigDestroy(reference);
    return summary;
}

// The game's load, and what FcInit would load in the same environment.
struct Loads {
    Summary game;
    Summary fcInit;
};

Loads LoadBothWays() {
    LoadFontConfiguration();
    FcConfig* current = FcConfigGetCurrent();
    return {current != nullptr ? Summarize(current) : Summary{}, FcInitsConfiguration()};
}

// A variable of the environment naming a file or folder of the test's own,
// both gone when the test ends.
class ScopedSetting {
public:
    ScopedSetting(const char* name, std::filesystem::path path)
        : name_(name), path_(std::move(path)) {
        setenv(name_, path_.c_str(), 1);
    }
    ~ScopedSetting() {
        unsetenv(name_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    const char* name_;
    std::filesystem::path path_;
};

class FontConfiguration : public ::testing::Test {
protected:
    // Back to no configuration at all, as a new program starts.
    void TearDown() override { FcFini(); }
};

TEST_F(FontConfiguration, IsTheOneFcInitMakesCurrent) {
    const Loads loads = LoadBothWays();
    EXPECT_FALSE(loads.game.fontFiles.empty());
    EXPECT_FALSE(loads.game.configurationFiles.empty());
    EXPECT_EQ(loads.game, loads.fcInit);
}

// A player's own rules (in the XDG configuration folder) count as they would
// through FcInit: here one that puts a serif face first for the classic face.
TEST_F(FontConfiguration, KeepsThePlayersOwnRules) {
    const ScopedSetting home("XDG_CONFIG_HOME", std::filesystem::temp_directory_path() /
                                                    "zirvo-font-configuration-home");
    const std::filesystem::path rules = home.path() / "fontconfig" / "fonts.conf";
    std::filesystem::create_directories(rules.parent_path());
    std::ofstream(rules) << "<?xml version=\"1.0\"?>\n<fontconfig><alias binding=\"same\">"
                            "<family>MS Sans Serif</family><prefer><family>DejaVu Serif</family>"
                            "</prefer></alias></fontconfig>\n";

    const Loads loads = LoadBothWays();
    EXPECT_TRUE(loads.game.configurationFiles.contains(rules.string()));
    ASSERT_FALSE(loads.game.answers.empty());
    // The rule puts its face before the one asked for.
    EXPECT_TRUE(loads.game.answers.front().starts_with("MS Sans Serif:bold: DejaVu Serif "))
        << loads.game.answers.front();
    EXPECT_EQ(loads.game, loads.fcInit);
    // And it is the name the window looks the classic face up by.
    EXPECT_EQ(FamilyAfterSubstitution("MS Sans Serif"), "DejaVu Serif");
    EXPECT_EQ(FamilyAfterSubstitution("Liberation Sans"), "Liberation Sans");
}

// A configuration that does not parse gets FcInit's own way out: its fallback
// configuration, with the system's font folders.
TEST_F(FontConfiguration, ABrokenConfigurationFallsBackAsFcInitDoes) {
    const ScopedSetting file("FONTCONFIG_FILE",
                             std::filesystem::temp_directory_path() / "zirvo-broken-fonts.conf");
    std::ofstream(file.path()) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>unclosed";

    const Loads loads = LoadBothWays();
    EXPECT_FALSE(loads.game.fontFiles.empty());
    EXPECT_EQ(loads.game, loads.fcInit);
}

}  // namespace
