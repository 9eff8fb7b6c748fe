/*
 * Puts a painting view above a two-row toolbar and lets the user paint, erase, feather, fill and
 * undo a document's mask. loadView builds the views, viewDidLoad hands over the modes, placeholder
 * and brush settings kept until then, and viewWillAppear passes on the document once it has a
 * mask. Toolbar actions and popover panels change the painting view, which reports strokes and
 * history changes back through its delegate calls, and these refresh the undo and redo buttons.
 * Work put off to a later turn of the main queue holds the controller weakly and does nothing if
 * it has gone. Setters may be called before the view is loaded: they store the value and touch the
 * painting view only if it exists.
 */
#include "effects/ui/ZOVFilterSplashPaintViewController.h"

#include <algorithm>

#include "app/ui/ImageUtilities.h"
#include "app/ui/ZOVAppDelegate.h"
#include "app/ui/ZOVUISkin.h"
#include "platform/base/Localized.h"
#include "platform/base/Queue.h"
#include "platform/base/UserDefaults.h"
#include "platform/gl/Context.h"
#include "platform/ui/Compositor.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageRenderer.h"
#include "platform/ui/ProgressHUD.h"

namespace {

// The toolbar's rows are laid out around this side: the first runs from y 2 to 42 and the second
// starts at 44 and ends at 84. The 2 and 44 are written out in viewDidLayoutSubviews, so a new
// side needs new offsets there and a look at the toolbar's height.
constexpr double kPaintButtonSide = 40;
constexpr double kPaintOverlaySide = 64;

// Picks the context in order of preference: the caller's, then the app delegate's, then a new one
// in the application's share group, so that it can use textures made by the other contexts of that
// group.
std::shared_ptr<gl::Context> paintScreenContext(std::shared_ptr<gl::Context> given) {
    if (given) return given;
    if (auto delegate = ZOVAppDelegate::shared(); delegate && delegate->eaglContext())
        return delegate->eaglContext();
    return gl::Context::create(ui::Compositor::applicationShareGroup());
}

// Falls back to the localized title when the named image is missing, so a button is never blank.
// The title colour is set in both cases and matters only in the second.
std::shared_ptr<ui::Button> paintToolbarButton(const char* imageName, const char* title) {
    auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom,
                                               base::Rect(0, 0, kPaintButtonSide, kPaintButtonSide));
    const ui::Image image = ui::Image::namedIfPresent(imageName);
    if (!image.isNull())
        button->setImage(ImageUtil::tintedImageWithColor(image, ZOVUISkin::sharedSkin().tintColor()));
    else
        button->setTitle(base::localized(title));
    button->setTitleColor(ZOVUISkin::sharedSkin().tintColor());
    return button;
}

}  // namespace

// The context may be null here; loadView then chooses one.
ZOVFilterSplashPaintViewController::ZOVFilterSplashPaintViewController(std::shared_ptr<gl::Context> context)
    : glContext_(std::move(context)) {}

// Needs the controller to be owned by a shared_ptr already, so it can't be used in the
// constructor; shared_from_this would throw there.
std::shared_ptr<ZOVFilterSplashPaintViewController> ZOVFilterSplashPaintViewController::selfPtr() {
    return std::static_pointer_cast<ZOVFilterSplashPaintViewController>(shared_from_this());
}

void ZOVFilterSplashPaintViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect(0, 0, 375, 667));
    // The chosen context is stored back because viewWillAppear must make the same one current when
    // it creates a mask.
    glContext_ = paintScreenContext(glContext_);
    paintingView_ = ZOVFilterSplashPaintingView::create(glContext_);
    paintingView_->setAutoresizingMask(ui::Autoresizing::FlexibleSize);
    root->addSubview(paintingView_);

    lowerToolbar_ = std::make_shared<ui::View>();
    lowerToolbar_->setBackgroundColor(ui::Color::white(0.08));
    root->addSubview(lowerToolbar_);

    // The buttons belong to the view and the view to this controller, so a strong pointer in their
    // actions would form a cycle and neither would be freed. Each action locks the weak pointer
    // and is dropped if the controller has gone.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto bind = [weak](void (ZOVFilterSplashPaintViewController::*action)()) {
        return [weak, action] {
            if (auto self = std::static_pointer_cast<ZOVFilterSplashPaintViewController>(weak.lock()))
                ((*self).*action)();
        };
    };
    // The order of the segments matters: paintModeChanged passes the selected index on as the
    // paint mode, and the other methods take 1 for erase.
    paintModeControl_ = std::make_shared<ui::SegmentedControl>(
        std::vector<std::string>{base::localized("Paint"), base::localized("Erase")});
    const ui::Image brush = ui::Image::namedIfPresent("Brush"), eraser = ui::Image::namedIfPresent("Eraser");
    if (!brush.isNull()) paintModeControl_->setImage(brush, 0);
    if (!eraser.isNull()) paintModeControl_->setImage(eraser, 1);
    paintModeControl_->addTarget(bind(&ZOVFilterSplashPaintViewController::paintModeChanged),
                                 ui::ControlEvent::ValueChanged);
    lowerToolbar_->addSubview(paintModeControl_);

    brushSettingsButton_ = paintToolbarButton("BrushSettingsButton", "Brush");
    brushSettingsButton_->addTarget(bind(&ZOVFilterSplashPaintViewController::brushSelection),
                                    ui::ControlEvent::TouchUpInside);
    maskOperationsButton_ = paintToolbarButton("GradientsButton", "Mask");
    maskOperationsButton_->addTarget(bind(&ZOVFilterSplashPaintViewController::maskAction),
                                     ui::ControlEvent::TouchUpInside);
    smartPaintButton_ = paintToolbarButton("SmartBrushButton", "Smart");
    smartPaintButton_->addTarget(bind(&ZOVFilterSplashPaintViewController::smartPaintAction),
                                 ui::ControlEvent::TouchUpInside);
    // Made without an image or title, unlike its neighbours, because it looks different when
    // selected; viewDidLoad supplies both looks.
    maskPreviewButton_ = std::make_shared<ui::Button>(ui::ButtonType::Custom,
                                                      base::Rect(0, 0, kPaintButtonSide, kPaintButtonSide));
    maskPreviewButton_->addTarget(bind(&ZOVFilterSplashPaintViewController::maskPreview),
                                  ui::ControlEvent::TouchUpInside);
    showOriginalButton_ = paintToolbarButton("ShowOriginalButton", "Original");
    // The original shows only while the button is held: touch down switches to it, and lifting the
    // finger inside or outside the button switches back. Without the outside event, sliding off
    // before lifting would leave the original on screen.
    showOriginalButton_->addTarget(bind(&ZOVFilterSplashPaintViewController::showOriginalTouchDownAction),
                                   ui::ControlEvent::TouchDown);
    showOriginalButton_->addTarget(bind(&ZOVFilterSplashPaintViewController::showOriginalTouchUpAction),
                                   ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside);
    undoButton_ = paintToolbarButton("UndoButton", "Undo");
    undoButton_->addTarget(bind(&ZOVFilterSplashPaintViewController::undoAction),
                           ui::ControlEvent::TouchUpInside);
    redoButton_ = paintToolbarButton("RedoButton", "Redo");
    redoButton_->addTarget(bind(&ZOVFilterSplashPaintViewController::redoAction),
                           ui::ControlEvent::TouchUpInside);
    for (const auto& button : {brushSettingsButton_, maskOperationsButton_, smartPaintButton_,
                               maskPreviewButton_, showOriginalButton_, undoButton_, redoButton_})
        lowerToolbar_->addSubview(button);
    setView(root);
}

void ZOVFilterSplashPaintViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    // An open popover stays inside the screen at its new size; the mask panel takes the new width.
    if (popover_) {
        // Only the mask panel has a width limit to renew; for any other content the cast gives
        // null and the popover is just placed again.
        if (auto panel =
                std::dynamic_pointer_cast<MaskOperationViewController>(popover_->contentViewController()))
            panel->setMaximumWidth(view()->bounds().width() - PopoverController::kLeftMargin -
                                   PopoverController::kRightMargin);
        popover_->placeContent();
    }
    const base::Rect bounds = view()->bounds();
    const double bottomInset = view()->safeAreaInsets().bottom;
    const double toolbarHeight = kLowerToolbarHeight + bottomInset;
    // The toolbar grows by the bottom safe area, so its rows stay above it. In a window lower than
    // the toolbar the painting view's height stops at 0 instead of going negative.
    paintingView_->setFrame({0, 0, bounds.size.width, std::max(0.0, bounds.size.height - toolbarHeight)});
    lowerToolbar_->setFrame({0, bounds.size.height - toolbarHeight, bounds.size.width, toolbarHeight});
    // Top row: paint/erase, show original, undo, redo; bottom row: brush, mask, smart, preview.
    const double width = bounds.size.width;
    const double right = width - 8;
    // Placed from the right edge inwards. At a width of 375, right is 367, so redo starts at 327,
    // undo at 283 and show original at 231.
    redoButton_->setFrame({right - kPaintButtonSide, 2, kPaintButtonSide, kPaintButtonSide});
    undoButton_->setFrame({right - 2 * kPaintButtonSide - 4, 2, kPaintButtonSide, kPaintButtonSide});
    const double originalX = right - 3 * kPaintButtonSide - 16;
    showOriginalButton_->setFrame({originalX, 2, kPaintButtonSide, kPaintButtonSide});
    // Paint/erase keeps a gap before show original however narrow the window.
    paintModeControl_->setFrame({8, 6, std::max(0.0, std::min({160.0, width / 2 - 16, originalX - 16})), 32});
    // Four equal columns, each button 8 narrower than its column. At a width of 375 the step is
    // 93.75, so the buttons are 85.75 wide and start at 4, 97.75, 191.5 and 285.25.
    const double step = width / 4;
    int index = 0;
    for (const auto& button :
         {brushSettingsButton_, maskOperationsButton_, smartPaintButton_, maskPreviewButton_}) {
        button->setFrame({step * index + 4, 44, std::max(0.0, step - 8), kPaintButtonSide});
        ++index;
    }
}

void ZOVFilterSplashPaintViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto& defaults = base::UserDefaults::standard();
    paintingView_->setPaintingViewDelegate(selfPtr());
    paintingView_->setBrushShape(0);
    // Size, opacity and feather are read from the same keys that brushSelectionDidFinish writes,
    // so the last brush used returns with the screen.
    paintingView_->setBrushSize(defaults.floatForKey(kBrushSizeKey, 60));
    paintingView_->setBrushOpacity(defaults.floatForKey(kBrushOpacityKey, 0.4f));
    paintingView_->setBrushFeather(defaults.floatForKey(kBrushFeatherKey, 0.65f));
    // Modes and a placeholder set before the view was loaded were only stored; from here they
    // reach the painting view. The segmented control is set to match, as it doesn't follow the
    // painting view by itself.
    paintingView_->setMaskMode(maskMode_);
    paintingView_->setPaintMode(paintMode_);
    if (placeholder_) paintingView_->setPlaceholderPicture(placeholder_);
    paintModeControl_->setSelectedSegmentIndex(paintMode_ == ZOVFilterSplashPaintingView::kErase ? 1 : 0);

    const ui::Color tint = ZOVUISkin::sharedSkin().tintColor();
    const ui::Image icon = ui::Image::namedIfPresent("MaskPreviewButton");
    if (!icon.isNull()) {
        const ui::Image tinted = ImageUtil::tintedImageWithColor(icon, tint);
        maskPreviewButton_->setImage(tinted, ui::ControlState::Normal);
        // Selected: the tinted icon over a red rectangle inset by 5 points.
        const base::Size size = icon.size();
        ui::ImageRendererFormat format;
        // Drawing at the icon's own scale keeps the selected image as sharp as the normal one and
        // of the same size in points. The red goes in first so that the icon lies over it: for a
        // 40 by 40 icon it is a 30 by 30 square in the middle.
        format.scale = icon.scale();
        ui::ImageRenderer renderer(size, format);
        const ui::Image selected = renderer.image([&](ui::GraphicsContext& context) {
            context.setFillColor(ui::Color::red());
            context.fillRect(base::Rect(0, 0, size.width, size.height).insetBy(5, 5));
            context.drawImage(tinted, {{0, 0}, size});
        });
        maskPreviewButton_->setImage(selected, ui::ControlState::Selected);
    } else {
        maskPreviewButton_->setTitle(base::localized("Mask"));
        maskPreviewButton_->setTitleColor(tint);
        maskPreviewButton_->setTitleColor(ui::Color::red(), ui::ControlState::Selected);
    }
    for (const auto& button : {undoButton_, redoButton_}) {
        button->layer().setShadowOpacity(1);
        button->layer().setShadowOffset({0, 0});
        button->layer().setShadowRadius(1);
    }
    updateUndoRedoButtons();
    view()->setBackgroundColor(ZOVUISkin::sharedSkin().backgroundColor());
    view()->setTintColor(tint);
}

void ZOVFilterSplashPaintViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // A document without a mask gets one filled with 0, the same as the Clear operation. It takes
    // a current GL context, held for this block only, and is skipped if the context can't be made
    // current. This comes before setDocument below so that the painting view receives the document
    // with its mask in place.
    if (document_ && !document_->maskTexture() && glContext_) {
        gl::ScopedCurrent current(glContext_.get());
        if (current.ok()) document_->createMaskWithConstantValue(0);
    }
    // Takes down, without animation, an indicator that showActivityIndicator may have left on the
    // view.
    ui::ProgressHUD::hideHUDForView(view(), false);
    paintingView_->setDocument(document_);
    updateUndoRedoButtons();
}

void ZOVFilterSplashPaintViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    paintingView_->setNeedsDisplay();
}

void ZOVFilterSplashPaintViewController::didReceiveMemoryWarning() {
    ui::ViewController::didReceiveMemoryWarning();
    // A warning can arrive before the view is loaded, hence the check. The buttons are refreshed
    // afterwards in case less history is left to walk.
    if (paintingView_) paintingView_->didReceiveMemoryWarning();
    updateUndoRedoButtons();
}

void ZOVFilterSplashPaintViewController::setPlaceholderPicture(imaging::Image picture) {
    placeholder_ = std::move(picture);
    if (paintingView_) paintingView_->setPlaceholderPicture(placeholder_);
}

void ZOVFilterSplashPaintViewController::setDocument(std::shared_ptr<FilterSplashDocumentModel> document) {
    // The document is kept even without a view, and viewWillAppear passes it on later. With a
    // loaded view the buttons are updated at once, since a null document turns the mask button off
    // and dims undo and redo.
    document_ = std::move(document);
    if (paintingView_) paintingView_->setDocument(document_);
    if (isViewLoaded()) updateUndoRedoButtons();
}

void ZOVFilterSplashPaintViewController::setPaintMode(unsigned mode) {
    paintMode_ = mode;
    if (!paintingView_) return;
    paintModeControl_->setSelectedSegmentIndex(mode == ZOVFilterSplashPaintingView::kErase ? 1 : 0);
    paintingView_->setPaintMode(mode);
}

unsigned ZOVFilterSplashPaintViewController::paintMode() const {
    // Once the painting view exists it is the one to ask: the segmented control and the double tap
    // change the mode there and leave paintMode_ at the value last given to setPaintMode.
    return paintingView_ ? paintingView_->paintMode() : paintMode_;
}

void ZOVFilterSplashPaintViewController::setMaskMode(unsigned mode) {
    // maskMode_ is the mode to return to. Mask preview and show original set other modes on the
    // painting view directly and leave this field alone, so ending them brings it back.
    maskMode_ = mode;
    if (!paintingView_) return;
    paintingView_->setMaskMode(mode);
    paintingView_->setNeedsDisplay();
}

void ZOVFilterSplashPaintViewController::showActivityIndicator(bool show, bool animated) {
    if (!view()) return;
    if (show)
        ui::ProgressHUD::showHUDAddedTo(view(), animated);
    else
        ui::ProgressHUD::hideHUDForView(view(), animated);
}

// Paint and erase.

void ZOVFilterSplashPaintViewController::paintModeChanged() {
    // A negative index, which means no selection, counts as 0. Cast straight to unsigned, -1 would
    // become a huge mode number.
    paintingView_->setPaintMode(unsigned(std::max(0, paintModeControl_->selectedSegmentIndex())));
}

