/*
 * Carries a progress panel from show to done, with three timers deciding when one step hands over
 * to the next. wantsShow_ holds what the caller last asked for, showing_ runs from showNow until
 * done, and finished_ is set by done and cleared by show, so that a HUD can be shown again.
 * Setters that change size or place ask for a layout; layoutSubviews then picks the indicator for
 * the mode, sizes the bezel and stacks its contents. Timer callbacks hold the HUD weakly, so a
 * pending timer does not keep it alive.
 */
#include "platform/ui/ProgressHUD.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Clock.h"

namespace ui {

// Draws determinate progress: a pie, a ring or a bar.
class ProgressHUD::ProgressView : public View {
public:
    ProgressView(ProgressHUD& hud) : View(base::Rect(0, 0, 37, 37)), hud_(hud) {
        setOpaque(false);
        setUserInteractionEnabled(false);
    }
    void draw(GraphicsContext& context, const base::Rect& rect) override {
        Color color = hud_.contentColor();
        double progress = std::clamp(hud_.progress(), 0.0, 1.0);
        switch (hud_.mode()) {
            case ProgressHUDMode::DeterminateHorizontalBar: {
                base::Rect bar = rect.insetBy(1, 1);
                BezierPath outline = BezierPath::roundedRect(bar, bar.height() / 2);
                outline.lineWidth = 2;
                context.setStrokeColor(color);
                context.strokePath(outline);
                base::Rect fill = bar.insetBy(3, 3);
                // The fill is never narrower than it is high, so its round ends keep their shape
                // at small values. A rect of 120 by 10 leaves a fill of 112 by 2: progress 0.5
                // gives 56, and 0.01 gives 2 instead of 1.12.
                fill.size.width = std::max(fill.height(), fill.width() * progress);
                if (progress > 0) {
                    context.setFillColor(color);
                    context.fillPath(BezierPath::roundedRect(fill, fill.height() / 2));
                }
                break;
            }
            case ProgressHUDMode::AnnularDeterminate: {
                base::Point c = rect.center();
                double r = std::min(rect.width(), rect.height()) / 2 - 2;
                BezierPath track = BezierPath::arc(c, r, 0, 2 * M_PI, true);
                track.lineWidth = 2;
                context.setStrokeColor(color.withAlpha(0.15));
                context.strokePath(track);
                if (progress > 0) {
                    // Angles start at -pi/2, the top, and the sweep grows with progress: at 0.25
                    // the arc ends at angle 0, on the right. At 0 nothing is drawn, as the round
                    // cap would leave a dot.
                    BezierPath arc = BezierPath::arc(c, r, -M_PI / 2, -M_PI / 2 + 2 * M_PI * progress, true);
                    arc.lineWidth = 2;
                    arc.lineCap = LineCap::Round;
                    context.setStrokeColor(color);
                    context.strokePath(arc);
                }
                break;
            }
            default: {
                base::Point c = rect.center();
                double r = std::min(rect.width(), rect.height()) / 2 - 1;
                context.setStrokeColor(color);
                context.setLineWidth(2);
                context.strokeEllipse(base::Rect(c.x - r, c.y - r, 2 * r, 2 * r));
                if (progress > 0) {
                    BezierPath pie;
                    pie.moveTo(c);
                    // The pie is 3 points smaller in radius than the circle around it: in a 37
                    // point square, 14.5 inside 17.5.
                    pie.addArc(c, r - 3, -M_PI / 2, -M_PI / 2 + 2 * M_PI * progress, true);
                    pie.close();
                    context.setFillColor(color);
                    context.fillPath(pie);
                }
                break;
            }
        }
    }

private:
    // A plain reference, since the HUD owns this view through progressView_ and a shared pointer
    // back would be a cycle.
    ProgressHUD& hud_;
};

// Starts at alpha 0, so nothing is seen until showNow. The parts are built here but join the view
// tree in layoutSubviews, as no shared pointer owns the HUD yet while its constructor runs.
ProgressHUD::ProgressHUD(const base::Rect& frame) : View(frame) {
    setAutoresizingMask(Autoresizing::FlexibleSize);
    setOpaque(false);
    setAlpha(0);
    bezel_ = std::make_shared<View>(base::Rect(0, 0, 100, 100));
    bezel_->setBackgroundColor(bezelColor_);
    bezel_->layer().setCornerRadius(10);
    bezel_->setClipsToBounds(true);
    spinner_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::Large);
    spinner_->setColor(contentColor_);
    progressView_ = std::make_shared<ProgressView>(*this);
    label_ = std::make_shared<Label>();
    label_->setFont(Font::systemFont(16, FontWeight::Semibold));
    label_->setTextAlignment(TextAlignment::Center);
    label_->setTextColor(contentColor_);
    detailsLabel_ = std::make_shared<Label>();
    detailsLabel_->setFont(Font::systemFont(12, FontWeight::Semibold));
    detailsLabel_->setTextAlignment(TextAlignment::Center);
    detailsLabel_->setTextColor(contentColor_);
    detailsLabel_->setNumberOfLines(0);
}

