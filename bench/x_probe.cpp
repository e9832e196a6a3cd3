/*
 * Starts a private X server and the programs under test as child processes, watches their windows
 * for damage, and reads their memory and CPU figures from /proc. A caller brings up the server,
 * connects a watch to its display, spawns a program on that display and then pulls damage reports
 * one by one until a deadline. The watch has to be connected before the spawn, because it attaches
 * to windows as their creation is announced. Setup failures are thrown as runtime errors, which
 * the wrapper at the end turns into a message and exit status 1.
 */
#include "x_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

extern char** environ;

namespace zirvo::bench {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// Called in a forked child before exec, so that the child's output cannot mix with the printed
// results. If /dev/null cannot be opened, the inherited streams stay.
void QuietStandardStreams() {
    const int null = open("/dev/null", O_RDWR);
    if (null < 0) return;
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // With a standard stream closed in the parent, open may have returned 0, 1 or 2 itself;
    // closing that would undo the redirection.
    if (null > STDERR_FILENO) close(null);
}

// The environment of the program under test: ours, without anything that
// points it at another display, bus or runtime directory.
std::vector<std::string> ProgramEnvironment(const std::string& display,
                                            const std::string& runtimeDir) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const auto starts = [&](std::string_view prefix) { return entry.starts_with(prefix); };
        // Prefixes without an equals sign drop a whole family of variables, those with one drop a
        // single variable. The values added below therefore never stand beside an inherited
        // duplicate.
        if (starts("QT_") || starts("WAYLAND_") || starts("DBUS_") || starts("AT_SPI") ||
            starts("DISPLAY=") || starts("XDG_RUNTIME_DIR=") || starts("XDG_SESSION_TYPE=")) {
            continue;
        }
        env.emplace_back(entry);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
    env.push_back("QT_QPA_PLATFORM=xcb");
    return env;
}

// The number after "key:" in one of the process's files under /proc, or -1.
long ProcField(pid_t pid, const char* file, std::string_view key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        // The colon test keeps a key from matching a longer name that begins with it. strtol skips
        // the blanks and stops at the unit: "VmHWM:   51200 kB" gives 51200.
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':') {
            return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
        }
    }
    return -1;
}

}  // namespace

double MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

bool Rect::Intersects(const Rect& o) const {
    // Strict comparisons: rectangles that only share an edge do not intersect. With x 0 and width
    // 10, a neighbour starting at x 10 is outside.
    return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
}

// The server picks a free display number itself and writes it, with a newline, to the pipe given
// as -displayfd. Reading that line is also the wait for the server to be ready.
Xvfb::Xvfb(int dotsPerInch) {
    int fds[2];
    if (pipe(fds) != 0) Fail("pipe failed");
    pid_ = fork();
    if (pid_ < 0) Fail("fork failed");
    if (pid_ == 0) {
        close(fds[0]);
        setsid();
        QuietStandardStreams();
        const std::string fd = std::to_string(fds[1]);
        const std::string dpi = std::to_string(dotsPerInch);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-dpi",
               dpi.c_str(), "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // While the parent held its own write end, the read below would never see end of file if the
    // child died.
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        // The destructor does not run for a constructor that throws, so the child is reaped here.
        Kill(pid_);
        Fail("Xvfb did not start (is Debian's xvfb installed?)");
    }
    display_ = ":" + number;
}

Xvfb::~Xvfb() {
    if (pid_ > 0) Kill(pid_);
}

DesktopSession::DesktopSession(const std::string& display, const std::string& command) {
    if (command.empty()) return;
    pid_ = fork();
    if (pid_ < 0) Fail("fork failed");
    if (pid_ == 0) {
        // The shell becomes leader of a process group numbered by its pid, which the destructor
        // needs to signal everything the command started.
        setsid();
        QuietStandardStreams();
        setenv("DISPLAY", display.c_str(), 1);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // The command gives no sign of being ready, so it gets a fixed time to start.
    std::this_thread::sleep_for(std::chrono::seconds(3));
}

DesktopSession::~DesktopSession() {
    if (pid_ <= 0) return;
    // A negative pid addresses the whole group; Kill then ends and reaps the shell itself.
    kill(-pid_, SIGTERM);
    Kill(pid_);
}

DamageWatch::DamageWatch(const std::string& display) {
    int screenNumber = 0;
    connection_ = xcb_connect(display.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection_)) Fail("cannot connect to " + display);
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    auto screens = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&screens);
    root_ = screens.data->root;

    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
    if (damage == nullptr || !damage->present) Fail("the X server has no DAMAGE extension");
    // The server assigns extension event numbers at run time, so damage events are recognised
    // relative to this base.
    damageEvent_ = damage->first_event;
    // DAMAGE expects the version exchange before its other requests; the reply's content is not
    // used.
    std::free(xcb_damage_query_version_reply(
        connection_,
        xcb_damage_query_version(connection_, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));

    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_void_cookie_t cookie =
        xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
        std::free(error);
        Fail("cannot watch the root window");
    }
}