void ZOVFilterSplashPaintViewController::didDoubleTapInView(ZOVFilterSplashPaintingView&) {
    togglePaintEraseMode();
}

void ZOVFilterSplashPaintViewController::togglePaintEraseMode() {
    // The control's selection decides which way to switch. The control and the painting view are
    // both set here, so they stay in step, and the badge below reads the new selection from the
    // control. Either sound may be absent.
    if (paintModeControl_->selectedSegmentIndex() != 0) {
        paintModeControl_->setSelectedSegmentIndex(0);
        if (paintSound_) paintSound_->play();
        paintingView_->setPaintMode(ZOVFilterSplashPaintingView::kPaint);
    } else {
        paintModeControl_->setSelectedSegmentIndex(1);
        if (eraseSound_) eraseSound_->play();
        paintingView_->setPaintMode(ZOVFilterSplashPaintingView::kErase);
    }
    showPaintModeChangeOverlay();
}

// Shows a brush or eraser badge for half a second, then fades it out over 0.3 seconds. A badge
// still on screen is reused with a new image and full opacity.
void ZOVFilterSplashPaintViewController::showPaintModeChangeOverlay() {
    const bool erasing = paintModeControl_->selectedSegmentIndex() != 0;
    const ui::Image badge = ui::Image::namedIfPresent(erasing ? "Eraser" : "Brush");
    if (!modeOverlay_) {
        modeOverlay_ = std::make_shared<ui::ImageView>(badge);
        modeOverlay_->setContentMode(ui::ContentMode::Center);
        modeOverlay_->setBounds({0, 0, kPaintOverlaySide, kPaintOverlaySide});
        const base::Rect frame = paintingView_->frame();
        // Centred across the painting view and a quarter of the way down: for a frame at y 0 with
        // a height of 560, at y 140. It is worked out only when the badge is created.
        modeOverlay_->setCenter({frame.midX(), frame.minY() + 0.25 * frame.size.height});
        modeOverlay_->setBackgroundColor(ui::Color(0, 0, 0, 0.75));
        modeOverlay_->layer().setCornerRadius(10);
        view()->addSubview(modeOverlay_);
    } else {
        modeOverlay_->setImage(badge);
    }
    modeOverlay_->setAlpha(1);
    // Each showing takes a new number, and older timers stop when theirs no longer matches. With
    // double taps at 0 and 0.3 seconds, the timer at 0.5 holds 1, finds 2 and returns; the one at
    // 0.8 starts the fade, and the badge is removed at about 1.1.
    const int generation = ++overlayGeneration_;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    base::Queue::main().after(0.5, [weak, generation] {
        auto self = std::static_pointer_cast<ZOVFilterSplashPaintViewController>(weak.lock());
        if (!self || !self->modeOverlay_ || generation != self->overlayGeneration_) return;
        auto overlay = self->modeOverlay_;
        ui::View::animate(
            0.3, [overlay] { overlay->setAlpha(0); },
            [weak, generation](bool finished) {
                auto owner = std::static_pointer_cast<ZOVFilterSplashPaintViewController>(weak.lock());
                // A badge shown again meanwhile stays.
                if (!owner || !finished || generation != owner->overlayGeneration_) return;
                if (owner->modeOverlay_) owner->modeOverlay_->removeFromSuperview();
                // Letting the badge go makes the next showing build a new one, placed by the
                // painting view's frame at that time.
                owner->modeOverlay_.reset();
            });
    });
}

// Popovers.

void ZOVFilterSplashPaintViewController::brushSelection() {
    auto brush = std::make_shared<BrushSelectionViewController>();
    brush->setDelegate(selfPtr());
    brush->setPreferredContentSize(brush->view()->bounds().size);
    // The panel starts from the painting view's present brush. Its size, opacity and feather come
    // back in brushSelectionDidFinish, whichever way the popover closes.
    brush->setBrushShape(paintingView_->brushShape());
    brush->setBrushSize(paintingView_->brushSize());
    brush->setBrushFeather(paintingView_->brushFeather());
    brush->setBrushOpacity(paintingView_->brushOpacity());
    auto popover = std::make_shared<PopoverController>(brush);
    popover->setDelegate(selfPtr());
    popover_ = popover;
    popover->presentPopoverFromView(brushSettingsButton_, view(), true);
}

