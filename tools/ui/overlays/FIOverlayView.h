// FIOverlayView: the base of the on-image overlays, transparent views laid over the filtered image view that
// draw a tool's guides and read and write its parameters only through their data provider, in coordinates
// normalised to the displayed image.
#pragma once

#include <memory>
#include <string>

#include "editmodel/core/ParameterValue.h"
#include "platform/base/Queue.h"
#include "platform/ui/View.h"
#include "tools/ui/overlays/FIOverlayViewDataProviderProtocol.h"

class FIOverlayView : public ui::View {
public:
    static constexpr double kFadeInDuration = 0.25;
    static constexpr double kHideDuration = 0.25;
    static constexpr double kAutoHideDelay = 1.0;

    // Overlays are shared views: make them with create<T>(frame), which also runs their set-up.
    template <typename T>
    static std::shared_ptr<T> create(const base::Rect& frame) {
        auto overlay = std::make_shared<T>(frame);
        overlay->initialize();
        return overlay;
    }
    explicit FIOverlayView(const base::Rect& frame);
    ~FIOverlayView() override;

    std::shared_ptr<FIOverlayViewDataProviderProtocol> dataProvider() const { return dataProvider_.lock(); }
    void setDataProvider(const std::shared_ptr<FIOverlayViewDataProviderProtocol>& provider) {
        dataProvider_ = provider;
    }

    bool overlayIsHidden() const { return overlayIsHidden_; }
    // Alpha 0.02 when hidden, the shown alpha otherwise; nothing when the value is the stored one.
    virtual void setOverlayIsHidden(bool hidden);
    // Alpha to 1 or to 0.02, over 0.25 s or at once; the hidden state stays as it is.
    void showOverlayAnimated(bool animated);
    void hideOverlayAnimated(bool animated);

    bool autoHideEnabled() const { return autoHideEnabled_; }
    void setAutoHideEnabled(bool enabled) { autoHideEnabled_ = enabled; }
    // Arms the one-shot hiding timer (only while auto-hide is enabled).
    void setAutoHideTimer();
    bool autoHideTimerPending() const { return autoHideTimerPending_; }
    void autoHideTimerFired();

    // What the owning tool tells its overlay about changes made elsewhere; empty here.
    virtual void didStartModalChangeOfFilter(const std::string& /*filter*/, const std::string& /*parameter*/) {}
    virtual void didChangeFilter(const std::string& /*filter*/, const std::string& /*parameter*/,
                                 const ParameterValue& /*value*/) {}
    virtual void didEndModalChangeOfFilter(const std::string& /*filter*/, const std::string& /*parameter*/) {}
    virtual void didSelectFilter(const std::string& /*filter*/, const std::string& /*parameter*/) {}
    virtual void imageBoundsDidChange() {}

    // The displayed image in this view's coordinates: the provider's answer, or the bounds without one.
    base::Rect displayRect() const;

    // The base's part of the set-up (the fade in), then the subclass's.
    void initialize();

protected:
    // Runs once the overlay is shared (recognisers and delegates need a shared owner).
    virtual void didInitialize() {}
    // Alpha of a shown overlay.
    virtual double shownAlpha() const { return 1.0; }
    // Sets the flag without touching alpha.
    void setOverlayIsHiddenDirectly(bool hidden) { overlayIsHidden_ = hidden; }
    // Animates alpha with user interaction allowed.
    void animateAlpha(double alpha, double duration, double delay = 0);

private:
    std::weak_ptr<FIOverlayViewDataProviderProtocol> dataProvider_;
    bool overlayIsHidden_ = false;
    bool autoHideEnabled_ = false;
    bool autoHideTimerPending_ = false;
    base::AfterHandle autoHideTimer_;
};
