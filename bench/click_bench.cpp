// Click to paint: a real click on Enter (XTest input on a private Xvfb) to
// the first report of damage inside the hint label. The clicks alternate
// between an empty guess box (the out-of-range hint) and a typed 50.5 (a
// hint with Higher or Lower, never a win), so that every click changes the
// hint's text.
//
//   click_bench [--clicks N] GAME

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "form_layout.h"
#include "x_probe.h"

namespace zirvo::bench {
namespace {

constexpr int kDotsPerInch = 96;
constexpr auto kQuiet = std::chrono::milliseconds(30);

int Px(int twips) { return TwipsToPixels(twips, kDotsPerInch); }

const ControlLayout& Control(std::string_view name) {
    for (const auto& c : kForm1Controls) {
        if (c.name == name) return c;
    }
    throw std::logic_error("no such control");
}

// A control's rectangle in the window, in pixels.
Rect InWindow(std::string_view name) {
    const ControlLayout& c = Control(name);
    int left = c.left;
    int top = c.top;
    if (c.container != "Form1") {
        left += Control(c.container).left;
        top += Control(c.container).top;
    }
    return Rect{Px(left), Px(top), Px(c.width), Px(c.height)};
}

// Keycodes for the characters typed, from the server's keyboard map.
class Keyboard {
public:
    explicit Keyboard(xcb_connection_t* c) : connection_(c) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        first_ = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, first_, static_cast<uint8_t>(count)), nullptr);
        if (reply == nullptr) throw std::runtime_error("no keyboard map");
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        perCode_ = reply->keysyms_per_keycode;
        syms_.assign(syms, syms + count * perCode_);
        std::free(reply);
    }

    // Latin-1 characters are their own keysyms; only unshifted ones are used.
    uint8_t CodeFor(char ch) const {
        for (std::size_t i = 0; i < syms_.size(); i += perCode_) {
            if (syms_[i] == static_cast<xcb_keysym_t>(ch)) {
                return static_cast<uint8_t>(first_ + i / perCode_);
            }
        }
        throw std::runtime_error(std::string("no key for ") + ch);
    }

    void Type(const std::string& text) const {
        for (const char ch : text) {
            const uint8_t code = CodeFor(ch);
            xcb_test_fake_input(connection_, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                                0);
            xcb_test_fake_input(connection_, XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0,
                                0, 0);
        }
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
    uint8_t first_ = 0;
    int perCode_ = 1;
    std::vector<xcb_keysym_t> syms_;
};

// Waits until the window has had no damage for a while.
void Settle(DamageWatch& watch) {
    while (watch.NextDamage(Clock::now() + kQuiet)) {
    }
}

int Main(int argc, char* argv[]) {
    int clicks = 1000;
    std::string program;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--clicks") == 0 && i + 1 < argc) {
            clicks = std::atoi(argv[++i]);
        } else {
            program = argv[i];
        }
    }
    if (program.empty() || clicks < 1) {
        std::fprintf(stderr, "usage: click_bench [--clicks N] GAME\n");
        return 2;
    }

    Xvfb xvfb(kDotsPerInch);
    RuntimeDir runtime;
    DamageWatch watch(xvfb.display());
    xcb_connection_t* c = watch.connection();
    const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
    if (xtest == nullptr || !xtest->present) throw std::runtime_error("no XTEST extension");
    const Keyboard keyboard(c);

    const pid_t pid = Spawn(program, xvfb.display(), runtime.path());
    if (!watch.NextDamage(Clock::now() + std::chrono::seconds(30))) {
        Kill(pid);
        throw std::runtime_error(program + " drew nothing within 30 s");
    }
    Settle(watch);
    const xcb_window_t window = watch.mappedWindow();
    const Rect onRoot = watch.WindowOnRoot(window);
    const Rect enter = InWindow("Command1");
    const Rect hint = InWindow("Label2");

    // The pointer rests on Enter; without a window manager the keys typed
    // go to the window under it, and the focus is in the guess box.
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, watch.root(),
                        static_cast<int16_t>(onRoot.x + enter.x + enter.width / 2),
                        static_cast<int16_t>(onRoot.y + enter.y + enter.height / 2), 0);
    xcb_flush(c);
    Settle(watch);

    std::vector<double> latencies;
    int missed = 0;
    for (int i = 0; i < clicks; ++i) {
        if (i % 2 == 1) {
            keyboard.Type("50.5");
            Settle(watch);
        }
        const Clock::time_point pressed = Clock::now();
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(c);
        const Clock::time_point deadline = pressed + std::chrono::seconds(2);
        bool seen = false;
        while (const auto d = watch.NextDamage(deadline)) {
            if (d->window == window && d->area.Intersects(hint)) {
                latencies.push_back(MillisecondsBetween(pressed, d->when));
                seen = true;
                break;
            }
        }
        if (!seen) ++missed;
        Settle(watch);
    }
    Kill(pid);

    constexpr double kFrameMs = 1000.0 / 60.0;
    const double p50 = Median(latencies);
    const double p99 = Percentile(latencies, 0.99);
    std::printf("Click on Enter to repaint of the hint, %zu clicks", latencies.size());
    if (missed > 0) std::printf(" (%d without a repaint)", missed);
    std::printf("\n  p50 %7.3f ms  (%.2f frames of %.1f ms)\n", p50, p50 / kFrameMs, kFrameMs);
    std::printf("  p99 %7.3f ms  (%.2f frames)\n", p99, p99 / kFrameMs);
    std::printf("  max %7.3f ms\n", Percentile(latencies, 1.0));
    return missed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace zirvo::bench

int main(int argc, char* argv[]) {
    return zirvo::bench::RunReportingErrors("click_bench", zirvo::bench::Main, argc, argv);
}
