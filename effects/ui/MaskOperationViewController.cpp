#include "effects/ui/MaskOperationViewController.h"

#include "platform/base/Localized.h"
#include "platform/ui/Label.h"

namespace {

constexpr double kMaskPanelButtonSide = 56, kMaskPanelGap = 6;
constexpr int kMaskPanelColumns = 3;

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
    const double side = kMaskPanelColumns * kMaskPanelButtonSide + (kMaskPanelColumns + 1) * kMaskPanelGap;
    auto root = std::make_shared<ui::View>(base::Rect(0, 0, side, side));
    root->setBackgroundColor(ui::Color::white(0.12));
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    buttons_.clear();
    int index = 0;
    for (const std::string& operation : operations()) {
        const int column = index % kMaskPanelColumns, row = index / kMaskPanelColumns;
        auto button = std::make_shared<ui::Button>(
            ui::ButtonType::System,
            base::Rect(kMaskPanelGap + column * (kMaskPanelButtonSide + kMaskPanelGap),
                       kMaskPanelGap + row * (kMaskPanelButtonSide + kMaskPanelGap), kMaskPanelButtonSide,
                       kMaskPanelButtonSide));
        button->setTitle(base::localized(maskOperationTitle(operation)));
        button->setTitleColor(ui::Color::white());
        button->setBackgroundColor(ui::Color::white(0.25));
        button->addTarget(
            [weak, operation] {
                if (auto self = std::static_pointer_cast<MaskOperationViewController>(weak.lock()))
                    self->selectOperation(operation);
            },
            ui::ControlEvent::TouchUpInside);
        buttons_.push_back(button);
        root->addSubview(button);
        ++index;
    }
    setView(root);
}

void MaskOperationViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    for (const auto& subview : view()->subviews()) {
        auto button = std::dynamic_pointer_cast<ui::Button>(subview);
        if (!button) continue;
        button->layer().setCornerRadius(kButtonCornerRadius);
        if (auto label = button->titleLabel()) {
            label->setMinimumScaleFactor(0.5);
            label->setAdjustsFontSizeToFitWidth(true);
            label->setLineBreakMode(ui::LineBreakMode::WordWrap);
            label->setNumberOfLines(0);
            label->setTextAlignment(ui::TextAlignment::Center);
        }
    }
}

void MaskOperationViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    setPreferredContentSize(view()->bounds().size);
}

void MaskOperationViewController::selectOperation(const std::string& operation) {
    if (auto delegate = delegate_.lock())
        delegate->maskOperationControllerDidSelectOperation(*this, operation);
}
