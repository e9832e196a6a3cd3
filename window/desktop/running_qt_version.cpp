// The one part of the platform choice that asks Qt: its version, which
// needs no application.
#include <QtGlobal>

#include "platform_choice.h"

namespace zirvo {

QtVersion RunningQtVersion() { return ParseQtVersion(qVersion()); }

}  // namespace zirvo