std::optional<ui::ViewController::ContentKeyLayer> ZOVFilterSplashPaintViewController::contentKeyLayer() const {
    // A key guard that is alive and in a window takes precedence over an open popover. With
    // neither there is no layer to report.
    if (auto guard = keyGuard_.lock(); guard && guard->window()) return ContentKeyLayer{guard, nullptr, {}};
    return popover_ ? popover_->keyLayer() : std::nullopt;
}

void ZOVFilterSplashPaintViewController::popoverControllerDidDismissPopover(PopoverController& popover) {
    // Closing the brush popover by a tap outside counts as finishing, so the settings are kept.
    // With other content, such as the mask panel, only the popover is released.
    if (auto brush = std::dynamic_pointer_cast<BrushSelectionViewController>(popover.contentViewController()))
        brushSelectionDidFinish(*brush);
    popover_.reset();
}

void ZOVFilterSplashPaintViewController::brushSelectionDidFinish(BrushSelectionViewController& controller) {
    if (popover_) popover_->dismissPopoverAnimated(true);
    popover_.reset();
    paintingView_->setBrushSize(float(controller.brushSize()));
    paintingView_->setBrushOpacity(float(controller.brushOpacity()));
    paintingView_->setBrushFeather(float(controller.brushFeather()));
    auto& defaults = base::UserDefaults::standard();
    // The values stored are read back from the painting view, so they are the ones it really
    // holds, even if it adjusted what it was given.
    defaults.setValue(kBrushSizeKey, paintingView_->brushSize());
    defaults.setValue(kBrushOpacityKey, paintingView_->brushOpacity());
    defaults.setValue(kBrushFeatherKey, paintingView_->brushFeather());
    defaults.synchronize();
}

void ZOVFilterSplashPaintViewController::maskAction() {
    auto panel = std::make_shared<MaskOperationViewController>();
    panel->setDelegate(selfPtr());
    // The limit is set before the panel's bounds are read on the next line; the other way round,
    // the popover would be sized for a panel without the limit.
    panel->setMaximumWidth(view()->bounds().width() - PopoverController::kLeftMargin - PopoverController::kRightMargin);
    panel->setPreferredContentSize(panel->view()->bounds().size);
    auto popover = std::make_shared<PopoverController>(panel);
    popover->setDelegate(selfPtr());  // a tap outside closes it: the screen lets it go
    popover_ = popover;
    popover->presentPopoverFromView(maskOperationsButton_, view(), true);
}

// Works only on the document it is given and uses nothing of the controller, so the painting
// view's worker can run it on a document of its own. An unknown operation changes nothing and
// returns false. The three feather amounts grow about threefold each time: 0.0033, 0.01, 0.03.
bool ZOVFilterSplashPaintViewController::applyMaskOperation(FilterSplashDocumentModel& document,
                                                            const std::string& operation) {
    if (operation == MaskOperation::kClear)
        document.createMaskWithConstantValue(0);
    else if (operation == MaskOperation::kFill)
        document.createMaskWithConstantValue(1);
    else if (operation == MaskOperation::kInvert)
        document.invertMask();
    else if (operation == MaskOperation::kFeather1)
        document.featherMaskByAmount(0.0033);
    else if (operation == MaskOperation::kFeather2)
        document.featherMaskByAmount(0.01);
    else if (operation == MaskOperation::kFeather3)
        document.featherMaskByAmount(0.03);
    else if (operation == MaskOperation::kGradientCircular)
        document.createCircularGradientMask();
    else if (operation == MaskOperation::kGradientHorizontal)
        document.createHorizontalGradientMask();
    else if (operation == MaskOperation::kGradientVertical)
        document.createVerticalGradientMask();
    else
        return false;
    return true;
}

void ZOVFilterSplashPaintViewController::maskOperationControllerDidSelectOperation(
    MaskOperationViewController&, const std::string& operation) {
    if (popover_) popover_->dismissPopoverAnimated(true);
    popover_.reset();
    // Strokes kept and stamped on the painting's worker are in the mask (and the history) before it.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The operation is captured by value because the string belongs to the caller and may be gone
    // by the time the strokes are painted.
    paintingView_->whenKeptStrokesPainted([weak, operation] {
        if (auto self = std::static_pointer_cast<ZOVFilterSplashPaintViewController>(weak.lock()))
            self->applyMaskOperationWithFade(operation);
    });
}

