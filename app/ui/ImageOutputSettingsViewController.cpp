/*
 * Runs a dialog that asks how an image is to be written: name, format, size, metadata and album.
 * The constructor builds the controls, so they can be filled before the view exists; loadView puts
 * them into six rows and connects the actions. Each appearance fits the slider's range to the
 * image, refills the controls from the current mode's user defaults and hides rows whose setting
 * does not ask. Saving copies the controls into the save fields, remembers them as last used and
 * tells the delegate. The mode and the image sizes must be set before the view appears.
 */
#include "app/ui/ImageOutputSettingsViewController.h"

#include <algorithm>
#include <cmath>

#include "app/ui/AppearanceRegistry.h"
#include "app/ui/WeakAction.h"
#include "app/ui/ZOVUISkin.h"
#include "common/UIDeviceHardware.h"
#include "platform/base/Localized.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/GestureRecognizers.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"

namespace {

constexpr double kWidth = 320;
constexpr double kGroupHeight = 52;
constexpr double kMargin = 16;
constexpr double kDetents[] = {0, 1, 2, 3};

// The label's box ends at 166 while the fields start at 110, so a row must add its label first for
// the control to be drawn on top.
std::shared_ptr<ui::Label> makeLabel(const std::string& text) {
    auto label = std::make_shared<ui::Label>(base::Rect(kMargin, 0, 150, kGroupHeight));
    label->setText(text);
    label->setTextColor(ui::Color::white());
    return label;
}

std::shared_ptr<ui::View> makeGroup() {
    auto group = std::make_shared<ui::View>(base::Rect(0, 0, kWidth, kGroupHeight));
    group->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    return group;
}


}  // namespace

ImageOutputSettingsViewController::ImageOutputSettingsViewController() {
    // A title's position is its format's index, the number kept in fileFormat_ and in the user
    // defaults, so the order of formats() must stay as it is for saved choices to hold.
    for (const auto& format : ImageOutputSettings::formats()) formatTitles_.push_back(base::localized(format.title));
    fileNameField_ = std::make_shared<ui::TextField>(base::Rect(110, 8, kWidth - 110 - kMargin, 36));
    fileNameField_->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    formatButton_ = ui::Button::create(ui::ButtonType::System);
    formatButton_->setFrame(base::Rect(110, 8, kWidth - 110 - kMargin, 36));
    sizeSlider_ = std::make_shared<ui::Slider>(base::Rect(kMargin, 26, kWidth - 2 * kMargin, 24));
    // The size slider is the application's slider: the theme's tints.
    AppearanceRegistry::shared().applySliderAppearance(*sizeSlider_, "ZOVSlider");
    sizeLabel_ = makeLabel({});
    sizeLabel_->setFrame(base::Rect(kMargin, 2, kWidth - 2 * kMargin, 22));
    metadataSwitch_ = std::make_shared<ui::Switch>();
    metadataSwitch_->setFrame(base::Rect(kWidth - kMargin - 51, 10, 51, 31));
    albumSwitch_ = std::make_shared<ui::Switch>();
    albumSwitch_->setFrame(base::Rect(kWidth - kMargin - 51, 10, 51, 31));
    // Sixty narrower than the file name field to leave room for the switch in the same row: the
    // field ends at 244 and the switch starts at 253.
    albumNameField_ = std::make_shared<ui::TextField>(base::Rect(110, 8, kWidth - 110 - kMargin - 60, 36));
    albumNameField_->setBorderStyle(ui::TextBorderStyle::RoundedRect);
    for (auto* field : {&fileNameField_, &albumNameField_})
        (*field)->shouldReturn = [](ui::TextField& self) {
            self.resignFirstResponder();
            return true;
        };
    saveButton_ = ui::Button::create(ui::ButtonType::System);
    cancelButton_ = ui::Button::create(ui::ButtonType::System);
    cancelButton_->setTitle(base::localized("Cancel"));
    // The full range is set here too, so that a reset before the first appearance finds a slider
    // that can hold its value.
    sizeSlider_->setMinimumValue(0);
    sizeSlider_->setMaximumValue(4);
    // The rows follow the panel's width: the fields, the format, the size and the buttons widen and
    // narrow with it, the switches keep to its right edge.
    using namespace ui::Autoresizing;
    for (ui::View* view :
         std::initializer_list<ui::View*>{fileNameField_.get(), formatButton_.get(), sizeSlider_.get(),
                                          sizeLabel_.get(), albumNameField_.get()})
        view->setAutoresizingMask(FlexibleWidth);
    metadataSwitch_->setAutoresizingMask(FlexibleLeftMargin);
    albumSwitch_->setAutoresizingMask(FlexibleLeftMargin);
    cancelButton_->setAutoresizingMask(FlexibleWidth | FlexibleRightMargin);
    saveButton_->setAutoresizingMask(FlexibleWidth | FlexibleLeftMargin);
}

