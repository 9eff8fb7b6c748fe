/*
 * Builds the grid of crop ratio buttons and passes the chosen ratio on. Each title string is
 * parsed into a width and height, and the button renders its own face image from them, so the
 * ratio drives both the picture and the value reported. A tap goes from the button's target
 * through the controller to the delegate, with weak references at each hop. A ratio of (0, 0)
 * stands for free cropping throughout.
 */
#include "tools/ui/overlays/CropRatioViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/ui/ImageUtilities.h"
#include "platform/base/Localized.h"
#include "platform/ui/ImageRenderer.h"
#include "tools/ui/overlays/FICropGuideView.h"

namespace {

// The column count is a double on purpose: it makes the row division in `loadView` a
// floating-point one, so `ceil` can round a part-filled row up.
constexpr double kButtonWidth = 64, kButtonHeight = 52, kGap = 8, kColumns = 4;

}  // namespace

ui::Image aspectFreeIcon(base::Size size, const ui::Color& color) {
    if (ui::Image named = ui::Image::named("AspectFreeButton"); !named.isNull()) return named;
    return ui::ImageRenderer(size).image([&](ui::GraphicsContext& context) {
        context.setStrokeColor(color);
        context.setLineWidth(1.5);
        context.setLineDash(0, {3, 2});
        // The inset takes 20% of the width and 25% of the height off each side: for the 44 × 30
        // icon, 8.8 and 7.5, which leaves a 26.4 × 15 frame.
        context.strokeRect(base::Rect({0, 0}, size).insetBy(size.width * 0.2, size.height * 0.25));
    });
}

// Button -------------------------------------------------------------------------------------------------

std::shared_ptr<CropRatioButton> CropRatioButton::buttonWithTitle(const std::string& title, const base::Rect& frame) {
    auto button = std::make_shared<CropRatioButton>(frame);
    // The title has to be set before the ratio, because `setRatio` takes the face label from it
    // and then clears it.
    button->setTitle(title, ui::ControlState::Normal);
    button->setRatio(ratioFromTitle(title));
    return button;
}

CropRatioButton::CropRatioButton(const base::Rect& frame) : ui::Button(ui::ButtonType::Custom, frame) {}

base::Size CropRatioButton::ratioFromTitle(const std::string& title) {
    const std::size_t colon = title.find(':');
    if (colon == std::string::npos || title.find(':', colon + 1) != std::string::npos) return {0, 0};
    // `atoi` yields 0 for text that is not a number, so a half without digits becomes 0 and does
    // not fail. "16:9" splits at index 2 into 16 and 9.
    return {double(std::atoi(title.substr(0, colon).c_str())), double(std::atoi(title.substr(colon + 1).c_str()))};
}

// Stores the ratio and renders a new face: the free icon for (0, 0), otherwise an image about two
// thirds the size of the button. It uses the current bounds, so the frame must be set first; a
// later resize does not redraw the face.
void CropRatioButton::setRatio(base::Size ratio) {
    ratio_ = ratio;
    const int w = int(ratio.width), h = int(ratio.height);
    faceLabel_ = titleForState(ui::ControlState::Normal);
    // The text is drawn into the face image, so the button's own title is cleared to keep it from
    // showing as well.
    setTitle("", ui::ControlState::Normal);
    faceRect_ = {};
    if (w == 0 && h == 0) {
        setImage(aspectFreeIcon({44, 30}, ui::Color::white()), ui::ControlState::Normal);
        return;
    }
    const float factor = 0.667f;
    // Truncated to whole units: a 64 × 52 button gives 42.688 and 34.684, hence a 42 × 34 face.
    const double fw = std::trunc(factor * float(bounds().width())), fh = std::trunc(factor * float(bounds().height()));
    const bool golden = (w == 16 && h == 10) || (w == 10 && h == 16);
    if (w != 0 && h != 0) {
        if (golden) {
            faceLabel_ = base::localized("");
        } else {
            char text[32];
            std::snprintf(text, sizeof text, "%d:%d", w, h);
            faceLabel_ = text;
        }
        // A landscape ratio fills the face's width, and a square or portrait one fills its height.
        // On a 42 × 34 face 4:3 gives 42 × 31.5, while 3:4 gives 25.5 × 34 and 1:1 gives 34 × 34,
        // each centred before `integral` is applied.
        const double rw = w > h ? fw : double(w) * fh / h;
        const double rh = w > h ? double(h) * fw / w : fh;
        faceRect_ = base::Rect((fw - rw) / 2, (fh - rh) / 2, rw, rh).integral();
    }
    const std::string label = faceLabel_;
    const base::Rect rect = faceRect_;
    ui::Image face = ui::ImageRenderer({fw, fh}).image([&](ui::GraphicsContext& context) {
        if (golden) {
            // The figure stands upright in the icon: laid down for the landscape box, and kept in
            // its proportions inside the box.
            const double side = std::min(rect.width(), rect.height());
            ui::Image icon = goldenRatioIcon({side, side}, ui::Color::white());
            // `goldenRatioIcon` returns an upright figure, which already suits 10:16; only 16:10
            // needs the quarter turn.
            if (w == 16) icon = ImageUtil::imageRotatedByDegrees(icon, 90);
            context.drawImage(icon, {rect.midX() - side / 2, rect.midY() - side / 2, side, side});
        }
        if (!rect.isEmpty()) {
            context.setStrokeColor(ui::Color::lightGray());
            context.setLineWidth(1);
            context.strokeRect(rect);
        }
        ui::TextAttributes attributes;
        attributes.font = ui::Font::boldSystemFont(10);
        attributes.color = ui::Color::white();
        attributes.alignment = ui::TextAlignment::Center;
        context.drawText(label, {0, (fh - 14) / 2, fw, fh}, attributes);
    });
    setImage(face, ui::ControlState::Normal);
}

