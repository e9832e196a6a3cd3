// The modal "You Win!" box.
#pragma once

class QWidget;

namespace zirvo {

// Shows "You Win!" in a modal box over window, titled with the application's
// name, with one plain OK button and no icon, and returns once the player has
// dismissed it (OK, Return, Space or Escape). The box is wide enough for the
// desktop to show its whole title, and it keeps the keys while it is up.
void ShowWinBox(QWidget& window);

}  // namespace zirvo