// ---- Filling ----

void ImageOutputSettingsViewController::reset() {
    fillFromUserDefaults();
}

// Sets the slider and pulls it onto a nearby detent. The distance is measured along the track and
// not in slider units, so the pull is equally strong whatever the range: with a range of 4 and a
// track of 280, a value of 1.02 lies 0.02 / 4 * 280 = 1.4 from detent 1.
void ImageOutputSettingsViewController::setSliderValue(double value) {
    sizeSlider_->setValue(value);
    double range = sizeSlider_->maximumValue() - sizeSlider_->minimumValue();
    double track = sizeSlider_->trackRectForBounds(sizeSlider_->bounds()).width();
    // An empty range or track leaves the value unsnapped and avoids dividing by zero.
    if (range <= 0 || track <= 0) return;
    double current = sizeSlider_->value();
    for (double detent : kDetents) {
        // A detent outside the range is passed over: with a maximum of 2.5, detent 3 cannot be
        // reached however near the thumb is.
        if (detent < sizeSlider_->minimumValue() || detent > sizeSlider_->maximumValue()) continue;
        if (std::abs(current - detent) / range * track <= kDetentSnapDistance) {
            sizeSlider_->setValue(detent);
            return;
        }
    }
}

// Gives the switch state the mode's setting asks for: fixed on, fixed off, or the state last
// saved. A stored number outside these gives none, and the callers then leave the switch alone.
std::optional<bool> ImageOutputSettingsViewController::metadataForChoice() const {
    auto& defaults = base::UserDefaults::standard();
    const auto& keys = ImageOutputSettings::keysForMode(mode_);
    const auto& fallback = ImageOutputSettings::defaultsForMode(mode_);
    switch (defaults.integerForKey(keys.metadata, fallback.metadataChoice)) {
        case 0:
            return true;
        case 1:
            return false;
        case 2:
            return defaults.boolForKey(keys.metadataLastUsed, fallback.metadataLastUsed);
        default:
            return std::nullopt;  // the switch stays as it is
    }
}

// Sets the controls and the save fields from the mode's defaults. The format must come first,
// since the metadata rule further down reads it.
void ImageOutputSettingsViewController::fillFromUserDefaults() {
    auto& defaults = base::UserDefaults::standard();
    const auto& keys = ImageOutputSettings::keysForMode(mode_);
    const auto& fallback = ImageOutputSettings::defaultsForMode(mode_);

    fileFormat_ = static_cast<int>(defaults.integerForKey(keys.fileFormatLastUsed, fallback.fileFormatLastUsed));
    if (fileFormat_ < 0 || fileFormat_ >= static_cast<int>(formatTitles_.size()))
        fileFormat_ = ImageOutputSettings::kFormatJPEGStandard;
    formatButton_->setTitle(formatTitles_[static_cast<std::size_t>(fileFormat_)]);

    double value = ImageOutputSettings::sliderValueForSizeChoice(
        defaults.integerForKey(keys.imageSize, fallback.sizeChoice),
        defaults.doubleForKey(keys.sizeLastUsed, fallback.sizeLastUsed));
    setSliderValue(value);
    // The size follows the value itself, even where the slider clamps it.
    auto size = ImageOutputSettings::sizeForSliderValue(value, imageSize_, maxImageSize_);
    // When no size can be worked out, saveSize_ is a default one and the reason is kept; at the
    // end of this method that reason disables the save button.
    saveSize_ = size.ok() ? *size : base::Size{};
    saveSizeError_ = size.ok() ? std::nullopt : std::optional(size.error());

    if (auto keep = metadataForChoice()) saveMetadata_ = *keep;
    metadataSwitch_->setOn(saveMetadata_);
    // The format shown decides the switch, as a pick of it does (a pick cancelled before left it set for
    // another format).
    applyFormatRuleToMetadataSwitch();

    // The mode's album name; without one its default, and without that the product's name.
    std::string albumName = defaults.stringForKey(
        keys.albumName, fallback.albumName ? *fallback.albumName : base::localized("Pixqua Pro"));
    switch (defaults.integerForKey(keys.addToAlbum, fallback.addToAlbumChoice)) {
        case 0:
            albumSwitch_->setOn(true);
            break;
        case 1:
            albumSwitch_->setOn(false);
            break;
        case 2:
            albumSwitch_->setOn(defaults.boolForKey(keys.addToAlbumLastUsed, fallback.addToAlbumLastUsed));
            albumName = defaults.stringForKey(keys.albumNameLastUsed, fallback.albumNameLastUsed);
            break;
        default:
            break;
    }
    // No name stands for no album: with the switch off the field still shows the name, dimmed, but
    // none is passed on.
    saveAlbumName_ = albumSwitch_->isOn() ? std::optional(albumName) : std::nullopt;
    albumNameField_->setText(albumName);
    albumNameField_->setEnabled(albumSwitch_->isOn());
    albumNameField_->setAlpha(albumSwitch_->isOn() ? 1 : 0.5);
    saveButton_->setEnabled(!saveSizeError_);
}

