/*
 * Adds fades and shadows through a view's layer, and cross-fades content by covering it with a
 * temporary snapshot. The functions share no state. crossFadeCurrentUpdates has to be called
 * before the content changes, since it captures the look at that moment.
 */
#include "app/ui/ViewUtilities.h"

#include "platform/base/Queue.h"
#include "platform/ui/Screen.h"

namespace ViewUtil {

void fadeAnimationWithDuration(ui::View& view, double duration) {
    view.layer().addFadeTransition(duration, ui::AnimationCurve::EaseInOut);
}

void crossFadeCurrentUpdates(const std::shared_ptr<ui::View>& view) {
    if (!view) return;
    std::shared_ptr<ui::View> snapshot = view->snapshotView();
    // The snapshot shows the view's own content, so it covers the view's bounds, untransformed.
    snapshot->setTransform(base::AffineTransform::identity());
    snapshot->setFrame(view->bounds());
    // The snapshot lies on top for about 0.26 s and would otherwise take touches meant for the
    // view.
    snapshot->setUserInteractionEnabled(false);
    view->addSubview(snapshot);
    std::weak_ptr<ui::View> weakSnapshot = snapshot;
    base::Queue::main().after(kCrossFadeDelay, [weakSnapshot] {
        auto faded = weakSnapshot.lock();
        if (!faded) return;
        ui::View::animate(
            kCrossFadeDuration, [faded] { faded->setAlpha(0); },
            [weakSnapshot](bool) {
                if (auto done = weakSnapshot.lock()) done->removeFromSuperview();
            });
    });
}

void setShadowWithRadius(ui::View& view, double radius) {
    ui::Layer& layer = view.layer();
    layer.setShadowColor(ui::Color::black());
    layer.setShadowOffset({0, 0});
    layer.setShadowOpacity(1);
    layer.setShadowRadius(radius);
    layer.setShouldRasterize(true);
    // A rasterised layer is drawn from a bitmap, which would look blurred on a dense screen
    // without the matching scale.
    layer.setRasterizationScale(ui::Screen::main().scale());
}

}  // namespace ViewUtil
