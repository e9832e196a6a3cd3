#include "font_configuration.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace zirvo {

// FcInit parses the configuration, builds the fonts, and then also parses
// every template in fontconfig's folder of available rules, enabled or not,
// only to keep their descriptions for tools that list them: as many files
// again, which nothing in the game reads. Here the configuration is parsed and
// built with fontconfig's own calls. Wherever that could differ from FcInit's
// result (a configuration that does not parse or names no cache folder, or
// fontconfig's debugging output asked for), FcInit does it all as usual.
void LoadFontConfiguration() {
    const char* debugging = std::getenv("FC_DEBUG");
    FcConfig* config = (debugging == nullptr || *debugging == '\0') ? FcConfigCreate() : nullptr;
    bool current = false;
    if (config != nullptr && FcConfigParseAndLoad(config, nullptr, FcTrue)) {
        FcStrList* cacheFolders = FcConfigGetCacheDirs(config);
        const bool cached = cacheFolders != nullptr && FcStrListNext(cacheFolders) != nullptr;
        if (cacheFolders != nullptr) FcStrListDone(cacheFolders);
        current = cached && FcConfigBuildFonts(config) && FcConfigSetCurrent(config);
    }
    // Since fontconfig 2.12 the current configuration holds a reference of
    // its own; before, it took this one over.
    constexpr int kSetCurrentReferences = 21200;
    if (config != nullptr && (!current || FcGetVersion() >= kSetCurrentReferences)) {
        FcConfigDestroy(config);
    }
    if (!current) FcInit();
}

std::string FamilyAfterSubstitution(std::string_view family) {
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return std::string(family);
    const std::string name(family);
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcChar8* first = nullptr;
    std::string substituted;
    if (FcPatternGetString(pattern, FC_FAMILY, 0, &first) == FcResultMatch && first != nullptr) {
        substituted = reinterpret_cast<const char*>(first);
    }
    FcPatternDestroy(pattern);
    return substituted;
}

}  // namespace zirvo
