/*
 * Lays three pages of dials side by side in a scroll view that only the segmented control moves.
 * The selected segment picks the visible page, the parameter path and the scroll offset, so dials,
 * parameters and offsets share one index order. loadView creates the views, viewDidLoad connects
 * them and fills in values, and viewDidLayoutSubviews sizes them and draws their pictures. During
 * a slide slidingFrom_ names the page being left, so that showPages keeps it visible until the
 * animation ends or the panel's width changes.
 */
#include "tools/ui/ColorEQViewController.h"

#include <cmath>

#include "engine/core/ColourFunctions.h"
#include "platform/base/Localized.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SegmentedControl.h"
#include "tools/ui/ZOVDial.h"

namespace {

constexpr double kSegmentHeight = 28;
constexpr double kDialSide = 40;

// Full saturation at half lightness gives the pure colour of the hue.
ui::Color hueColor(double hue) {
    float red = 0, green = 0, blue = 0;
    hslToRgb(float(hue), 1, 0.5f, red, green, blue);
    return {red, green, blue, 1};
}

// Subtracting the floor also brings negative hues into range: -0.05 has floor -1 and becomes 0.95.
double wrapHue(double hue) { return hue - std::floor(hue); }

}  // namespace

const std::array<std::string, ColorEQViewController::kModeCount>& ColorEQViewController::parameters() {
    static const std::array<std::string, kModeCount> paths{"Tune.Saturation", "Tune.Hue", "Tune.Brightness"};
    return paths;
}

std::pair<double, double> ColorEQViewController::gradientHuesForColor(int color) {
    const double hue = kColorHues[std::size_t(color)];
    // Band 0 gives 0.95 and 0.05, so the first hue can be greater than the second; band 2 gives
    // 0.15 and 0.25.
    return {wrapHue(hue - 0.05), wrapHue(hue + 0.05)};
}

void ColorEQViewController::loadView() {
    // The frames set here are provisional; viewDidLayoutSubviews replaces those of the container,
    // the control, the scroll view and the dials.
    auto root = std::make_shared<ui::View>(base::Rect{0, 0, 375, kPanelHeight});
    segmentedControlContainer_ = std::make_shared<ui::View>(base::Rect{0, 4, 270, kSegmentHeight});
    modeSegmentedControl_ = std::make_shared<ui::SegmentedControl>(std::vector<std::string>{
        base::localized("Saturation"), base::localized("Hue"), base::localized("Brightness")});
    modeSegmentedControl_->setSelectedSegmentIndex(0);
    segmentedControlContainer_->addSubview(modeSegmentedControl_);
    root->addSubview(segmentedControlContainer_);
    scrollView_ = std::make_shared<ui::ScrollView>();
    // Only the selected segment's page may be touched: no paging by hand.
    scrollView_->setScrollEnabled(false);
    root->addSubview(scrollView_);
    // A dial's place in its array is its colour index, which parameterForDial and the value
    // updates rely on.
    for (auto& dials : dialArrays_)
        for (int c = 0; c < kColorCount; ++c) {
            auto dial = ZOVDial::create({0, 0, kDialSide, kDialSide});
            dials.push_back(dial);
            scrollView_->addSubview(dial);
        }
    setView(root);
}

void ColorEQViewController::viewDidLoad() {
    ZOVDialPanelViewController::viewDidLoad();
    view()->setBackgroundColor(ui::Color::clear());
    segmentedControlContainer_->layer().setCornerRadius(2);
    // The delegate call at the end of a scroll animation is what clears slidingFrom_, so without
    // this the page left behind would stay visible.
    scrollView_->setDelegate(std::dynamic_pointer_cast<ui::ScrollViewDelegate>(shared_from_this()));
    // The controller owns the control, so a strong capture in the control's handler would keep
    // both alive for good.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    modeSegmentedControl_->addTarget(
        [weak]() {
            if (auto strong = weak.lock()) static_cast<ColorEQViewController&>(*strong).modeChanged();
        },
        ui::ControlEvent::ValueChanged);
    for (int c = 0; c < kColorCount; ++c)
        for (int m = 0; m < kModeCount; ++m) {
            const auto& dial = dialArrays_[std::size_t(m)][std::size_t(c)];
            setUpDial(dial);
            if (auto parameter = parameterAtPath(parameters()[std::size_t(m)]))
                if (auto sub = parameter->subparameterAtIndex(c + 1)) dial->setValue(sub->value().floatValue());
        }
}

