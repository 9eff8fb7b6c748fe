/*
 * Builds and wires panels whose dials each edit one document parameter. Dial events arrive through
 * wireControl at four small handlers, which find the sender's parameter where they need it and
 * leave storing, resetting and rendering to the base panel. The tonal-band panel creates dials and
 * captions in loadView, wires, fills and paints them in viewDidLoad, and swings them to the
 * current values when the filter configuration changes. Dials and parameters are matched by index,
 * so the order of creation must agree with parameterForDialIndex.
 */
#include "tools/ui/ZOVDialPanelSupport.h"

#include <algorithm>

#include "app/ui/ZOVUISkin.h"
#include "editmodel/ui/ZOVFilteredImageViewProtocol.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/Label.h"
#include "tools/ui/ZOVDial.h"

namespace DialPanelSupport {

// Of 5 dials, dial 1 has centre 0.25 and half-width 0.1, so its band is 0.15 to 0.35, while dial 0
// is cut off at 0 and covers 0 to 0.1. A single dial is centred at 0.5 and covers 0 to 1.
ToneBand toneBandForDial(int index, int count) {
    const float center = count > 1 ? float(index) / float(count - 1) : 0.5f;
    const float half = 0.5f / float(std::max(count, 1));
    return {center, std::max(center - half, 0.0f), std::min(center + half, 1.0f)};
}

float ringGreyForDial(int index, int count) {
    const ToneBand band = toneBandForDial(index, count);
    return index == 0 ? band.end : band.center;
}

ui::Image gradientDiscImage(base::Size size, double inset, const ui::Color& from, const ui::Color& to) {
    return ui::ImageRenderer(size).image([&](ui::GraphicsContext& context) {
        const base::Rect disc = base::Rect{0, 0, size.width, size.height}.insetBy(inset, inset);
        // The clip has to be set before the gradient is drawn. The gradient runs between the
        // disc's own edges, not the image's, so the inset cuts off none of the tones.
        context.clipToPath(ui::BezierPath::ovalInRect(disc));
        context.drawLinearGradient({{0, from}, {1, to}}, {disc.minX(), disc.midY()}, {disc.maxX(), disc.midY()});
    });
}

}  // namespace DialPanelSupport

// ---- Dial handlers ----

void ZOVDialPanelViewController::dialStarted(ZOVDial&) { controlStarted(); }

void ZOVDialPanelViewController::dialStopped(ZOVDial&) { controlStopped(); }

void ZOVDialPanelViewController::dialChanged(ZOVDial& dial) {
    storeValue(parameterForDial(dial), base::Value(dial.value()));
}

void ZOVDialPanelViewController::dialReset(ZOVDial& dial) {
    // Tracking ends first, so that further moves of the second tap cannot overwrite the reset
    // value. The swing back sends no events, so its intermediate values are not stored in the
    // document.
    dial.cancelTrackingWithEvent(nullptr);
    resetParameterWithFade(parameterForDial(dial));
    dial.resetAnimated(true);
}

void ZOVDialPanelViewController::setUpDial(const std::shared_ptr<ZOVDial>& dial) {
    // Adapts a dial handler to the base panel's callback type. The casts hold because the
    // callbacks are made from a dial panel and wired only to the dial passed in.
    auto handler = [this](void (ZOVDialPanelViewController::*method)(ZOVDial&)) {
        return whileAlive([method](ZOVAdjustmentPanelViewController& panel, ui::Control& sender) {
            (static_cast<ZOVDialPanelViewController&>(panel).*method)(static_cast<ZOVDial&>(sender));
        });
    };
    wireControl(dial, handler(&ZOVDialPanelViewController::dialStarted),
                handler(&ZOVDialPanelViewController::dialStopped), handler(&ZOVDialPanelViewController::dialReset),
                handler(&ZOVDialPanelViewController::dialChanged));
    dial->setMinimumValue(-1);
    dial->setMaximumValue(1);
}

