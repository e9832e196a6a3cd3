// The window as it opens, for the tests that look at it: shown, with a fixed
// secret, and with no win box to open.
#pragma once

#include <QWidget>
#include <memory>
#include <vector>

#include "fixed_source.h"
#include "form1.h"

namespace zirvo {

inline std::unique_ptr<Form1> ShownForm() {
    auto form =
        std::make_unique<Form1>(std::make_unique<FixedSource>(std::vector{0.5}), [](QWidget&) {});
    form->load();
    return form;
}

}  // namespace zirvo
