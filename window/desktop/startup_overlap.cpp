#include "startup_overlap.h"

#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "form_layout.h"
#include "platform_choice.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(ZIRVO_QT_PLUGINS_DIR)
#include <dlfcn.h>
#endif

#if defined(ZIRVO_HAVE_FONTCONFIG)
#include "font_configuration.h"
#endif

namespace zirvo {
namespace {

// The first font the window asks for makes fontconfig read its configuration
// (some fifty files) and map its caches. That is started here on a thread of
// its own, so that it runs while Qt loads its platform plugin and connects to
// the display; the window waits for it before its first font, so that it is
// never done twice. The same thread then runs the desktop's font rules for
// each family of the form's face, which the window would otherwise run as it
// chooses its face. Fontconfig may be used from any thread.
class FontConfigurationLoad {
public:
    FontConfigurationLoad() {
#if defined(ZIRVO_HAVE_FONTCONFIG)
        try {
            thread_ = std::jthread([this] {
                LoadFontConfiguration();
                for (const std::string_view family : kFaceFamilies) {
                    faceAfterSubstitution_.push_back(FamilyAfterSubstitution(family));
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: the first font loads it as it always does.
        }
#endif
    }
    // Once the thread has ended: for each family of the form's face, the name
    // the desktop's font rules put first for it; empty where it did not run.
    const std::vector<std::string>& FaceAfterSubstitution() {
        if (thread_.joinable()) thread_.join();
        return faceAfterSubstitution_;
    }

private:
    std::vector<std::string> faceAfterSubstitution_;  // written by the thread only
    std::jthread thread_;  // last: joined, at the latest, before the names go
};

// On X11 the first thing QApplication does that takes time is to load its
// platform plugin and the two dozen X libraries it links, one after the
// other, with the loader's lock held. Loaded here on a thread from the top of
// main, they are mapped and relocated while Qt reads its own settings, and
// Qt's own load of the same file then finds them loaded. Only where Qt will
// choose that plugin from its own folder; elsewhere nothing is loaded. The
// two libraries the plugin itself opens next, for the pointer's cursor theme
// and for composed keys, follow on the same thread.
class PlatformPluginLoad {
public:
    explicit PlatformPluginLoad(const PlatformChoice& choice) {
#if defined(ZIRVO_QT_PLUGINS_DIR)
        if (choice.first != "xcb" || !choice.fromQtFolder) return;
        const bool compose = choice.composeInput;
        try {
            thread_ = std::jthread([compose] {
                // Kept loaded, as Qt keeps them until the end.
                (void)dlopen(ZIRVO_QT_PLUGINS_DIR "/platforms/libqxcb.so", RTLD_NOW | RTLD_LOCAL);
                (void)dlopen("libXcursor.so.1", RTLD_NOW | RTLD_LOCAL);
                if (compose) {
                    (void)dlopen(ZIRVO_QT_PLUGINS_DIR
                                 "/platforminputcontexts/libcomposeplatforminputcontextplugin.so",
                                 RTLD_NOW | RTLD_LOCAL);
                }
            });
        } catch (const std::system_error&) {
            // No thread to be had: Qt loads the plugin as it always does.
        }
#else
        (void)choice;
#endif
    }
    void Wait() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::jthread thread_;  // joined at the latest when the start ends
};

}  // namespace

class StartupOverlap::Threads {
public:
    explicit Threads(const PlatformChoice& choice) : platform(choice) {}

    FontConfigurationLoad fonts;
    PlatformPluginLoad platform;
};

StartupOverlap::StartupOverlap(const PlatformChoice& platform) {
#if defined(__GLIBC__)
    // One malloc arena for all the game's threads. A thread of its own would
    // get an arena of its own, and what fontconfig frees there at the start
    // (some 90 KiB) would stay dirty where the main thread never reuses it.
    mallopt(M_ARENA_MAX, 1);
#endif
    threads_ = std::make_unique<Threads>(platform);
}

StartupOverlap::~StartupOverlap() = default;

void StartupOverlap::PlatformLoaded() { threads_->platform.Wait(); }
const std::vector<std::string>& StartupOverlap::FaceAfterSubstitution() {
    return threads_->fonts.FaceAfterSubstitution();
}

}  // namespace zirvo