// The HUD takes the view's bounds at this moment and follows later changes through its flexible
// size mask. It leaves the view by itself once hidden; a null view gives null.
std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(const std::shared_ptr<View>& view, bool animated) {
    if (!view) return nullptr;
    auto hud = std::make_shared<ProgressHUD>(view->bounds());
    hud->setRemoveFromSuperViewOnHide(true);
    view->addSubview(hud);
    hud->show(animated);
    return hud;
}

std::shared_ptr<ProgressHUD> ProgressHUD::HUDForView(const std::shared_ptr<View>& view) {
    if (!view) return nullptr;
    const auto& subviews = view->subviews();
    // Searched from the last subview back, so the topmost HUD wins. One that has finished but
    // stays in the view is passed over; one still fading out is found, as finished_ is set only in
    // done.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
        if (auto hud = std::dynamic_pointer_cast<ProgressHUD>(*it); hud && !hud->finished_) return hud;
    return nullptr;
}

bool ProgressHUD::hideHUDForView(const std::shared_ptr<View>& view, bool animated) {
    auto hud = HUDForView(view);
    if (!hud) return false;
    hud->setRemoveFromSuperViewOnHide(true);
    hud->hide(animated);
    return true;
}

void ProgressHUD::setMode(ProgressHUDMode mode) {
    mode_ = mode;
    setNeedsLayout();
}

void ProgressHUD::setProgress(double progress) {
    progress_ = std::clamp(progress, 0.0, 1.0);
    progressView_->setNeedsDisplay();
}

// The old view leaves the bezel at once; the new one joins it in the next layout. Its bounds give
// the indicator size, so it needs its size before then. Null is allowed and leaves no indicator in
// CustomView mode.
void ProgressHUD::setCustomView(const std::shared_ptr<View>& view) {
    if (customView_) customView_->removeFromSuperview();
    customView_ = view;
    setNeedsLayout();
}

void ProgressHUD::setBezelColor(const Color& color) {
    bezelColor_ = color;
    bezel_->setBackgroundColor(color);
}

void ProgressHUD::setContentColor(const Color& color) {
    contentColor_ = color;
    spinner_->setColor(color);
    label_->setTextColor(color);
    detailsLabel_->setTextColor(color);
    // The progress view keeps no colour of its own: it reads contentColor while drawing, so a
    // redraw is enough.
    progressView_->setNeedsDisplay();
}

void ProgressHUD::setOffset(base::Point offset) {
    offset_ = offset;
    setNeedsLayout();
}

void ProgressHUD::setMargin(double margin) {
    margin_ = margin;
    setNeedsLayout();
}

