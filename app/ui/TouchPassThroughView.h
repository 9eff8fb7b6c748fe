// TouchPassThroughView: a view that never takes a touch itself; only its subviews do, and touches
// elsewhere reach what lies behind it.
#pragma once

#include <memory>

#include "platform/ui/View.h"

class TouchPassThroughView : public ui::View {
public:
    using ui::View::View;
    std::shared_ptr<ui::View> hitTest(base::Point point, const ui::Event* event) override;
};
