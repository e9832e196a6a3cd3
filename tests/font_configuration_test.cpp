// The game loads fontconfig's configuration itself, on a thread of its own.
// Whatever it loads must be what FcInit would have made current: the same
// configuration files, the same fonts, and for a spread of requests the same
// substitutions and the same chosen font with the same rendering settings.

#include "font_configuration.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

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

class FontConfiguration : public ::testing::Test {
protected:
    // Back to no configuration at all, as a new program starts.
    void TearDown() override { FcFini(); }
};

TEST_F(FontConfiguration, IsTheOneFcInitMakesCurrent) {
    LoadFontConfiguration();
    FcConfig* loaded = FcConfigGetCurrent();
    ASSERT_NE(loaded, nullptr);
    const Summary summary = Summarize(loaded);
    EXPECT_FALSE(summary.fontFiles.empty());
    EXPECT_FALSE(summary.configurationFiles.empty());
    EXPECT_EQ(summary, FcInitsConfiguration());
}

// A player's own rules (in the XDG configuration folder) count as they would
// through FcInit: here one that puts a serif face first for the classic face.
TEST_F(FontConfiguration, KeepsThePlayersOwnRules) {
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / "zirvo-font-configuration-home";
    std::filesystem::create_directories(home / "fontconfig");
    std::ofstream(home / "fontconfig" / "fonts.conf")
        << "<?xml version=\"1.0\"?>\n<fontconfig><alias binding=\"same\">"
           "<family>MS Sans Serif</family><prefer><family>DejaVu Serif</family></prefer>"
           "</alias></fontconfig>\n";
    ASSERT_EQ(setenv("XDG_CONFIG_HOME", home.c_str(), 1), 0);

    LoadFontConfiguration();
    FcConfig* loaded = FcConfigGetCurrent();
    ASSERT_NE(loaded, nullptr);
    const Summary summary = Summarize(loaded);
    const Summary reference = FcInitsConfiguration();

    unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(home);
    EXPECT_TRUE(summary.configurationFiles.contains((home / "fontconfig" / "fonts.conf").string()));
    ASSERT_FALSE(summary.answers.empty());
    // The rule puts its face before the one asked for.
    EXPECT_TRUE(summary.answers.front().starts_with("MS Sans Serif:bold: DejaVu Serif "))
        << summary.answers.front();
    EXPECT_EQ(summary, reference);
}

// A configuration that does not parse gets FcInit's own way out: its fallback
// configuration, with the system's font folders.
TEST_F(FontConfiguration, ABrokenConfigurationFallsBackAsFcInitDoes) {
    const std::filesystem::path broken =
        std::filesystem::temp_directory_path() / "zirvo-broken-fonts.conf";
    std::ofstream(broken) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>unclosed";
    ASSERT_EQ(setenv("FONTCONFIG_FILE", broken.c_str(), 1), 0);

    LoadFontConfiguration();
    FcConfig* loaded = FcConfigGetCurrent();
    ASSERT_NE(loaded, nullptr);
    const Summary summary = Summarize(loaded);
    const Summary reference = FcInitsConfiguration();

    unsetenv("FONTCONFIG_FILE");
    std::filesystem::remove(broken);
    EXPECT_FALSE(summary.fontFiles.empty());
    EXPECT_EQ(summary, reference);
}

}  // namespace