void ImageOutputSettingsViewController::updateSizeLabel() {
    sizeLabel_->setText(ImageOutputSettings::sizeLabelText(sizeSlider_->value(), imageSize_, maxImageSize_));
}

// ---- View ----

void ImageOutputSettingsViewController::loadView() {
    auto root = std::make_shared<ui::View>(base::Rect(0, 0, kWidth, 6 * kGroupHeight));
    root->setBackgroundColor(ZOVUISkin::sharedSkin().backgroundColor());
    auto self = std::static_pointer_cast<ImageOutputSettingsViewController>(shared_from_this());

    fileNameGroup_ = makeGroup();
    fileNameGroup_->addSubview(makeLabel(base::localized("File name")));
    fileNameGroup_->addSubview(fileNameField_);
    formatGroup_ = makeGroup();
    formatGroup_->addSubview(makeLabel(base::localized("Format")));
    formatGroup_->addSubview(formatButton_);
    sizeGroup_ = makeGroup();
    sizeGroup_->addSubview(sizeLabel_);
    sizeGroup_->addSubview(sizeSlider_);
    metadataGroup_ = makeGroup();
    metadataGroup_->addSubview(makeLabel(base::localized("Keep metadata")));
    metadataGroup_->addSubview(metadataSwitch_);
    albumGroup_ = makeGroup();
    albumGroup_->addSubview(makeLabel(base::localized("Album")));
    albumGroup_->addSubview(albumNameField_);
    albumGroup_->addSubview(albumSwitch_);
    buttonsGroup_ = makeGroup();
    cancelButton_->setFrame(base::Rect(kMargin, 8, kWidth / 2 - 2 * kMargin, 36));
    saveButton_->setFrame(base::Rect(kWidth / 2 + kMargin, 8, kWidth / 2 - 2 * kMargin, 36));
    buttonsGroup_->addSubview(cancelButton_);
    buttonsGroup_->addSubview(saveButton_);
    // The rows lie on a panel of their own: over a dimmed screen they keep their backing. In a window
    // too short for them it scrolls.
    panel_ = std::make_shared<ui::ScrollView>(root->bounds());
    panel_->setContentSize({kWidth, 6 * kGroupHeight});
    panel_->setBounces(false);
    panel_->setDelaysContentTouches(false);
    panel_->setContentInsetAdjustmentBehavior(ui::ScrollViewContentInsetAdjustmentBehavior::Never);
    panel_->setBackgroundColor(ZOVUISkin::sharedSkin().backgroundColor());
    panel_->layer().setCornerRadius(13);
    panel_->setClipsToBounds(true);
    root->addSubview(panel_);
    // Rows are stacked at 0, 52, 104 and so on to 260. Later layouts change their widths and keep
    // these origins, so a hidden row leaves its place empty.
    double y = 0;
    for (const auto& group : {fileNameGroup_, formatGroup_, sizeGroup_, metadataGroup_, albumGroup_, buttonsGroup_}) {
        group->setFrame(base::Rect(0, y, kWidth, kGroupHeight));
        panel_->addSubview(group);
        y += kGroupHeight;
    }

    formatButton_->addTarget(weakAction(self, &ImageOutputSettingsViewController::fileFormatAction),
                             ui::ControlEvent::TouchUpInside);
    sizeSlider_->addTarget(weakAction(self, &ImageOutputSettingsViewController::sliderChanged),
                           ui::ControlEvent::ValueChanged);
    albumSwitch_->addTarget(weakAction(self, &ImageOutputSettingsViewController::albumSwitchChanged),
                            ui::ControlEvent::ValueChanged);
    saveButton_->addTarget(weakAction(self, &ImageOutputSettingsViewController::saveAction),
                           ui::ControlEvent::TouchUpInside);
    cancelButton_->addTarget(weakAction(self, &ImageOutputSettingsViewController::cancelAction),
                             ui::ControlEvent::TouchUpInside);
    setView(root);
}

