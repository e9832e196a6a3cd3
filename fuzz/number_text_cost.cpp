// Reads one long text with ToNumber, for counting the work it takes.
//   number_text_cost PREFIX_FILE UNIT_FILE SUFFIX_FILE LENGTH
// The text is the prefix, then the unit repeated until the text holds LENGTH
// bytes in all, then the suffix. Counted under callgrind with
// --toggle-collect on ToNumber, so building the text is not counted.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "number_text.h"

namespace {

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(2);
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PREFIX_FILE UNIT_FILE SUFFIX_FILE LENGTH\n", argv[0]);
        return 2;
    }
    const std::string prefix = ReadFile(argv[1]);
    const std::string unit = ReadFile(argv[2]);
    const std::string suffix = ReadFile(argv[3]);
    const std::size_t length = std::strtoull(argv[4], nullptr, 10);
    if (unit.empty()) {
        std::fprintf(stderr, "the unit is empty\n");
        return 2;
    }
    std::string text = prefix;
    text.reserve(length + unit.size());
    while (text.size() + suffix.size() < length) text += unit;
    text += suffix;
    const double value = zirvo::ToNumber(text);
    std::printf("%zu %.17g\n", text.size(), value);
    return 0;
}