void ZOVFilterSplashPaintViewController::applyMaskOperationWithFade(const std::string& operation) {
    // The mask is pushed to the history before it changes, so that undo can return to it. The
    // buttons are updated at once for the new entry and again when the change is done.
    paintingView_->pushCurrentMask();
    maskChanged_ = true;
    updateUndoRedoButtons();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    base::Queue::main().after(0.001, [weak, operation] {
        auto self = std::static_pointer_cast<ZOVFilterSplashPaintViewController>(weak.lock());
        if (!self) return;
        // Made by the painting view's history worker on its own document of the mask.
        self->paintingView_->changeMaskWithAnimation(
            [operation](FilterSplashDocumentModel& document) { applyMaskOperation(document, operation); },
            [weak] {
                if (auto owner = std::static_pointer_cast<ZOVFilterSplashPaintViewController>(weak.lock()))
                    owner->updateUndoRedoButtons();
            });
    });
}

// Smart paint, preview, show original.

void ZOVFilterSplashPaintViewController::smartPaintAction() {
    paintingView_->setSmartPainting(!paintingView_->smartPainting());
    // The selected state is read back from the painting view, so the button shows what the view
    // took on.
    smartPaintButton_->setSelected(paintingView_->smartPainting());
}

void ZOVFilterSplashPaintViewController::paintingViewDidStartSmartPaintingWithColor(
    ZOVFilterSplashPaintingView&, const imaging::Color& colour) {
    // While a smart stroke runs, the button takes on the stroke's colour, always opaque;
    // paintingViewDidEndSmartPainting restores the skin's tint.
    auto button = smartPaintButton_;
    const ui::Color tint(colour.red, colour.green, colour.blue, 1);
    ui::View::animate(0.1, [button, tint] { button->setTintColor(tint); });
}

void ZOVFilterSplashPaintViewController::paintingViewDidEndSmartPainting(ZOVFilterSplashPaintingView&) {
    auto button = smartPaintButton_;
    ui::View::animate(0.1, [button] { button->setTintColor(ZOVUISkin::sharedSkin().tintColor()); });
}

void ZOVFilterSplashPaintViewController::maskPreview() {
    maskPreviewButton_->setSelected(!maskPreviewButton_->isSelected());
    // Turning the preview off returns to maskMode_, which the preview never overwrites.
    paintingView_->setMaskMode(
        maskPreviewButton_->isSelected() ? unsigned(ZOVFilterSplashPaintingView::kMaskPreview) : maskMode_,
        true);
}

void ZOVFilterSplashPaintViewController::showOriginalTouchDownAction() {
    // A weak pointer keeps the closure handed to the painting view from holding that same view
    // alive.
    std::weak_ptr<ZOVFilterSplashPaintingView> weak = paintingView_;
    paintingView_->performFadeAnimation(
        [weak] {
            if (auto painting = weak.lock()) painting->setMaskMode(ZOVFilterSplashPaintingView::kBaseImage);
        },
        nullptr, 0.2);
}

void ZOVFilterSplashPaintViewController::showOriginalTouchUpAction() {
    // The mode to return to is worked out on release: a press made during mask preview ends in the
    // preview again, any other in maskMode_.
    const unsigned mode =
        maskPreviewButton_->isSelected() ? unsigned(ZOVFilterSplashPaintingView::kMaskPreview) : maskMode_;
    std::weak_ptr<ZOVFilterSplashPaintingView> weak = paintingView_;
    paintingView_->performFadeAnimation(
        [weak, mode] {
            if (auto painting = weak.lock()) painting->setMaskMode(mode);
        },
        nullptr, 0.2);
}

// History.