void ColorEQViewController::viewDidLayoutSubviews() {
    const base::Rect b = view()->bounds();
    // The segmented control keeps clear of the panel's sides by 4 points, or takes the whole width
    // when its titles need that room to be drawn at a readable size.
    const double needed = modeSegmentedControl_->widthForTitlesAtPointSize(kSmallestTitleSize);
    // At width 375 the control takes 270. At width 200 with titles needing 198, the 4-point
    // margins would leave 192, so it takes 198; the panel's width is the upper bound.
    const double segmentWidth = std::min({270.0, b.size.width, std::max(b.size.width - 8, needed)});
    segmentedControlContainer_->setFrame({(b.size.width - segmentWidth) / 2, 4, segmentWidth, kSegmentHeight});
    modeSegmentedControl_->setFrame({0, 0, segmentWidth, kSegmentHeight});
    const double top = 4 + kSegmentHeight + 6;
    const double width = b.size.width;
    const double stripHeight = b.size.height - top;
    scrollView_->setFrame({0, top, width, stripHeight});
    scrollView_->setContentSize({width * kModeCount, stripHeight});
    // A row of eight dials, or two rows of four when eight in a row would be smaller than the smallest.
    const double inRow = std::min(kDialSide, width / kColorCount - 4);
    const bool twoRows = inRow < kMinimumDialSide;
    const double side =
        twoRows ? std::min({kDialSide, width / (kColorCount / 2) - 4, (stripHeight - 12) / 2}) : inRow;
    for (int m = 0; m < kModeCount; ++m) {
        const auto& dials = dialArrays_[std::size_t(m)];
        if (!twoRows) {
            layoutRow(dials, {width * m, 8, width, side}, side);
            continue;
        }
        const std::size_t half = dials.size() / 2;
        // Colours 0 to 3 go in the upper row and 4 to 7 in the lower, which starts 4 points below
        // the upper one.
        layoutRow({dials.begin(), dials.begin() + std::ptrdiff_t(half)}, {width * m, 4, width, side}, side);
        layoutRow({dials.begin() + std::ptrdiff_t(half), dials.end()}, {width * m, 8 + side, width, side},
                  side);
    }
    // laidOutWidth_ starts at -1, so the first layout also takes this branch.
    if (width != laidOutWidth_) {
        // A new width ends a slide between pages: the selected page stands at once where it belongs.
        laidOutWidth_ = width;
        slidingFrom_ = -1;
        scrollView_->setContentOffset({modeSegmentedControl_->selectedSegmentIndex() * width, 0}, false);
    } else {
        scrollView_->setContentOffset({modeSegmentedControl_->selectedSegmentIndex() * width, 0});
    }
    // Must follow the branch above, which may have cleared slidingFrom_.
    showPages();

    // The dial pictures, once per size of the dials.
    const base::Size dialSize = dialArrays_[0][0]->frame().size;
    const base::Size picture{dialSize.width - 4, dialSize.height - 4};
    // The pictures depend only on the dial size and fixed hues, so an unchanged size needs no
    // redraw. Layout work added below this return would be skipped on most passes.
    if (picture.width <= 0 || picture == pictureSize_) return;
    pictureSize_ = picture;
    for (int c = 0; c < kColorCount; ++c) {
        const auto [fromHue, toHue] = gradientHuesForColor(c);
        const ui::Image image = DialPanelSupport::gradientDiscImage(picture, 0, hueColor(fromHue), hueColor(toHue));
        const ui::Color ring = ui::Color::fromHSB(kColorHues[std::size_t(c)], 0.5, 0.5, 1);
        // The three dials of a colour, one on each page, share the same picture and ring.
        for (auto& dials : dialArrays_) {
            dials[std::size_t(c)]->setImage(image, ui::ControlState::Normal);
            dials[std::size_t(c)]->setRingColor(ring, ui::ControlState::Normal);
        }
    }
}

ParameterConfigurationPtr ColorEQViewController::parameterForDial(const ZOVDial& dial) {
    const int mode = modeSegmentedControl_->selectedSegmentIndex();
    if (mode < 0 || mode >= kModeCount) return nullptr;
    // Only the selected page is searched, so a dial of another page gets nullptr, even while that
    // page is still sliding out.
    const auto& dials = dialArrays_[std::size_t(mode)];
    for (std::size_t c = 0; c < dials.size(); ++c)
        if (dials[c].get() == &dial) {
            auto parameter = parameterAtPath(parameters()[std::size_t(mode)]);
            return parameter ? parameter->subparameterAtIndex(std::int64_t(c) + 1) : nullptr;
        }
    return nullptr;
}

void ColorEQViewController::modeChanged() {
    const double width = scrollView_->bounds().size.width;
    const base::Point target{modeSegmentedControl_->selectedSegmentIndex() * width, 0};
    // Notes the page being left before showPages runs, or it would vanish at the start of the
    // slide. Rounding copes with a slide interrupted midway: offset 500 at width 375 is 1.33, so
    // page 1. Before layout the width is 0 and the division is skipped.
    if (width > 0 && scrollView_->contentOffset() != target)
        slidingFrom_ = int(std::lround(scrollView_->contentOffset().x / width));
    showPages();
    scrollView_->setContentOffset(target, true);
}

void ColorEQViewController::scrollViewDidEndScrollingAnimation(ui::ScrollView&) {
    // The slide is over, so showPages can now hide the page it came from.
    slidingFrom_ = -1;
    showPages();
}

void ColorEQViewController::showPages() {
    const int selected = modeSegmentedControl_->selectedSegmentIndex();
    // With slidingFrom_ at -1 no page matches the second test and only the selected one is shown.
    for (int m = 0; m < kModeCount; ++m)
        for (auto& dial : dialArrays_[std::size_t(m)]) dial->setHidden(m != selected && m != slidingFrom_);
}

void ColorEQViewController::filterConfigurationDidChange() {
    // Updates the hidden pages too, so that switching segments shows current values. A page whose
    // parameter is not found keeps its old values.
    for (int m = 0; m < kModeCount; ++m) {
        auto parameter = parameterAtPath(parameters()[std::size_t(m)]);
        if (!parameter) continue;
        for (int c = 0; c < kColorCount; ++c)
            if (auto sub = parameter->subparameterAtIndex(c + 1))
                dialArrays_[std::size_t(m)][std::size_t(c)]->setValue(sub->value().doubleValue(), true);
    }
}
