// The platform the game starts on, from the environment it finds.
#include "platform_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace zirvo;

namespace {

constexpr QtVersion kQt64{6, 4};
constexpr QtVersion kQt68{6, 8};

struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    std::string requested;
    std::string first;
    QtVersion qt = kQt64;
};

PlatformChoice ChooseIn(const std::map<std::string, std::string>& environment,
                        QtVersion qt = kQt64) {
    return ChoosePlatform(
        [&environment](const char* name) -> const char* {
            const auto found = environment.find(name);
            return found == environment.end() ? nullptr : found->second.c_str();
        },
        qt);
}

class PlatformChoiceTest : public testing::TestWithParam<Case> {};

TEST_P(PlatformChoiceTest, AsksForXwaylandOnGnomesWaylandSessionAndLeavesQtsChoiceElsewhere) {
    const Case& c = GetParam();
    const PlatformChoice choice = ChooseIn(c.environment, c.qt);
    EXPECT_EQ(choice.requested, c.requested) << c.what;
    EXPECT_EQ(choice.first, c.first) << c.what;
}

const std::map<std::string, std::string> kGnomeWayland{{"XDG_SESSION_TYPE", "wayland"},
                                                       {"XDG_CURRENT_DESKTOP", "GNOME"},
                                                       {"WAYLAND_DISPLAY", "wayland-0"},
                                                       {"DISPLAY", ":0"}};

std::map<std::string, std::string> With(std::map<std::string, std::string> environment,
                                        const std::string& name, const std::string& value) {
    environment[name] = value;
    return environment;
}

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
        Case{"KDE's Wayland session",
             {{"XDG_SESSION_TYPE", "wayland"},
              {"XDG_CURRENT_DESKTOP", "KDE"},
              {"WAYLAND_DISPLAY", "wayland-0"},
              {"DISPLAY", ":1"}},
             "",
             "wayland"},
        Case{"a desktop whose name holds GNOME's",
             With(kGnomeWayland, "XDG_CURRENT_DESKTOP", "GNOME-Flashback-Like"), "", "wayland"},
        Case{"a Wayland display alone",
             {{"WAYLAND_DISPLAY", "w"}, {"DISPLAY", ":0"}},
             "",
             "wayland"}));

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
    struct Asked {
        const char* what;
        std::map<std::string, std::string> environment;
        bool composeOn64;
        bool composeOn68;
    };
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

TEST(PlatformChoice, ReadsQtsVersion) {
    struct Version {
        const char* text;
        int major;
        int minor;
    };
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