void ZOVFilterSplashPaintViewController::updateUndoRedoButtons() {
    // The buttons don't exist before loadView, and callers needn't check for that.
    if (!undoButton_) return;
    const bool canUndo = document_ && paintingView_ && paintingView_->canUndo();
    const bool canRedo = document_ && paintingView_ && paintingView_->canRedo();
    // Undo and redo are only dimmed, not disabled, so a tap on a dimmed one still arrives;
    // walkHistory checks again and ignores it. The mask button below is really disabled.
    undoButton_->setAlpha(canUndo ? 1 : kDisabledButtonAlpha);
    redoButton_->setAlpha(canRedo ? 1 : kDisabledButtonAlpha);
    // The mask's operations need the mask: none while the pictures are being made.
    maskOperationsButton_->setEnabled(document_ != nullptr);
    maskOperationsButton_->setAlpha(document_ ? 1 : kDisabledButtonAlpha);
}

// Command-Z and Shift-Command-Z are the Undo and Redo buttons, offered while the button has something to
// take (a dimmed button's key does nothing).
std::vector<ui::KeyCommand> ZOVFilterSplashPaintViewController::keyCommands() const {
    std::vector<ui::KeyCommand> commands = ui::ViewController::keyCommands();
    if (!document_ || !paintingView_) return commands;
    // In a const method weak_from_this gives a pointer to a const object, but undo and redo change
    // the controller, hence the cast.
    std::weak_ptr<ui::ViewController> weak = const_cast<ZOVFilterSplashPaintViewController*>(this)->weak_from_this();
    auto call = [weak](void (ZOVFilterSplashPaintViewController::*action)()) {
        return [weak, action] {
            if (auto self = std::static_pointer_cast<ZOVFilterSplashPaintViewController>(weak.lock()))
                (self.get()->*action)();
        };
    };
    // Each key is offered on its own terms, after those of the base class: with nothing to undo
    // but one step to redo, only Shift-Command-Z is added.
    if (paintingView_->canUndo())
        commands.push_back({"z", ui::KeyModifier::Command, base::localized("Undo"),
                            call(&ZOVFilterSplashPaintViewController::undoAction)});
    if (paintingView_->canRedo())
        commands.push_back({"z", ui::KeyModifier::Command | ui::KeyModifier::Shift, base::localized("Redo"),
                            call(&ZOVFilterSplashPaintViewController::redoAction)});
    return commands;
}

void ZOVFilterSplashPaintViewController::undoAction() {
    walkHistory(true);
}

void ZOVFilterSplashPaintViewController::redoAction() {
    walkHistory(false);
}

void ZOVFilterSplashPaintViewController::walkHistory(bool undo) {
    // Stops here when there is no document or no step in the asked direction, so neither the fade
    // nor the sound starts. The document is tested first, and the painting view is asked only
    // after it.
    if (!document_ || !(undo ? paintingView_->canUndo() : paintingView_->canRedo())) return;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // After the button's own handling: the restored mask fades in, then the buttons follow.
    base::Queue::main().after(0.001, [weak, undo] {
        auto self = std::static_pointer_cast<ZOVFilterSplashPaintViewController>(weak.lock());
        if (!self) return;
        if (undo)
            self->paintingView_->undoWithAnimation(true);
        else
            self->paintingView_->redoWithAnimation(true);
        if (self->undoSound_) self->undoSound_->play();
        // The buttons are read a little after the step has started, about 21 milliseconds after
        // the tap in all, so that they show the history after the move. Undo and redo share the
        // one sound.
        base::Queue::main().after(0.02, [weak] {
            if (auto owner = std::static_pointer_cast<ZOVFilterSplashPaintViewController>(weak.lock()))
                owner->updateUndoRedoButtons();
        });
    });
}

void ZOVFilterSplashPaintViewController::didBeginPaintStrokeInPaintingView(ZOVFilterSplashPaintingView&) {
    updateUndoRedoButtons();
}

void ZOVFilterSplashPaintViewController::paintingViewHistoryDidChange(ZOVFilterSplashPaintingView&) {
    // Covers history changes that don't come from a button of this screen or arrive after its own
    // refresh.
    updateUndoRedoButtons();
}

void ZOVFilterSplashPaintViewController::didFinishPaintStrokeInPaintingView(ZOVFilterSplashPaintingView&) {
    // Set when a stroke ends, not when it begins; mask operations set it too, while undo and redo
    // leave it as it is.
    maskChanged_ = true;
    updateUndoRedoButtons();
}
