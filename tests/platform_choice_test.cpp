// The platform the game starts on, from the environment it finds.
#include "platform_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace zirvo;

namespace {

struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    std::string requested;
    std::string first;
};

PlatformChoice ChooseIn(const std::map<std::string, std::string>& environment) {
    return ChoosePlatform([&environment](const char* name) -> const char* {
        const auto found = environment.find(name);
        return found == environment.end() ? nullptr : found->second.c_str();
    });
}

class PlatformChoiceTest : public testing::TestWithParam<Case> {};

TEST_P(PlatformChoiceTest, AsksForXwaylandOnGnomesWaylandSessionAndLeavesQtsChoiceElsewhere) {
    const Case& c = GetParam();
    const PlatformChoice choice = ChooseIn(c.environment);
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

}  // namespace