void ProgressHUD::layoutSubviews() {
    // Layout runs many times, so a part is added only while its parent is not yet the right one.
    if (bezel_->superview().get() != this) addSubview(bezel_);
    for (const std::shared_ptr<View>& view :
         std::vector<std::shared_ptr<View>>{spinner_, progressView_, label_, detailsLabel_})
        if (view->superview() != bezel_) bezel_->addSubview(view);
    if (customView_ && customView_->superview() != bezel_) bezel_->addSubview(customView_);

    std::shared_ptr<View> indicator;
    switch (mode_) {
        case ProgressHUDMode::Indeterminate:
            indicator = spinner_;
            break;
        case ProgressHUDMode::Determinate:
        case ProgressHUDMode::AnnularDeterminate:
            progressView_->setBounds(base::Rect(0, 0, 37, 37));
            indicator = progressView_;
            break;
        case ProgressHUDMode::DeterminateHorizontalBar:
            progressView_->setBounds(base::Rect(0, 0, 120, 10));
            indicator = progressView_;
            break;
        case ProgressHUDMode::CustomView:
            indicator = customView_;
            break;
        case ProgressHUDMode::Text:
            break;
    }
    // In Text mode, or CustomView mode with no view set, indicator is null: the spinner stops and
    // the other indicators are hidden.
    if (indicator == spinner_)
        spinner_->startAnimating();
    else
        spinner_->stopAnimating();
    progressView_->setHidden(indicator != progressView_);
    if (customView_) customView_->setHidden(indicator != customView_);

    // Leaves one margin inside the bezel and one outside it on both sides: a HUD 320 wide with
    // margin 20 gives text at most 240, hence a bezel of at most 280 for text. The floor of 0
    // covers a HUD narrower than four margins.
    const double maxWidth = std::max(0.0, bounds().width() - 4 * margin_);
    base::Size labelSize = label_->text().empty() ? base::Size{0, 0} : label_->sizeThatFits({maxWidth, 0});
    labelSize.width = std::min(labelSize.width, maxWidth);
    base::Size detailsSize =
        detailsLabel_->text().empty() ? base::Size{0, 0} : detailsLabel_->sizeThatFits({maxWidth, 0});
    detailsSize.width = std::min(detailsSize.width, maxWidth);
    base::Size indicatorSize = indicator ? indicator->bounds().size : base::Size{0, 0};
    const double spacing = 8;
    double width = std::max({indicatorSize.width, labelSize.width, detailsSize.width});
    double height = indicatorSize.height + labelSize.height + detailsSize.height;
    // Empty parts take no gap: an indicator with a label and no details counts two parts and one
    // spacing of 8.
    int parts = int(indicatorSize.height > 0) + int(labelSize.height > 0) + int(detailsSize.height > 0);
    if (parts > 1) height += spacing * (parts - 1);
    width += 2 * margin_;
    height += 2 * margin_;
    // Width is raised to the height, but height is not raised to the width. With margin 20, a 37
    // point indicator alone comes to 77 by 77 and grows to 100 by 100; with a label of 80 by 20 it
    // is 120 by 105.
    if (mode_ != ProgressHUDMode::Text && mode_ != ProgressHUDMode::DeterminateHorizontalBar) {
        width = std::max(width, height);  // square when it holds an indicator
        width = std::max(width, 100.0);
        height = std::max(height, 100.0);
    }
    base::Rect b = bounds();
    bezel_->setFrame(
        base::Rect(b.midX() - width / 2 + offset_.x, b.midY() - height / 2 + offset_.y, width, height));
    double y = (height - (height - 2 * margin_ < 0 ? 0 : 0)) / 2 -
               (indicatorSize.height + labelSize.height + detailsSize.height +
                (parts > 1 ? spacing * (parts - 1) : 0)) /
                   2;
    // Centres a part across the bezel and moves y below it for the next one, so the order of the
    // calls is the order on screen. A part without height keeps its old frame and takes no
    // spacing.
    auto place = [&](const std::shared_ptr<View>& view, base::Size size) {
        if (size.height <= 0) return;
        view->setFrame(base::Rect((width - size.width) / 2, y, size.width, size.height));
        y += size.height + spacing;
    };
    if (indicator) place(indicator, indicatorSize);
    place(label_, labelSize);
    place(detailsLabel_, detailsSize);
}

std::shared_ptr<View> ProgressHUD::hitTest(base::Point point, const Event* event) {
    if (passThrough_) return nullptr;
    return View::hitTest(point, event);
}