// Controller ---------------------------------------------------------------------------------------------

const std::vector<std::string>& CropRatioViewController::buttonTitles() {
    static const std::vector<std::string> titles{"Free", "1:1",  "4:3",   "3:4",  "3:2",
                                                 "2:3",  "16:9", "9:16",  "16:10", "10:16"};
    return titles;
}

void CropRatioViewController::loadView() {
    const auto& titles = buttonTitles();
    // Ten titles in four columns give 2.5, rounded up to 3 rows. The root is then 4 × 64 + 5 × 8 =
    // 296 wide and 3 × 52 + 4 × 8 = 188 high, counting a gap on both outer edges.
    const int rows = int(std::ceil(titles.size() / kColumns));
    const double width = kColumns * kButtonWidth + (kColumns + 1) * kGap;
    const double height = rows * kButtonHeight + (rows + 1) * kGap;
    auto root = std::make_shared<ui::View>(base::Rect(0, 0, width, height));
    root->setBackgroundColor(ui::Color::black().withAlpha(0.85));
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // Index 5 falls in column 1, row 1, so its frame starts at (80, 68).
        const double column = double(i % std::size_t(kColumns)), row = double(i / std::size_t(kColumns));
        const base::Rect frame(kGap + column * (kButtonWidth + kGap), kGap + row * (kButtonHeight + kGap),
                               kButtonWidth, kButtonHeight);
        auto button = CropRatioButton::buttonWithTitle(titles[i], frame);
        button->setBackgroundColor(ui::Color::white(0.2));
        // The button holds this closure, so a strong pointer to itself would be a cycle that keeps
        // it alive. The controller is held weakly for the same reason, as it keeps the buttons.
        std::weak_ptr<CropRatioButton> weakButton = button;
        button->addTarget(
            [weak, weakButton] {
                auto self = std::static_pointer_cast<CropRatioViewController>(weak.lock());
                auto sender = weakButton.lock();
                if (self && sender) self->buttonClicked(*sender);
            },
            ui::ControlEvent::TouchUpInside);
        buttons_.push_back(button);
        root->addSubview(button);
    }
    setView(root);
}

void CropRatioViewController::viewDidLoad() {
    for (const auto& subview : view()->subviews()) subview->layer().setCornerRadius(5);
}

void CropRatioViewController::viewWillAppear(bool animated) {
    // The root view got its size from the grid in `loadView`, so the popover is asked to fit the
    // buttons exactly.
    setPreferredContentSize(view()->bounds().size);
    ui::ViewController::viewWillAppear(animated);
}

// Does nothing when the delegate is gone. The controller does not dismiss itself here; it only
// reports the choice.
void CropRatioViewController::buttonClicked(CropRatioButton& sender) {
    if (auto target = delegate.lock()) target->cropRatioViewControllerDidSelectCropRatio(*this, sender.ratio());
}
