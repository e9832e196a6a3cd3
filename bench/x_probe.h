// What the start-up and click benchmarks share: a private Xvfb, a watch on
// the top-level windows of the display through the X DAMAGE extension, and
// starting the program under test on that display.
#pragma once

#include <sys/types.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zirvo::bench {

using Clock = std::chrono::steady_clock;

double MillisecondsBetween(Clock::time_point from, Clock::time_point to);

// A private Xvfb on a free display, ended with the object.
class Xvfb {
public:
    explicit Xvfb(int dotsPerInch = 96);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A command run with sh beside the programs on a display, in a process
// group of its own that ends with it; none for an empty command. It is
// given a few seconds to settle before the first start.
class DesktopSession {
public:
    DesktopSession(const std::string& display, const std::string& command);
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

private:
    pid_t pid_ = -1;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool Intersects(const Rect& other) const;
};

// One report of damage: when it arrived, on which window, which rectangle.
struct Damage {
    Clock::time_point when;
    xcb_window_t window = 0;
    Rect area;
};

// A connection that sees every new top-level window, puts a damage watch on
// it as soon as it is created, and tells when windows are mapped and drawn.
class DamageWatch {
public:
    explicit DamageWatch(const std::string& display);
    ~DamageWatch();
    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }

    // Waits until the deadline for the next damage report on a mapped
    // top-level window; nothing when the deadline passes first.
    std::optional<Damage> NextDamage(Clock::time_point deadline);

    // Forgets the windows seen so far (after the program has ended).
    void Reset();

    // The most recently mapped top-level window, 0 if none.
    xcb_window_t mappedWindow() const { return mapped_; }

    // Where a window's top-left corner is on the root window.
    Rect WindowOnRoot(xcb_window_t window);

private:
    void Handle(xcb_generic_event_t* event, std::optional<Damage>& damage);

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    uint8_t damageEvent_ = 0;
    xcb_window_t mapped_ = 0;
    std::vector<xcb_window_t> mappedWindows_;
};

// Starts a program on the display with standard output and error going
// nowhere; returns its pid.
pid_t Spawn(const std::string& program, const std::string& display, const std::string& runtimeDir);

// Ends a program started with Spawn and waits for it.
void Kill(pid_t pid);

// The peak resident set (VmHWM) of a process in kibibytes, -1 if unknown.
long PeakResidentKiB(pid_t pid);
// Its private dirty memory now (Private_Dirty of smaps_rollup), in KiB; -1 if unknown.
long PrivateDirtyKiB(pid_t pid);

// The CPU time all threads of a process have used so far, in milliseconds
// (from /proc/PID/task/*/schedstat), -1 if unknown.
double CpuMilliseconds(pid_t pid);

// A private, empty XDG_RUNTIME_DIR, removed with the object.
class RuntimeDir {
public:
    RuntimeDir();
    ~RuntimeDir();
    RuntimeDir(const RuntimeDir&) = delete;
    RuntimeDir& operator=(const RuntimeDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// An order statistic of a sample by nearest rank: 0.99 is the p99, 0 the
// smallest value, 1 the largest.
double Percentile(std::vector<double> values, double fraction);

// The middle value, or the mean of the two middle values.
double Median(std::vector<double> values);

// Runs a benchmark's main; what it throws is printed as "program: what" and
// gives status 1.
int RunReportingErrors(const char* program, int (*main)(int, char*[]), int argc, char* argv[]);

}  // namespace zirvo::bench
