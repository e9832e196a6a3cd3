// What the player is told when Qt cannot start a platform, from what Qt 6.4
// and 6.8 write as they try.
#include "failed_start.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace zirvo;

namespace {

// Qt's general fatal text, the same whichever plugin failed. It gives no cause, so the report has
// to take that from the earlier messages; only the plugin list is of use here.
const std::string kFatal =
    "This application failed to start because no Qt platform plugin could be initialized. "
    "Reinstalling the application may fix this problem.\n\nAvailable platform plugins are: "
    "eglfs, minimal, offscreen, wayland, xcb.\n";
const std::string kNoDisplay =
    "cannot open a window: no display could be reached (is DISPLAY or WAYLAND_DISPLAY set?)";
// The list at the end of kFatal under a new lead-in and without the final full stop; the two have
// to be changed together.
const std::string kPlugins = "Qt's platform plugins here: eglfs, minimal, offscreen, wayland, xcb";

// The messages stand in the order Qt writes them, followed by the fatal one; lines is the whole
// report expected. The description may hold spaces and commas because it is only printed and is
// not part of a test name.
struct Case {
    const char* what;
    std::vector<std::string> messages;
    std::string fatal;
    std::vector<std::string> lines;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class FailedStartTest : public testing::TestWithParam<Case> {};

TEST_P(FailedStartTest, SaysWhichPluginFailedAndWhy) {
    const Case& c = GetParam();
    // Compares whole vectors, so an extra, missing or reordered line fails too.
    EXPECT_EQ(FailedStartReport(c.messages, c.fatal), c.lines) << c.what;
}

// When every plugin tried reached no display, one line says so, even after two attempts or with
// Qt's xcb-cursor advice in between. A plugin that was not found is named, and the list of plugins
// follows as a second line; a later plugin without a display joins the first line after a
// semicolon. For any other cause, the message before "Could not load" is quoted in brackets. A
// fatal text of another kind is passed on behind the usual opening, and the message before it is
// dropped.
INSTANTIATE_TEST_SUITE_P(
    QtsMessages, FailedStartTest,
    testing::Values(
        Case{"a plugin that is not there",
             {"Could not find the Qt platform plugin \"nosuchplatform\" in \"\""},
             kFatal,
             {"cannot open a window: Qt has no platform plugin \"nosuchplatform\"", kPlugins}},
        Case{"X11 with no display",
             {"could not connect to display ",
              "Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found."},
             kFatal,
             {kNoDisplay}},
        Case{"X11 with no display, Qt 6.8's advice between",
             {"could not connect to display ",
              "From 6.5.0, xcb-cursor0 or libxcb-cursor0 is needed to load the Qt xcb platform "
              "plugin.",
              "Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found."},
             kFatal,
             {kNoDisplay}},
        Case{
            "X11, then Wayland, neither with a display",
            {"could not connect to display ",
             "Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found.",
             "Failed to create wl_display (No such file or directory)",
             "Could not load the Qt platform plugin \"wayland\" in \"\" even though it was found."},
            kFatal,
            {kNoDisplay}},
        Case{"a missing plugin, then no display",
             {"Could not find the Qt platform plugin \"nosuch\" in \"\"",
              "could not connect to display ",
              "Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found."},
             kFatal,
             {"cannot open a window: Qt has no platform plugin \"nosuch\"; the platform plugin "
              "\"xcb\" reached no display",
              kPlugins}},
        Case{"a plugin that fails for another reason",
             {"Cannot load library libqxcb.so: libxcb-cursor.so.0: cannot open shared object file",
              "Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found."},
             kFatal,
             {"cannot open a window: the platform plugin \"xcb\" could not start (Cannot load "
              "library libqxcb.so: libxcb-cursor.so.0: cannot open shared object file)"}},
        Case{"another fatal message",
             {"something else"},
             "QWidget: Must construct a QApplication",
             {"cannot open a window: QWidget: Must construct a QApplication"}}));

}  // namespace