void ZOVDialPanelViewController::layoutRow(const std::vector<std::shared_ptr<ZOVDial>>& dials, const base::Rect& area,
                                           double side) {
    // Also keeps the division below from running with a count of zero.
    if (dials.empty()) return;
    // Each dial is centred in an equal share of the width: 4 dials in 400 points get 100 each, and
    // a side of 56 puts the first at x 22.
    const double step = area.size.width / double(dials.size());
    for (std::size_t i = 0; i < dials.size(); ++i)
        dials[i]->setFrame({area.minX() + step * (double(i) + 0.5) - side / 2, area.minY(), side, side});
}

// ---- Tonal band panels ----

int ZOVToneBandDialPanelViewController::indexOfDial(const ZOVDial& dial) const {
    for (std::size_t i = 0; i < dials_.size(); ++i)
        if (dials_[i].get() == &dial) return int(i);
    return -1;
}

ParameterConfigurationPtr ZOVToneBandDialPanelViewController::parameterForDial(const ZOVDial& dial) {
    const int index = indexOfDial(dial);
    return index < 0 ? nullptr : parameterForDialIndex(index);
}

void ZOVToneBandDialPanelViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 375, kPanelHeight});
    const std::vector<std::string> titles = captions();
    for (int i = 0; i < dialCount(); ++i) {
        auto dial = ZOVDial::create({0, 0, kDialSide, kDialSide});
        dials_.push_back(dial);
        root->addSubview(dial);
        // Captions may be fewer than dials; the later dials then have none, and caption i still
        // belongs to dial i, which the layout relies on.
        if (std::size_t(i) < titles.size()) {
            auto caption = makeCaption(titles[std::size_t(i)]);
            caption->setTextAlignment(ui::TextAlignment::Center);
            captionLabels_.push_back(caption);
            root->addSubview(caption);
        }
    }
    setView(root);
}

void ZOVToneBandDialPanelViewController::viewDidLayoutSubviews() {
    const base::Rect b = view()->bounds();
    layoutRow(dials_, {0, 14, b.size.width, kDialSide}, kDialSide);
    for (std::size_t i = 0; i < captionLabels_.size() && i < dials_.size(); ++i) {
        const base::Rect dial = dials_[i]->frame();
        captionLabels_[i]->setFrame({dial.midX() - 40, dial.maxY() + 4, 80, 16});
    }
}

void ZOVToneBandDialPanelViewController::viewDidLoad() {
    ZOVDialPanelViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::clear());
    // Layout comes before the loop because each disc image takes its size from the dial's bounds.
    view()->layoutIfNeeded();
    const int count = int(dials_.size());
    const ui::Color selection = ZOVUISkin::sharedSkin().selectionColor();
    for (int i = 0; i < count; ++i) {
        const auto& dial = dials_[std::size_t(i)];
        setUpDial(dial);
        // Set after setUpDial, so the value is clamped to -1..1, and without a swing, so the panel
        // opens at the document's values.
        if (auto parameter = parameterForDialIndex(i)) dial->setValue(parameter->value().floatValue());
        const DialPanelSupport::ToneBand band = DialPanelSupport::toneBandForDial(i, count);
        dial->setImage(DialPanelSupport::gradientDiscImage(dial->bounds().size, 3, ui::Color::white(band.start),
                                                           ui::Color::white(band.end)),
                       ui::ControlState::Normal);
        dial->setRingColor(ui::Color::white(DialPanelSupport::ringGreyForDial(i, count)), ui::ControlState::Normal);
        dial->setRingColor(selection, ui::ControlState::Selected);
    }
}

// Goes through dials_ and not dials(), so a change arriving before the view is loaded finds no
// dials and does not force loading.
void ZOVToneBandDialPanelViewController::filterConfigurationDidChange() {
    for (int i = 0; i < int(dials_.size()); ++i)
        if (auto parameter = parameterForDialIndex(i))
            dials_[std::size_t(i)]->setValue(parameter->value().doubleValue(), true);
}
