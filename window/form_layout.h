// The window's fixed layout, in twips (1/1440 inch; 15 twips are one pixel
// at 96 dpi), exactly as the original form describes it. Turned into widgets
// in one place: BuildForm (form_builder.h).
#pragma once

#include <array>
#include <string_view>

namespace zirvo {

enum class ControlKind { Frame, Label, TextBox, PushButton };

// Points of the window font; a control whose font is this uses the window's.
inline constexpr double kWindowFontPoints = 8.25;

// The form's face: "MS Sans Serif", or where the desktop lacks it, the first
// of its metric-compatible substitutes that the desktop has.
inline constexpr std::array<std::string_view, 4> kFaceFamilies{"MS Sans Serif", "Liberation Sans",
                                                               "Arial", "Helvetica"};

struct FormLayout {
    int clientWidth;   // twips
    int clientHeight;  // twips
    double fontPoints;
};

inline constexpr FormLayout kForm1{3120, 4080, kWindowFontPoints};

struct ControlLayout {
    std::string_view name;
    ControlKind kind;
    std::string_view container;  // "Form1" or the name of a frame
    std::string_view caption;    // caption or initial text
    int left;                    // twips, from the container's top-left corner
    int top;
    int width;
    int height;
    int tabIndex;
    double fontPoints;
};

// In creation order. Labels and the frame take no focus; their tab indices
// only complete the numbering.
inline constexpr std::array<ControlLayout, 12> kForm1Controls{{
    {"Frame1", ControlKind::Frame, "Form1", "Hint Box", 120, 2400, 2895, 855, 11,
     kWindowFontPoints},
    {"Label2", ControlKind::Label, "Frame1", "Welcome!", 120, 240, 2655, 495, 4, 18},
    {"Text3", ControlKind::TextBox, "Form1", "", 2040, 2010, 615, 285, 10, kWindowFontPoints},
    {"Text2", ControlKind::TextBox, "Form1", "0", 2040, 1680, 615, 285, 8, kWindowFontPoints},
    {"Command3", ControlKind::PushButton, "Form1", "New Game", 360, 3360, 1215, 495, 6,
     kWindowFontPoints},
    {"Text1", ControlKind::TextBox, "Form1", "", 360, 840, 855, 615, 2, 18},
    {"Command2", ControlKind::PushButton, "Form1", "Exit", 1800, 3360, 975, 495, 1,
     kWindowFontPoints},
    {"Command1", ControlKind::PushButton, "Form1", "Enter", 1320, 840, 1455, 615, 0,
     kWindowFontPoints},
    {"Label5", ControlKind::Label, "Form1", "Last Guess:", 600, 2040, 1215, 375, 9,
     kWindowFontPoints},
    {"Label4", ControlKind::Label, "Form1", "Guesses Taken:", 600, 1680, 1455, 255, 7,
     kWindowFontPoints},
    {"Label3", ControlKind::Label, "Form1", "The Zirvo Game", 360, 120, 2535, 375, 5, 12},
    {"Label1", ControlKind::Label, "Form1", "Pick a number from 1 to 100:", 360, 480, 2535, 255, 3,
     kWindowFontPoints},
}};

// Twips to pixels at a resolution in dots per inch, to the nearest pixel.
constexpr int TwipsToPixels(int twips, double dotsPerInch) {
    const double pixels = twips * dotsPerInch / 1440.0;
    return static_cast<int>(pixels + 0.5);
}

// How many times its size at a resolution the form is drawn to fill a space
// of so many pixels at that resolution: as large as it shows whole, its
// proportions kept.
constexpr double FillScale(int width, int height, double dotsPerInch) {
    const double across = width * 1440.0 / (kForm1.clientWidth * dotsPerInch);
    const double down = height * 1440.0 / (kForm1.clientHeight * dotsPerInch);
    return across < down ? across : down;
}

}  // namespace zirvo
