// ZOVCaptureBigButtonView: the Big Button function's tap area over the whole preview, with a hint near
// its top. Touches that begin on it stop here, so the screen's own touch handling (focus points) never
// sees them; the screen's tap recogniser on it fires the shutter.
#pragma once

#include <memory>

#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class ZOVCaptureBigButtonView : public ui::View {
public:
    static std::shared_ptr<ZOVCaptureBigButtonView> create(const base::Rect& frame);
    explicit ZOVCaptureBigButtonView(const base::Rect& frame);

    const std::shared_ptr<ui::Label>& hintLabel() const { return hintLabel_; }
    void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;

private:
    void initHint();
    std::shared_ptr<ui::Label> hintLabel_;
};