DamageWatch::~DamageWatch() { xcb_disconnect(connection_); }

// Forgets the previous program's windows, so that late damage on them is not taken for the next
// program's.
void DamageWatch::Reset() {
    mapped_ = 0;
    mappedWindows_.clear();
}

void DamageWatch::Handle(xcb_generic_event_t* event, std::optional<Damage>& damage) {
    // The top bit only marks events sent by another client.
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_CREATE_NOTIFY) {
        const auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
        if (e->parent != root_) return;
        // The watch must stand before the window can be drawn: the program
        // maps it only after this event was sent, and draws after the map.
        xcb_damage_create(connection_, xcb_generate_id(connection_), e->window,
                          XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        // Without the flush the request could sit in xcb's buffer while NextDamage sleeps.
        xcb_flush(connection_);
    } else if (type == XCB_MAP_NOTIFY) {
        const auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
        if (e->event != root_) return;
        mapped_ = e->window;
        mappedWindows_.push_back(e->window);
    } else if (type == XCB_DESTROY_NOTIFY) {
        const auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
        std::erase(mappedWindows_, e->window);
        if (mapped_ == e->window) mapped_ = 0;
    } else if (type == damageEvent_ + XCB_DAMAGE_NOTIFY) {
        const auto* e = reinterpret_cast<xcb_damage_notify_event_t*>(event);
        // Damage counts only on top-level windows that have been mapped and not destroyed.
        if (std::find(mappedWindows_.begin(), mappedWindows_.end(), e->drawable) ==
            mappedWindows_.end()) {
            return;
        }
        // The time is when the event is handled here, so callers should already be waiting in
        // NextDamage.
        damage = Damage{Clock::now(), e->drawable,
                        Rect{e->area.x, e->area.y, e->area.width, e->area.height}};
    }
}

std::optional<Damage> DamageWatch::NextDamage(Clock::time_point deadline) {
    pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
    for (;;) {
        // Events may already be in xcb's own queue, where ppoll cannot see them, so the queue is
        // drained before sleeping. A queued report is returned even when the deadline has passed.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
            std::optional<Damage> damage;
            Handle(event, damage);
            std::free(event);
            if (damage) return damage;
        }
        if (xcb_connection_has_error(connection_)) Fail("lost the X connection");
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return std::nullopt;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // With 1.5 s left this is 1 s and 500,000,000 ns. A timeout or a signal just leads round
        // the loop again.
        const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), ns % 1'000'000'000};
        ppoll(&fd, 1, &timeout, nullptr);
    }
}

Rect DamageWatch::WindowOnRoot(xcb_window_t window) {
    auto* where = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
    auto* size =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    if (where == nullptr || size == nullptr) Fail("the window went away");
    const Rect r{where->dst_x, where->dst_y, size->width, size->height};
    std::free(where);
    std::free(size);
    return r;
}

// Environment and arguments are built before the fork, leaving the child little to do. The
// pointers borrow from env, which outlives the execve. A failed exec is not reported here: the
// caller still gets a pid, and the child exits with 127.
pid_t Spawn(const std::string& program, const std::string& display, const std::string& runtimeDir) {
    const std::vector<std::string> env = ProgramEnvironment(display, runtimeDir);
    std::vector<char*> envp;
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const pid_t pid = fork();
    if (pid < 0) Fail("fork failed");
    if (pid == 0) {
        QuietStandardStreams();
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    return pid;
}

void Kill(pid_t pid) {
    // SIGKILL cannot be caught, and waitpid then reaps the child, so pid must be a child not yet
    // waited for.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
}

long PeakResidentKiB(pid_t pid) { return ProcField(pid, "status", "VmHWM"); }

long PrivateDirtyKiB(pid_t pid) { return ProcField(pid, "smaps_rollup", "Private_Dirty"); }

// Sums the first schedstat field, nanoseconds on the CPU, over the threads listed now: 2,500,000
// ns gives 2.5. Returns -1 if none can be read, as when the process is gone.
double CpuMilliseconds(pid_t pid) {
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    double total = 0;
    bool any = false;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double ns = 0;
        if (schedstat >> ns) {
            total += ns;
            any = true;
        }
    }
    return any ? total / 1e6 : -1;
}

RuntimeDir::RuntimeDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zirvo-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a runtime directory");
    path_ = pattern;  // mkdtemp makes it with mode 0700
}

RuntimeDir::~RuntimeDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Nearest rank on a sorted copy: for 5 values and 0.5, ceil(2.5) is rank 3, index 2. The clamp
// makes fraction 0 the minimum and 1 the maximum. Empty input gives NaN.
double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const auto rank =
        static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

double Median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // An even count averages the middle two: 1, 2, 3, 4 gives 2.5.
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Catching here also guarantees that the stack unwinds, so the destructors of main's locals stop
// the server and remove the runtime directory.
int RunReportingErrors(const char* program, int (*main)(int, char*[]), int argc, char* argv[]) {
    try {
        return main(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 1;
    }
}

}  // namespace zirvo::bench
