// Whether KWin's zoom follows the focus, read from kwinrc files as KDE reads
// them: what each file says, which files there are, and in which order.
#include "kwin_zoom.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

using namespace zirvo;

namespace {

// Each row gives its texts, in order, to one KWinZoomSettings and compares the answer left after
// the last of them with follows. A later text stands over an earlier one unless the earlier one
// locked the key, its group or the whole file with [$i], so the order inside texts is part of what
// a row says.
struct Files {
    const char* what;
    // The files' texts, lowest first.
    std::vector<std::string> texts;
    bool follows;
};
// GoogleTest finds this function by the type's namespace, so it has to stay in the same namespace
// as Files. Without it a failing row would be printed as raw bytes.
void PrintTo(const Files& c, std::ostream* os) { *os << c.what; }

class KWinZoomSettingsTest : public testing::TestWithParam<Files> {};

TEST_P(KWinZoomSettingsTest, FollowsTheFocusAsTheFilesSay) {
    const Files& c = GetParam();
    KWinZoomSettings settings;
    // One settings object takes all the texts, since locks and overrides only show between files.
    // A row without texts skips the loop and checks the answer before any Read.
    for (const std::string& text : c.texts) settings.Read(text);
    EXPECT_EQ(settings.FollowsFocus(), c.follows) << c.what;
}

// A std::string and not a bare literal, so that rows can join it to other literals with +. It ends
// in a line end, so text added after it starts on a line of its own.
const std::string kFocus = "[Effect-zoom]\nEnableFocusTracking=true\n";

// Rows with several texts trace the locks. In "a lock on one group only" the first text locks
// [Plugins] and sets the focus key to false in the open group [Effect-zoom]; kFocus then sets that
// key to true, and the answer is true. In "a locked group stays" the lock is on [Effect-zoom]
// itself, so the same kFocus changes nothing and the answer stays false.
INSTANTIATE_TEST_SUITE_P(
    Kwinrc, KWinZoomSettingsTest,
    testing::Values(
        Files{"no file", {}, false}, Files{"the focus followed", {kFocus}, true},
        Files{"the caret followed", {"[Effect-zoom]\nEnableTextCaretTracking=true\n"}, true},
        Files{"both turned off",
              {"[Effect-zoom]\nEnableFocusTracking=false\n"
               "EnableTextCaretTracking=false\n"},
              false},
        Files{
            "the key in another group", {"[Effect-magnifier]\nEnableFocusTracking=true\n"}, false},
        Files{"the key before any group", {"EnableFocusTracking=true\n"}, false},
        Files{"a nested group of the same name",
              {"[Effect-zoom][Other]\n"
               "EnableFocusTracking=true\n"},
              false},
        Files{"the zoom turned off", {kFocus + "[Plugins]\nzoomEnabled=false\n"}, false},
        Files{"the zoom turned on", {kFocus + "[Plugins]\nzoomEnabled=true\n"}, true},
        Files{"spaces, a carriage return, a comment",
              {"# zoom\n [Effect-zoom] \r\n  EnableFocusTracking = true \r\n"},
              true},
        Files{
            "any word but a negative is true", {"[Effect-zoom]\nEnableFocusTracking=Yes\n"}, true},
        Files{"negatives in any case", {"[Effect-zoom]\nEnableFocusTracking=OFF\n"}, false},
        Files{"0 is false", {"[Effect-zoom]\nEnableFocusTracking=0\n"}, false},
        Files{
            "an empty value says nothing", {kFocus, "[Effect-zoom]\nEnableFocusTracking=\n"}, true},
        Files{"a translated value is not the setting",
              {"[Effect-zoom]\nEnableFocusTracking[de]=true\n"},
              false},
        Files{"a key's lock is no translation",
              {"[Effect-zoom]\nEnableFocusTracking[$i]=true\n"},
              true},
        Files{"the player's file over the system's",
              {kFocus, "[Effect-zoom]\nEnableFocusTracking=false\n"},
              false},
        Files{
            "the player turns it on", {"[Effect-zoom]\nEnableFocusTracking=false\n", kFocus}, true},
        Files{"a locked key stays",
              {"[Effect-zoom]\nEnableFocusTracking[$i]=true\n",
               "[Effect-zoom]\nEnableFocusTracking=false\n"},
              true},
        Files{"a locked group stays",
              {"[Effect-zoom][$i]\nEnableFocusTracking=false\n", kFocus},
              false},
        Files{"a locked file stays",
              {"[$i]\n[Plugins]\nzoomEnabled=false\n", "[Plugins]\nzoomEnabled=true\n" + kFocus},
              false},
        Files{
            "a lock on one group only",
            {"[Plugins][$i]\nzoomEnabled=true\n[Effect-zoom]\nEnableFocusTracking=false\n", kFocus},
            true},
        Files{"the last of a file's lines counts",
              {"[Effect-zoom]\nEnableFocusTracking=true\nEnableFocusTracking=false\n"},
              false},
        Files{"a line with no equals sign, a heading left open",
              {"[Effect-zoom]\nEnableFocusTracking\n[Effect-zoom\nEnableFocusTracking=true\n"},
              true},
        Files{"no line end at the end", {"[Effect-zoom]\nEnableFocusTracking=true"}, true}));

using Environment = std::map<std::string, std::string>;

// Answers as getenv does: null for a name that is not set, and an empty string for one set to
// nothing. The lookup holds a reference to the map and returns pointers into its strings, so the
// map must outlive the lookup and stay unchanged while a pointer is in use.
EnvironmentLookup LookupIn(const Environment& environment) {
    return [&environment](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    };
}

TEST(KWinConfigFiles, TakesTheSystemsFoldersFromTheLastThenThePlayers) {
    struct Case {
        const char* what;
        Environment environment;
        // Expected paths in reading order, the weakest first. The vectors are compared whole, so a
        // wrong order or one path too many fails as well as a missing one.
        std::vector<std::string> files;
    };
    // XDG_CONFIG_DIRS names its most important folder first, while the file read last wins, so
    // "/a:/b" comes out as /b and then /a. "a::/b:" splits into "a", "", "/b" and "", of which
    // only the absolute /b is left. A relative XDG_CONFIG_HOME falls back to .config under HOME,
    // and without HOME there is no player's file at all.
    const Case cases[] = {
        {"the defaults", {{"HOME", "/home/p"}}, {"/etc/xdg/kwinrc", "/home/p/.config/kwinrc"}},
        {"the player's folder",
         {{"HOME", "/home/p"}, {"XDG_CONFIG_HOME", "/c"}},
         {"/etc/xdg/kwinrc", "/c/kwinrc"}},
        {"the system's folders, the first over the others",
         {{"HOME", "/home/p"}, {"XDG_CONFIG_DIRS", "/a:/b"}},
         {"/b/kwinrc", "/a/kwinrc", "/home/p/.config/kwinrc"}},
        {"relative and empty folders are none",
         {{"HOME", "/home/p"}, {"XDG_CONFIG_DIRS", "a::/b:"}, {"XDG_CONFIG_HOME", "c"}},
         {"/b/kwinrc", "/home/p/.config/kwinrc"}},
        {"an empty list is the default", {{"XDG_CONFIG_DIRS", ""}}, {"/etc/xdg/kwinrc"}},
        {"no home", {}, {"/etc/xdg/kwinrc"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KWinConfigFiles(LookupIn(c.environment)), c.files) << c.what;
    }
}

// Folders of the system's and the player's settings, made for one test.
class KWinZoomFilesTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zirvo-kwinrc-XXXXXX").string();
        // mkdtemp replaces the six X's in the buffer it is given, so it needs the string's
        // writable data, and pattern holds the real folder name afterwards. If it fails, ASSERT
        // leaves SetUp before any folder is made, and GoogleTest skips the test's body.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        std::filesystem::create_directories(root_ / "system");
        std::filesystem::create_directories(root_ / "player");
        // Both paths are absolute because relative folders are passed over, as the cases above
        // show.
        environment_ = {{"XDG_CONFIG_DIRS", (root_ / "system").string()},
                        {"XDG_CONFIG_HOME", (root_ / "player").string()}};
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Replaces the whole file on each call. The stream is a temporary, destroyed at the end of the
    // statement, so the text is flushed and the file closed before a following Follows() reads it.
    // The folder must exist already, since opening a stream creates none.
    void Write(const char* folder, const std::string& text) {
        std::ofstream(root_ / folder / "kwinrc", std::ios::binary) << text;
    }
    // Asks anew on each call, so a test can change a file and ask again. The lookup refers to
    // environment_, which lives as long as the fixture.
    bool Follows() const { return KWinZoomFollowsFocus(LookupIn(environment_)); }

    std::filesystem::path root_;
    Environment environment_;
};

// The steps build on each other: the system's file is still there when the player's is written, so
// the last false can only come from the player's file winning.
TEST_F(KWinZoomFilesTest, ReadsThePlayersFileOverTheSystems) {
    EXPECT_FALSE(Follows()) << "no files";
    Write("system", kFocus);
    EXPECT_TRUE(Follows()) << "the system's file";
    Write("player", "[Effect-zoom]\nEnableFocusTracking=false\n");
    EXPECT_FALSE(Follows()) << "the player's file over it";
}

TEST_F(KWinZoomFilesTest, TakesNothingFromWhatIsNoKwinrc) {
    // A file larger than any kwinrc, and a folder in a file's place.
    Write("player", kFocus + std::string(1 << 20, '#'));
    // The file has 1,048,576 + 39 bytes, just over the limit. Its first lines would turn the
    // tracking on if they were read, and there is no system's file yet, so false shows that the
    // whole file was passed over and not merely cut short.
    EXPECT_FALSE(Follows()) << "a file of more than 1 MiB";
    std::filesystem::remove(root_ / "player" / "kwinrc");
    // The file has to be removed first, since a folder cannot be created where a regular file of
    // that name stands.
    std::filesystem::create_directory(root_ / "player" / "kwinrc");
    Write("system", kFocus);
    EXPECT_TRUE(Follows()) << "a folder named kwinrc";
}

}  // namespace