void ImageOutputSettingsViewController::viewDidLoad() {
    // A tap on the dialog puts the album-name field's keyboard away.
    std::weak_ptr<ImageOutputSettingsViewController> weak =
        std::static_pointer_cast<ImageOutputSettingsViewController>(shared_from_this());
    // The view owns the recogniser and the controller owns the view, so the handler holds the
    // controller weakly; a shared pointer would make a cycle that keeps them alive.
    view()->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& tap) {
        if (auto strong = weak.lock(); strong && tap.state() == ui::GestureRecognizerState::Ended)
            strong->albumNameField_->resignFirstResponder();
    }));
    setPreferredContentSize(view()->bounds().size);
}

void ImageOutputSettingsViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The name is also the placeholder: emptying the field brings it back as a hint, and
    // saveAction then keeps that same name.
    fileNameField_->setText(fileName_);
    fileNameField_->setPlaceholder(fileName_);

    // Back to the full range first, as an earlier appearance with a smaller image may have lowered
    // the maximum.
    sizeSlider_->setMinimumValue(0);
    sizeSlider_->setMaximumValue(4);
    double maximum = ImageOutputSettings::maximumSliderValue(imageSize_, maxImageSize_);
    if (maximum < 4) {
        // The value is brought down before the maximum, so the slider is at no moment beyond its
        // range: 3.4 with a maximum of 2.5 becomes 2.5.
        sizeSlider_->setValue(std::min(sizeSlider_->value(), maximum));
        sizeSlider_->setMaximumValue(maximum);
    }
    static const char* const kConfirmTitles[] = {"Save", "OK", "Export"};
    saveButton_->setTitle(base::localized(kConfirmTitles[mode_ >= 0 && mode_ <= 2 ? mode_ : 0]));

    // Must follow the range: filling clamps the value to it and snaps by it. The label comes last,
    // as it reads the slider.
    fillFromUserDefaults();
    updateSizeLabel();

    auto& defaults = base::UserDefaults::standard();
    const auto& keys = ImageOutputSettings::keysForMode(mode_);
    const auto& fallback = ImageOutputSettings::defaultsForMode(mode_);
    // A row shows when its setting is to ask. A hidden control is still filled from the setting,
    // and saveAction reads it like a visible one.
    sizeGroup_->setHidden(defaults.integerForKey(keys.imageSize, fallback.sizeChoice) != ImageOutputSettings::kSizeChoiceAsk);
    metadataGroup_->setHidden(defaults.integerForKey(keys.metadata, fallback.metadataChoice) !=
                              ImageOutputSettings::kMetadataChoiceAsk);
    albumGroup_->setHidden(defaults.integerForKey(keys.addToAlbum, fallback.addToAlbumChoice) !=
                           ImageOutputSettings::kAlbumChoiceAsk);
}

void ImageOutputSettingsViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    // In a popover the panel is the whole view; over the screen it is centred in what is left of it,
    // within the part of the view the window shows (the screen it covers may be larger than the window).
    base::Rect area = view()->bounds().inset(view()->safeAreaInsets());
    if (auto* window = view()->window()) area = area.intersection(view()->convertRectFromView(window->bounds(), nullptr));
    // In an area of 568 by 320 at the origin the panel stays 320 by 312 and lands at x = 284 - 160
    // = 124, y = 160 - 156 = 4. At a height of 300 it shrinks to 300 and its 312 of content
    // scroll.
    const double width = std::min(kWidth, area.width()), height = std::min(6 * kGroupHeight, area.height());
    panel_->setFrame(base::Rect(std::round(area.midX() - width / 2), std::round(area.midY() - height / 2), width, height));
    // Its rows as wide as it: it scrolls up and down in a short window, never sideways.
    for (const auto& group :
         {fileNameGroup_, formatGroup_, sizeGroup_, metadataGroup_, albumGroup_, buttonsGroup_})
        group->setFrame(base::Rect(group->frame().origin, {width, kGroupHeight}));
    panel_->setContentSize({width, panel_->contentSize().height});
}

std::shared_ptr<ui::View> ImageOutputSettingsViewController::panel() const {
    return panel_;
}

void ImageOutputSettingsViewController::viewWillTransitionToSize(base::Size size) {
    ui::ViewController::viewWillTransitionToSize(size);
    if (isViewLoaded()) view()->setNeedsLayout();
}

std::vector<ui::KeyCommand> ImageOutputSettingsViewController::keyCommands() const {
    auto self = std::static_pointer_cast<ImageOutputSettingsViewController>(
        std::const_pointer_cast<ui::ViewController>(shared_from_this()));
    std::vector<ui::KeyCommand> commands{{ui::KeyInput::Escape, ui::KeyModifier::None, base::localized("Cancel"),
                                          weakAction(self, &ImageOutputSettingsViewController::cancelAction)}};
    // Return saves only while the button is enabled, so a size error found by the fill blocks both
    // ways. The button's title, which differs by mode, names the command.
    if (saveButton_->isEnabled())
        commands.push_back({ui::KeyInput::Return, ui::KeyModifier::None, saveButton_->currentTitle(),
                            weakAction(self, &ImageOutputSettingsViewController::saveAction)});
    return commands;
}

// Adds up the rows in use, without the file name row: with size and metadata hidden, 3 * 52 = 156.
// Before loadView the rows are null and the result is 0; they are hidden in viewWillAppear, so a
// call between the two counts all five.
double ImageOutputSettingsViewController::requiredMinimumUIHeight() const {
    double height = 0;
    for (const auto& group : {formatGroup_, sizeGroup_, metadataGroup_, albumGroup_, buttonsGroup_})
        if (group && !group->isHidden()) height += group->frame().height();
    return height;
}

// ---- Actions ----

std::string ImageOutputSettingsViewController::formatChoiceTitle(int index) const {
    const std::string& title = formatTitles_[static_cast<std::size_t>(index)];
    return index == fileFormat_ ? title + " \u2713" : title;
}

// Lists the titles by the same rule as the sheet in fileFormatAction, so the two must change
// together. Once HEIF is left out, a position after it in this list is no longer the format's
// index.
std::vector<std::string> ImageOutputSettingsViewController::formatChoiceTitles(bool canEncodeHEIF) const {
    std::vector<std::string> titles;
    for (int index = 0; index < static_cast<int>(formatTitles_.size()); ++index)
        if (index != ImageOutputSettings::kFormatHEIF || canEncodeHEIF) titles.push_back(formatChoiceTitle(index));
    return titles;
}

void ImageOutputSettingsViewController::fileFormatAction() {
    auto sheet = ui::AlertController::create(
        base::localized("Image output format/quality"),
        base::localized("JPEG (Low) - low quality, least storage\nJPEG (Standard) - high quality\n"
                        "JPEG (Maximum) - maximum quality\nPNG/TIFF - lossless, most storage"),
        ui::AlertControllerStyle::ActionSheet);
    std::weak_ptr<ImageOutputSettingsViewController> weak =
        std::static_pointer_cast<ImageOutputSettingsViewController>(shared_from_this());
    bool heif = UIDeviceHardware::canEncodeHEIF();
    for (int index = 0; index < static_cast<int>(formatTitles_.size()); ++index) {
        if (index == ImageOutputSettings::kFormatHEIF && !heif) continue;
        // The handler captures the format's own index and not its place in the sheet, so a
        // left-out HEIF shifts nothing. It holds the controller weakly, as the sheet may outlast
        // it.
        sheet->addAction(ui::AlertAction::create(formatChoiceTitle(index), ui::AlertActionStyle::Default,
                                                 [weak, index](ui::AlertAction&) {
                                                     if (auto strong = weak.lock()) strong->selectFileFormat(index);
                                                 }));
    }
    sheet->addAction(ui::AlertAction::create(base::localized("Cancel"), ui::AlertActionStyle::Cancel));
    // On a pad the sheet points at the format button.
    sheet->popoverPresentationController().setSourceView(formatButton_);
    sheet->popoverPresentationController().setSourceRect(formatButton_->bounds());
    presentViewController(sheet, true);
}

