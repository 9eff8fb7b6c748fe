/*
 * Lays a view over the preview that carries one rounded hint label and absorbs the start of
 * touches. The hint is added by create after construction, so a view made through the constructor
 * alone has no label.
 */
#include "camera/ui/ZOVCaptureBigButtonView.h"

#include "platform/base/Localized.h"

std::shared_ptr<ZOVCaptureBigButtonView> ZOVCaptureBigButtonView::create(const base::Rect& frame) {
    auto view = std::make_shared<ZOVCaptureBigButtonView>(frame);
    view->initHint();
    return view;
}

ZOVCaptureBigButtonView::ZOVCaptureBigButtonView(const base::Rect& frame) : ui::View(frame) {}

void ZOVCaptureBigButtonView::initHint() {
    hintLabel_ = std::make_shared<ui::Label>();
    hintLabel_->setText(base::localized("Tap anywhere to take photo"));
    hintLabel_->setTextAlignment(ui::TextAlignment::Center);
    hintLabel_->setTextColor(ui::Color::white());
    hintLabel_->setBackgroundColor(ui::Color::black());
    hintLabel_->setNumberOfLines(0);
    hintLabel_->setLineBreakMode(ui::LineBreakMode::WordWrap);
    hintLabel_->sizeToFit();
    // A negative inset enlarges: a fitted text of 200 by 20 becomes a label of 220 by 40, leaving
    // 10 points around it.
    const base::Rect fitted = hintLabel_->bounds().insetBy(-10, -10);
    hintLabel_->setBounds(base::Rect(0, 0, fitted.width(), fitted.height()));
    hintLabel_->setCenter({bounds().midX(), bounds().height() * 0.1});
    hintLabel_->layer().setCornerRadius(10);
    hintLabel_->layer().setMasksToBounds(true);
    hintLabel_->setAlpha(0.75);
    // The top margin stays fixed while the side margins flex, so the hint remains centred when the
    // view is resized.
    hintLabel_->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                    ui::Autoresizing::FlexibleRightMargin |
                                    ui::Autoresizing::FlexibleBottomMargin);
    addSubview(hintLabel_);
}

// Touches stop here: the screen behind must not move its focus point; recognisers still see them.
void ZOVCaptureBigButtonView::touchesBegan(const ui::TouchSet&, const ui::Event&) {}
