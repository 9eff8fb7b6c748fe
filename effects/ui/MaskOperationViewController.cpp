/*
 * Builds a panel of buttons, one for each mask operation, and reports the tapped one to the
 * delegate by its key; the mask itself is not touched here. The list from operations() drives
 * everything: loadView makes the buttons in that order, and layoutButtons sizes them to their
 * titles and sets them in a grid that fits the maximum width. That layout runs once the view is
 * set and again when the maximum width changes.
 */
#include "effects/ui/MaskOperationViewController.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/base/Localized.h"
#include "platform/ui/Label.h"

namespace {

constexpr double kMaskPanelButtonSide = 56, kMaskPanelGap = 6, kMaskPanelTitleInset = 4;
constexpr int kMaskPanelColumns = 3;

// Gives the English title, which loadView passes to base::localized. Whatever matches no test gets
// the last title, so an operation added to operations() needs a test of its own here.
const char* maskOperationTitle(const std::string& operation) {
    if (operation == MaskOperation::kClear) return "Clear";
    if (operation == MaskOperation::kFill) return "Fill";
    if (operation == MaskOperation::kInvert) return "Invert";
    if (operation == MaskOperation::kFeather1) return "Feather Light";
    if (operation == MaskOperation::kFeather2) return "Feather Medium";
    if (operation == MaskOperation::kFeather3) return "Feather Strong";
    if (operation == MaskOperation::kGradientCircular) return "Circular Gradient";
    if (operation == MaskOperation::kGradientHorizontal) return "Horizontal Gradient";
    return "Vertical Gradient";
}

}  // namespace

// The order is the order on the panel, filled row by row. With three columns, clear, fill and
// invert share the first row, the feathers the second and the gradients the third.
const std::vector<std::string>& MaskOperationViewController::operations() {
    static const std::vector<std::string> all = {MaskOperation::kClear,
                                                 MaskOperation::kFill,
                                                 MaskOperation::kInvert,
                                                 MaskOperation::kFeather1,
                                                 MaskOperation::kFeather2,
                                                 MaskOperation::kFeather3,
                                                 MaskOperation::kGradientCircular,
                                                 MaskOperation::kGradientHorizontal,
                                                 MaskOperation::kGradientVertical};
    return all;
}

void MaskOperationViewController::loadView() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Starting from an empty list keeps a second load of the view from adding another set of
    // buttons.
    buttons_.clear();
    for (const std::string& operation : operations()) {
        auto button = std::make_shared<ui::Button>(ui::ButtonType::System, base::Rect());
        button->setTitle(base::localized(maskOperationTitle(operation)));
        button->setTitleColor(ui::Color::white());
        button->setBackgroundColor(ui::Color::white(0.25));
        button->setContentEdgeInsets({kMaskPanelTitleInset, kMaskPanelTitleInset, kMaskPanelTitleInset,
                                      kMaskPanelTitleInset});
        if (auto label = button->titleLabel()) {
            // Wrapping between words with no limit on lines matches how layoutButtons measures the
            // titles; another mode here would make its sizes wrong.
            label->setLineBreakMode(ui::LineBreakMode::WordWrap);
            label->setNumberOfLines(0);
            label->setTextAlignment(ui::TextAlignment::Center);
        }
        // The button keeps its own copy of the key and only a weak pointer to the controller,
        // which holds the buttons and would otherwise never be freed.
        button->addTarget(
            [weak, operation] {
                if (auto self = std::static_pointer_cast<MaskOperationViewController>(weak.lock()))
                    self->selectOperation(operation);
            },
            ui::ControlEvent::TouchUpInside);
        buttons_.push_back(button);
    }
    auto root = std::make_shared<ui::View>(base::Rect());
    root->setBackgroundColor(ui::Color::white(0.12));
    for (const auto& button : buttons_) root->addSubview(button);
    setView(root);
    // Has to follow setView, because the layout sets the bounds of view().
    layoutButtons();
}

// Zero or less means no limit. Before the view is loaded the width is only stored, and loadView
// applies it.
void MaskOperationViewController::setMaximumWidth(double width) {
    if (width == maximumWidth_) return;
    maximumWidth_ = width;
    if (isViewLoaded()) layoutButtons();
}

void MaskOperationViewController::layoutButtons() {
    // The buttons are as wide as the longest word of any title and as tall as the title with the most
    // lines, so that every title shows whole, broken only between words.
    double titleWidth = kMaskPanelButtonSide - 2 * kMaskPanelTitleInset;
    for (const auto& button : buttons_) {
        const ui::Font& font = button->titleLabel()->font();
        std::istringstream words(button->titleLabel()->text());
        // Words are split at white space, so a translated title written without spaces counts as
        // one word and sets the width by its full length. Rounding up keeps a fraction of a point
        // from forcing a break.
        for (std::string word; words >> word;) titleWidth = std::max(titleWidth, std::ceil(font.sizeOfString(word).width));
    }
    double titleHeight = kMaskPanelButtonSide - 2 * kMaskPanelTitleInset;
    // A second pass is needed because the height of a wrapped title depends on the final width,
    // known only when all titles have been measured.
    for (const auto& button : buttons_) {
        const auto label = button->titleLabel();
        titleHeight = std::max(titleHeight, std::ceil(label->font().sizeOfString(label->text(), titleWidth).height));
    }
    const double width = titleWidth + 2 * kMaskPanelTitleInset, height = titleHeight + 2 * kMaskPanelTitleInset;
    int columns = kMaskPanelColumns;
    // Drops columns until the row fits, gaps at both edges included. With buttons 70 wide and a
    // maximum of 200, three columns need 3 x 70 + 4 x 6 = 234 and two need 158, so two are used.
    // One column stays even if it is too wide.
    while (columns > 1 && maximumWidth_ > 0 && columns * width + (columns + 1) * kMaskPanelGap > maximumWidth_)
        --columns;
    // Rounds up so that a part-filled last row counts: nine buttons in two columns give (9 + 1) /
    // 2 = 5 rows.
    const int rows = int((buttons_.size() + columns - 1) / columns);
    const base::Size size{columns * width + (columns + 1) * kMaskPanelGap,
                          rows * height + (rows + 1) * kMaskPanelGap};
    view()->setBounds({{}, size});
    for (std::size_t index = 0; index < buttons_.size(); ++index) {
        // Fills from left to right, then down. In two columns index 4 lands in column 0 of row 2,
        // so with buttons 56 high its top is at 6 + 2 x 62 = 130.
        const int column = int(index) % columns, row = int(index) / columns;
        buttons_[index]->setFrame(base::Rect(kMaskPanelGap + column * (width + kMaskPanelGap),
                                             kMaskPanelGap + row * (height + kMaskPanelGap), width, height));
    }
    setPreferredContentSize(size);
}

void MaskOperationViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    for (const auto& button : buttons_) button->layer().setCornerRadius(kButtonCornerRadius);
}

void MaskOperationViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // Reports the bounds the view has now, which layoutButtons set, without measuring the titles
    // again.
    setPreferredContentSize(view()->bounds().size);
}

// Passes on the untranslated key, so the delegate can compare it with the MaskOperation constants
// in any language. Without a delegate the tap has no effect.
void MaskOperationViewController::selectOperation(const std::string& operation) {
    if (auto delegate = delegate_.lock())
        delegate->maskOperationControllerDidSelectOperation(*this, operation);
}