// Changes the format in the dialog only; the user defaults learn of it in saveAction, and after a
// cancel the next fill brings back the stored one.
void ImageOutputSettingsViewController::selectFileFormat(int index) {
    if (index < 0 || index >= static_cast<int>(formatTitles_.size())) return;
    fileFormat_ = index;
    formatButton_->setTitle(formatTitles_[static_cast<std::size_t>(index)]);
    // PNG turned the switch off, so a pick of another format sets it anew from the setting. With
    // metadata set to be kept, PNG shows it off and locked, and JPEG after that shows it on again.
    // A switch moved by hand is reset too.
    if (index != ImageOutputSettings::kFormatPNG)
        if (auto keep = metadataForChoice()) metadataSwitch_->setOn(*keep);
    applyFormatRuleToMetadataSwitch();
}

// PNG keeps no metadata: its switch is off and cannot be turned on; every other format lets it be chosen.
void ImageOutputSettingsViewController::applyFormatRuleToMetadataSwitch() {
    const bool png = fileFormat_ == ImageOutputSettings::kFormatPNG;
    metadataSwitch_->setEnabled(!png);
    if (png) metadataSwitch_->setOn(false);
}

void ImageOutputSettingsViewController::sliderChanged() {
    // Feeding the slider's own value back in does the snapping; the label follows, so it shows the
    // snapped size.
    setSliderValue(sizeSlider_->value());
    updateSizeLabel();
}

void ImageOutputSettingsViewController::albumSwitchChanged() {
    bool on = albumSwitch_->isOn();
    albumNameField_->setEnabled(on);
    auto field = albumNameField_;
    ui::View::animate(0.3, [field, on] { field->setAlpha(on ? 1 : 0.5); });
}

// Takes the results from the controls and not from the last fill, since the user may have changed
// them. An empty file name keeps the old one. If the size fails, saveSizeError_ says why.
void ImageOutputSettingsViewController::saveAction() {
    if (!fileNameField_->text().empty()) fileName_ = fileNameField_->text();
    auto size = ImageOutputSettings::sizeForSliderValue(sizeSlider_->value(), imageSize_, maxImageSize_);
    saveSize_ = size.ok() ? *size : base::Size{};
    saveSizeError_ = size.ok() ? std::nullopt : std::optional(size.error());
    saveMetadata_ = metadataSwitch_->isOn();
    saveAlbumName_ = albumSwitch_->isOn() ? std::optional(albumNameField_->text()) : std::nullopt;

    auto& defaults = base::UserDefaults::standard();
    const auto& keys = ImageOutputSettings::keysForMode(mode_);
    defaults.setValue(keys.fileFormatLastUsed, fileFormat_);
    defaults.setValue(keys.sizeLastUsed, static_cast<double>(sizeSlider_->value()));
    defaults.setValue(keys.metadataLastUsed, metadataSwitch_->isOn());
    defaults.setValue(keys.addToAlbumLastUsed, albumSwitch_->isOn());
    defaults.setValue(keys.albumNameLastUsed, albumNameField_->text());
    // Comes last, so the delegate finds the save fields and the defaults complete. It is held
    // weakly; if it is gone, nobody is told.
    if (auto target = delegate.lock()) target->imageOutputSettingsViewControllerDidEndWithSave(*this, true);
}

// Writes nothing to the user defaults; the next viewWillAppear fills the controls from them again.
void ImageOutputSettingsViewController::cancelAction() {
    if (auto target = delegate.lock()) target->imageOutputSettingsViewControllerDidEndWithSave(*this, false);
}