// Cancels a delayed hide and one waiting for the minimum time, so that a hide asked for earlier
// does not take down the HUD shown now. With a grace time, only the timer calls showNow.
void ProgressHUD::show(bool animated) {
    finished_ = false;
    wantsShow_ = true;
    delayTimer_.cancel();
    minShowTimer_.cancel();
    if (graceTime_ > 0) {
        std::weak_ptr<View> weak = weak_from_this();
        graceTimer_.cancel();
        graceTimer_ = base::Queue::main().after(graceTime_, [weak, animated] {
            // The HUD may have gone, or been asked to hide, before the timer fires; either way
            // nothing is shown.
            auto hud = std::static_pointer_cast<ProgressHUD>(weak.lock());
            if (hud && hud->wantsShow_ && !hud->finished_) hud->showNow(animated);
        });
        return;
    }
    showNow(animated);
}

// The minimum time counts from here, not from show, so the grace time is no part of it.
void ProgressHUD::showNow(bool animated) {
    showing_ = true;
    shownAt_ = base::Clock::current().now();
    setNeedsLayout();
    if (animated) {
        bezel_->setTransform(base::AffineTransform::scale(0.5, 0.5));
        View::animate(kFadeDuration, 0, AnimationOptions::withCurve(AnimationCurve::EaseOut), [this] {
            setAlpha(1);
            bezel_->setTransform(base::AffineTransform::identity());
        });
    } else {
        View::performWithoutAnimation([this] { setAlpha(1); });
    }
}

// Ends a pending grace wait first, so that short work never shows the HUD; done still runs then
// and calls the completion block.
void ProgressHUD::hide(bool animated) {
    wantsShow_ = false;
    graceTimer_.cancel();
    if (!showing_) {
        // Never shown (still in the grace time): done at once.
        done();
        return;
    }
    double shownFor = base::Clock::current().now() - shownAt_;
    // Waits only for the rest: with a minimum of 1 second and 0.3 already shown, the timer runs
    // 0.7. Until then showing_ stays true while wantsShow_ is already false.
    if (minShowTime_ > 0 && shownFor < minShowTime_) {
        std::weak_ptr<View> weak = weak_from_this();
        minShowTimer_.cancel();
        minShowTimer_ = base::Queue::main().after(minShowTime_ - shownFor, [weak, animated] {
            if (auto hud = std::static_pointer_cast<ProgressHUD>(weak.lock())) hud->hideNow(animated);
        });
        return;
    }
    hideNow(animated);
}

// wantsShow_ stays true until the timer fires, so standsUp holds through the delay. A second
// delayed hide replaces the first, and a show cancels it.
void ProgressHUD::hide(bool animated, double delay) {
    std::weak_ptr<View> weak = weak_from_this();
    delayTimer_.cancel();
    delayTimer_ = base::Queue::main().after(delay, [weak, animated] {
        if (auto hud = std::static_pointer_cast<ProgressHUD>(weak.lock())) hud->hide(animated);
    });
}

// With animation, done waits for the fade to complete, and the weak pointer covers a HUD freed
// meanwhile; without it, done runs before this returns.
void ProgressHUD::hideNow(bool animated) {
    if (finished_) return;
    std::weak_ptr<View> weak = weak_from_this();
    if (animated) {
        View::animate(
            kFadeDuration, 0, AnimationOptions::withCurve(AnimationCurve::EaseIn),
            [this] {
                setAlpha(0);
                bezel_->setTransform(base::AffineTransform::scale(0.5, 0.5));
            },
            [weak](bool) {
                if (auto hud = std::static_pointer_cast<ProgressHUD>(weak.lock())) hud->done();
            });
    } else {
        setAlpha(0);
        done();
    }
}

void ProgressHUD::done() {
    if (finished_) return;
    // Set before the completion block runs, so that a repeated done returns at once and the block
    // is called once per showing.
    finished_ = true;
    showing_ = false;
    spinner_->stopAnimating();
    // Undoes the shrinking of the fade-out; a later show without animation sets only the alpha and
    // would otherwise show a half-size bezel.
    bezel_->setTransform(base::AffineTransform::identity());
    // The superview may hold the last reference, so this one keeps the HUD alive until the end of
    // the method.
    auto keep = shared_from_this();
    if (removeOnHide_) removeFromSuperview();
    // Called through a copy, so the block may replace completionBlock while it runs.
    if (auto completion = completionBlock) completion();
}

}  // namespace ui
