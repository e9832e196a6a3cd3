// The platform the game starts on, from the environment it finds.
#include "platform_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

using namespace zirvo;

namespace {

// These two stand on either side of the change at 6.8, where GNOME's Wayland session is left to Qt
// and the list QT_IM_MODULES begins to count.
constexpr QtVersion kQt64{6, 4};
constexpr QtVersion kQt68{6, 8};

// One environment with the choice expected from it. An empty requested means that the game asks Qt
// for nothing; first still names the plugin expected to be tried first, so the two are checked
// apart. The last two members have defaults, so a row names them only where they matter, and their
// order is fixed by the rows, which fill them by position.
struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    std::string requested;
    std::string first;
    QtVersion qt = kQt64;
    // Whether the player's KWin zooms after the focus.
    bool zoomFollows = false;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// The lookup refers to the caller's map, often a temporary as in ChooseIn({}), which lives until
// the end of the calling expression. That is long enough for the choice to be made and one of its
// members to be read.
PlatformChoice ChooseIn(const std::map<std::string, std::string>& environment, QtVersion qt = kQt64,
                        bool zoomFollows = false) {
    return ChoosePlatform(
        [&environment](const char* name) -> const char* {
            // Null stands for a variable that is not set and "" for one set to nothing. The rows
            // that empty DISPLAY or QT_QPA_PLATFORM rely on the code under test treating both
            // alike.
            const auto found = environment.find(name);
            return found == environment.end() ? nullptr : found->second.c_str();
        },
        qt, zoomFollows);
}

class PlatformChoiceTest : public testing::TestWithParam<Case> {};

TEST_P(PlatformChoiceTest, AsksForXwaylandWhereTheDesktopNeedsItAndLeavesQtsChoiceElsewhere) {
    const Case& c = GetParam();
    const PlatformChoice choice = ChooseIn(c.environment, c.qt, c.zoomFollows);
    EXPECT_EQ(choice.requested, c.requested) << c.what;
    EXPECT_EQ(choice.first, c.first) << c.what;
}

// DISPLAY beside WAYLAND_DISPLAY stands for a session with Xwayland. Emptying it takes away the
// fallback to xcb, even when the zoom follows the focus.
const std::map<std::string, std::string> kKdeWayland{{"XDG_SESSION_TYPE", "wayland"},
                                                     {"XDG_CURRENT_DESKTOP", "KDE"},
                                                     {"WAYLAND_DISPLAY", "wayland-0"},
                                                     {"DISPLAY", ":1"}};

// Differs from the KDE session in its desktop and display number. Rows change one variable at a
// time through With, so a changed result points to that variable.
const std::map<std::string, std::string> kGnomeWayland{{"XDG_SESSION_TYPE", "wayland"},
                                                       {"XDG_CURRENT_DESKTOP", "GNOME"},
                                                       {"WAYLAND_DISPLAY", "wayland-0"},
                                                       {"DISPLAY", ":0"}};

// Takes the map by value, so the shared sessions stay as they are. The name is added or
// overwritten; an empty value leaves it set but empty and does not remove it.
std::map<std::string, std::string> With(std::map<std::string, std::string> environment,
                                        const std::string& name, const std::string& value) {
    environment[name] = value;
    return environment;
}

// The version rows fix the boundary: 6.7 on GNOME still asks for "xcb;wayland", and 6.8 asks for
// nothing. 6.10 must count as later than 6.8, so minors are compared as numbers, and 7.0 too, so
// the major goes first; {0, 0} is treated like an old Qt. XDG_CURRENT_DESKTOP is matched by whole
// names between colons: "ubuntu:GNOME" is GNOME, "GNOME-Flashback-Like" is not. A player's
// QT_QPA_PLATFORM overrides the game's request, and first is then its first entry without options,
// so "xcb:nograb" gives "xcb".
INSTANTIATE_TEST_SUITE_P(
    Sessions, PlatformChoiceTest,
    testing::Values(
        Case{"an X11 session", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}, "", "xcb"},
        Case{"GNOME on X11",
             {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", "GNOME"}},
             "",
             "xcb"},
        Case{"nothing set at all", {}, "", "xcb"},
        Case{"GNOME's Wayland session", kGnomeWayland, "xcb;wayland", "xcb"},
        Case{"GNOME's Wayland session, Qt 6.7", kGnomeWayland, "xcb;wayland", "xcb", {6, 7}},
        Case{"GNOME's Wayland session, Qt 6.8", kGnomeWayland, "", "wayland", kQt68},
        Case{"GNOME's Wayland session, Qt 6.10", kGnomeWayland, "", "wayland", {6, 10}},
        Case{"GNOME's Wayland session, Qt 7", kGnomeWayland, "", "wayland", {7, 0}},
        Case{"GNOME's Wayland session, a Qt of no known version",
             kGnomeWayland,
             "xcb;wayland",
             "xcb",
             {0, 0}},
        Case{"the player's X11 on GNOME, Qt 6.8", With(kGnomeWayland, "QT_QPA_PLATFORM", "xcb"), "",
             "xcb", kQt68},
        Case{"GNOME on X11, Qt 6.8",
             {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", "GNOME"}},
             "",
             "xcb",
             kQt68},
        Case{"GNOME under another name first",
             With(kGnomeWayland, "XDG_CURRENT_DESKTOP", "ubuntu:GNOME"), "xcb;wayland", "xcb"},
        Case{"GNOME's Wayland session without Xwayland", With(kGnomeWayland, "DISPLAY", ""), "",
             "wayland"},
        Case{"the player's choice on GNOME", With(kGnomeWayland, "QT_QPA_PLATFORM", "wayland"), "",
             "wayland"},
        Case{"the player's choice with options",
             With(kGnomeWayland, "QT_QPA_PLATFORM", "xcb:nograb"), "", "xcb"},
        Case{"the player's list", {{"QT_QPA_PLATFORM", "offscreen;xcb"}}, "", "offscreen"},
        Case{"an empty choice is none", With(kGnomeWayland, "QT_QPA_PLATFORM", ""), "xcb;wayland",
             "xcb"},
        Case{"KDE's Wayland session", kKdeWayland, "", "wayland"},
        Case{"KDE's Wayland session, Qt 6.8", kKdeWayland, "", "wayland", kQt68},
        Case{"KDE's zoom following the focus", kKdeWayland, "xcb;wayland", "xcb", kQt64, true},
        Case{"KDE's zoom following the focus, Qt 6.8", kKdeWayland, "xcb;wayland", "xcb", kQt68,
             true},
        Case{"KDE's zoom following the focus without Xwayland", With(kKdeWayland, "DISPLAY", ""),
             "", "wayland", kQt68, true},
        Case{"KDE's zoom following the focus, the player's Wayland",
             With(kKdeWayland, "QT_QPA_PLATFORM", "wayland"), "", "wayland", kQt68, true},
        Case{"KDE on X11, its zoom following the focus",
             {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", "KDE"}},
             "",
             "xcb",
             kQt68,
             true},
        Case{"a zoom following the focus is KDE's alone", kGnomeWayland, "", "wayland", kQt68,
             true},
        Case{"a desktop whose name holds GNOME's",
             With(kGnomeWayland, "XDG_CURRENT_DESKTOP", "GNOME-Flashback-Like"), "", "wayland"},
        Case{"a Wayland display alone",
             {{"WAYLAND_DISPLAY", "w"}, {"DISPLAY", ":0"}},
             "",
             "wayland"}));

// Either path variable, when not empty, means that the plugin may come from elsewhere than Qt's
// own folder. For the input method only "none" turns composing off; an unset variable or another
// method leaves it on.
TEST(PlatformChoice, KnowsWhereQtFindsItsPluginAndWhetherItComposesKeys) {
    EXPECT_TRUE(ChooseIn({}).fromQtFolder);
    EXPECT_FALSE(ChooseIn({{"QT_PLUGIN_PATH", "/opt/qt"}}).fromQtFolder);
    EXPECT_FALSE(ChooseIn({{"QT_QPA_PLATFORM_PLUGIN_PATH", "/opt/qt"}}).fromQtFolder);
    EXPECT_TRUE(ChooseIn({{"QT_PLUGIN_PATH", ""}}).fromQtFolder);
    EXPECT_TRUE(ChooseIn({}).composeInput);
    EXPECT_TRUE(ChooseIn({{"QT_IM_MODULE", "compose"}}).composeInput);
    EXPECT_TRUE(ChooseIn({{"QT_IM_MODULE", "ibus"}}).composeInput);
    EXPECT_FALSE(ChooseIn({{"QT_IM_MODULE", "none"}}).composeInput);
}

TEST(PlatformChoice, ReadsTheListOfInputMethodsFromQt68On) {
    // Each environment is judged under both versions, so a row shows whether the result comes from
    // the list, which counts from 6.8 on, or from the older QT_IM_MODULE.
    struct Asked {
        const char* what;
        std::map<std::string, std::string> environment;
        bool composeOn64;
        bool composeOn68;
    };
    // With the list "ibus" and the old variable "none", 6.4 sees only "none" and does not compose,
    // while 6.8 takes "ibus" and does. A list without names, "" or ";;", falls back to the old
    // variable. Separators around a name do not matter, so "none;" is still "none", but
    // "ibus;none" composes because a method stands before it.
    const Asked cases[] = {
        {"none in the list", {{"QT_IM_MODULES", "none"}}, true, false},
        {"none in the list, another in the old variable",
         {{"QT_IM_MODULES", "none"}, {"QT_IM_MODULE", "ibus"}},
         true,
         false},
        {"the list before the old variable",
         {{"QT_IM_MODULES", "ibus"}, {"QT_IM_MODULE", "none"}},
         false,
         true},
        {"an empty list is none", {{"QT_IM_MODULES", ""}, {"QT_IM_MODULE", "none"}}, false, false},
        {"a list of separators is none",
         {{"QT_IM_MODULES", ";;"}, {"QT_IM_MODULE", "none"}},
         false,
         false},
        {"none with a separator", {{"QT_IM_MODULES", "none;"}}, true, false},
        {"a method before none", {{"QT_IM_MODULES", "ibus;none"}}, true, true},
        {"the old variable alone", {{"QT_IM_MODULE", "none"}}, false, false},
    };
    for (const Asked& c : cases) {
        EXPECT_EQ(ChooseIn(c.environment, kQt64).composeInput, c.composeOn64) << c.what;
        EXPECT_EQ(ChooseIn(c.environment, kQt68).composeInput, c.composeOn68) << c.what;
    }
}

// A version counts only with both a major and a minor number. Anything less gives {0, 0}, which
// ChoosePlatform treats as a Qt before 6.8.
TEST(PlatformChoice, ReadsQtsVersion) {
    struct Version {
        const char* text;
        int major;
        int minor;
    };
    // "6" and "6." give 0 and 0, not 6 and 0, so half a version is not taken for a real one.
    // "6.10.0" must give the minor 10 and not its first digit. A null text is valid input and
    // counts as unknown.
    const Version cases[] = {{"6.4.2", 6, 4}, {"6.8.2", 6, 8}, {"6.10.0", 6, 10},
                             {"7.0", 7, 0},   {"6", 0, 0},     {"6.", 0, 0},
                             {"", 0, 0},      {"x.8", 0, 0},   {nullptr, 0, 0}};
    for (const Version& c : cases) {
        const QtVersion parsed = ParseQtVersion(c.text);
        EXPECT_EQ(parsed.major, c.major) << (c.text ? c.text : "null");
        EXPECT_EQ(parsed.minor, c.minor) << (c.text ? c.text : "null");
    }
}

}  // namespace

namespace {

// One run of the player's arguments through the whole chain, from the environment to the words
// handed to Qt. playerArguments leaves out the program name, which the test puts in front itself.
struct CommandLineCase {
    const char* what;
    std::map<std::string, std::string> environment;
    std::vector<std::string> playerArguments;
    // What Qt is given after the empty program name, and the plugin it is
    // then to try first.
    std::vector<std::string> qtArguments;
    std::string first;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.what; }

class QtCommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(QtCommandLineTest, PutsThePlayersOptionsLastAndFollowsThem) {
    const CommandLineCase& c = GetParam();
    // Index 0 holds the program name, as in main. The command line built for Qt is expected to
    // have an empty name there instead.
    std::vector<std::string> words{"zirvo"};
    words.insert(words.end(), c.playerArguments.begin(), c.playerArguments.end());
    std::vector<char*> argv;
    // The pointers are taken only once words is complete. A later insert could move the strings
    // and leave argv pointing at freed memory.
    for (std::string& word : words) argv.push_back(word.data());
    // Ends the array as main's argv ends; argc comes from words and does not count this null.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    const auto lookup = [&c](const char* name) -> const char* {
        const auto found = c.environment.find(name);
        return found == c.environment.end() ? nullptr : found->second.c_str();
    };

    // Qt 6.4's rules, where the game asks for X11 on GNOME's Wayland session.
    const PlatformChoice gameChoice = ChoosePlatform(lookup, kQt64);
    // The order matters. Reading the player's options needs the game's choice, because -title
    // takes a value on X11 but not on Wayland. FollowPlayer then turns that choice into the final
    // one, and the command line is built from the final choice and not from gameChoice.
    const PlayerQtOptions player = ReadPlayerQtOptions(argc, argv.data(), gameChoice, lookup);
    const PlatformChoice choice = FollowPlayer(gameChoice, player);
    QtCommandLine commandLine(argc, argv.data(), choice, player);

    std::vector<std::string> given;
    // Starts at 1 to leave out the program name, which is checked by itself below.
    for (int i = 1; i < commandLine.count(); ++i) given.emplace_back(commandLine.arguments()[i]);
    // Comparing with a std::string compares the characters; two char pointers would be compared by
    // address.
    EXPECT_EQ(commandLine.arguments()[0], std::string()) << c.what;
    // As with argv, the entry just past count() must be null, since code that walks the array may
    // stop there and not at the count.
    EXPECT_EQ(commandLine.arguments()[commandLine.count()], nullptr) << c.what;
    EXPECT_EQ(given, c.qtArguments) << c.what;
    EXPECT_EQ(choice.first, c.first) << c.what;
}

// Names no desktop, so the game has nothing to ask of Qt, and the rows show the handling of -name
// without a -platform in front.
const std::map<std::string, std::string> kX11{{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}};
// Has no DISPLAY, so wayland comes first, and -title is read without a value.
const std::map<std::string, std::string> kWayland{{"XDG_SESSION_TYPE", "wayland"},
                                                  {"WAYLAND_DISPLAY", "wayland-0"}};

// The game's own words go first and the player's last, since the last -platform counts. "-name
// zirvo" is added only where xcb is tried first and the player gave no name, by option or by
// RESOURCE_NAME. In "-title -name x" on X11, -title takes "-name" as its value, so no name was
// given and the game's is added. On Wayland -title takes none, so the -platform after it is a real
// option and gives offscreen. When the player names a platform, the game's -platform is left out
// altogether.
INSTANTIATE_TEST_SUITE_P(
    PlayersOptions, QtCommandLineTest,
    testing::Values(
        CommandLineCase{"GNOME, nothing asked",
                        kGnomeWayland,
                        {},
                        {"-platform", "xcb;wayland", "-name", "zirvo"},
                        "xcb"},
        CommandLineCase{"GNOME, the player's offscreen",
                        kGnomeWayland,
                        {"-platform", "offscreen"},
                        {"-platform", "offscreen"},
                        "offscreen"},
        CommandLineCase{"GNOME, the player's Wayland with two dashes",
                        kGnomeWayland,
                        {"--platform", "wayland"},
                        {"--platform", "wayland"},
                        "wayland"},
        CommandLineCase{"GNOME, the player's X11",
                        kGnomeWayland,
                        {"-platform", "xcb"},
                        {"-name", "zirvo", "-platform", "xcb"},
                        "xcb"},
        CommandLineCase{"the last -platform counts",
                        kX11,
                        {"-platform", "xcb", "-platform", "offscreen"},
                        {"-platform", "xcb", "-platform", "offscreen"},
                        "offscreen"},
        CommandLineCase{"Qt reads no -platform=",
                        kGnomeWayland,
                        {"-platform=offscreen"},
                        {"-platform", "xcb;wayland", "-name", "zirvo", "-platform=offscreen"},
                        "xcb"},
        CommandLineCase{"X11, the player's -name",
                        kX11,
                        {"-name", "zirvo-test"},
                        {"-name", "zirvo-test"},
                        "xcb"},
        CommandLineCase{
            "X11, --name", kX11, {"--name", "zirvo-test"}, {"--name", "zirvo-test"}, "xcb"},
        CommandLineCase{
            "X11, the player's RESOURCE_NAME", With(kX11, "RESOURCE_NAME", "mine"), {}, {}, "xcb"},
        CommandLineCase{"X11, an empty RESOURCE_NAME is none",
                        With(kX11, "RESOURCE_NAME", ""),
                        {},
                        {"-name", "zirvo"},
                        "xcb"},
        CommandLineCase{
            "a -name with no value is none", kX11, {"-name"}, {"-name", "zirvo", "-name"}, "xcb"},
        CommandLineCase{"a title that reads like an option",
                        kX11,
                        {"-qwindowtitle", "-platform", "offscreen"},
                        {"-name", "zirvo", "-qwindowtitle", "-platform", "offscreen"},
                        "xcb"},
        CommandLineCase{"X11's -title takes a value on X11",
                        kX11,
                        {"-title", "-name", "x"},
                        {"-name", "zirvo", "-title", "-name", "x"},
                        "xcb"},
        CommandLineCase{"but not on Wayland",
                        kWayland,
                        {"-title", "-platform", "offscreen"},
                        {"-title", "-platform", "offscreen"},
                        "offscreen"},
        CommandLineCase{"other arguments pass through",
                        kX11,
                        {"7", "-reverse"},
                        {"-name", "zirvo", "7", "-reverse"},
                        "xcb"}));

TEST(PlayerQtOptions, APluginPathOfTheirsMeansNoPluginFromQtsFolder) {
    // Named strings, because argv holds char* and a string literal cannot be bound to that. They
    // must live as long as argv is used.
    std::string program = "zirvo", option = "-platformpluginpath", path = "/opt/qt";
    char* argv[] = {program.data(), option.data(), path.data(), nullptr};
    const PlatformChoice qtOwn = ChooseIn({{"DISPLAY", ":0"}});
    // Without this check the last line could pass for the wrong reason: fromQtFolder has to be
    // true before the player's option is followed.
    ASSERT_TRUE(qtOwn.fromQtFolder);
    // The lookup finds no variable at all, so a changed result can only come from the option in
    // argv. The 3 leaves out the closing null.
    const PlayerQtOptions player = ReadPlayerQtOptions(
        3, argv, qtOwn, [](const char*) { return static_cast<const char*>(nullptr); });
    EXPECT_FALSE(FollowPlayer(qtOwn, player).fromQtFolder);
}

}  // namespace
