// The FLTK floor for the start-up benchmark: the game's twelve controls as
// FLTK's nearest widgets (boxes for the labels, a framed group for the hint
// box, inputs and buttons), at the same pixel rectangles at 96 dpi, in FLTK's
// default look. A lighter toolkit's cost for the same window.

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Window.H>

namespace {

void Label(int x, int y, int w, int h, const char* text, int size = FL_NORMAL_SIZE) {
    auto* box = new Fl_Box(x, y, w, h, text);
    box->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE);
    box->labelsize(size);
}

}  // namespace

int main(int argc, char* argv[]) {
    Fl_Window window(208, 272);

    // FLTK places children in window coordinates; the frame is at 8,160.
    auto* frame = new Fl_Group(8, 160, 193, 57, "Hint Box");
    frame->box(FL_BORDER_FRAME);
    frame->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    Label(16, 176, 177, 33, "Welcome!", 24);
    frame->end();
    new Fl_Input(136, 134, 41, 19);
    (new Fl_Input(136, 112, 41, 19))->value("0");
    new Fl_Button(24, 224, 81, 33, "New Game");
    auto* guess = new Fl_Input(24, 56, 57, 41);
    new Fl_Button(120, 224, 65, 33, "Exit");
    new Fl_Button(88, 56, 97, 41, "Enter");
    Label(40, 136, 81, 25, "Last Guess:");
    Label(40, 112, 97, 17, "Guesses Taken:");
    Label(24, 8, 169, 25, "The Zirvo Game", 16);
    Label(24, 32, 169, 17, "Pick a number from 1 to 100:");
    window.end();

    window.show(argc, argv);
    guess->take_focus();
    return Fl::run();
}
