// The work of the start that runs beside Qt's own: threads that load the
// font configuration and the X11 platform plugin while Qt starts, behind one
// object whose destruction joins them.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zirvo {

struct PlatformChoice;

class StartupOverlap {
public:
    // Starts the threads; the environment is read before, by the caller.
    explicit StartupOverlap(const PlatformChoice& platform);
    ~StartupOverlap();
    StartupOverlap(const StartupOverlap&) = delete;
    StartupOverlap& operator=(const StartupOverlap&) = delete;

    // Waits for the platform plugin's load.
    void PlatformLoaded();
    // Once fontconfig has loaded: for each family of the form's face, the
    // name the desktop's font rules put first for it; empty where it did not
    // run.
    const std::vector<std::string>& FaceAfterSubstitution();

private:
    class Threads;
    std::unique_ptr<Threads> threads_;
};

}  // namespace zirvo
