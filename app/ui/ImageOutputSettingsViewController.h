// ImageOutputSettingsViewController: the dialog that decides how an image leaves the editor: file
// format, pixel size, whether the metadata goes with it and whether (and into which album) it is
// added, for the save, send-to-app and export modes. Settings whose stored choice is "ask" are shown,
// starting from the values used last; the others apply without being shown.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/ImageOutputSettings.h"
#include "platform/ui/ViewController.h"

namespace ui {
class Button;
class Label;
class ScrollView;
class Slider;
class Switch;
class TextField;
}  // namespace ui
class ImageOutputSettingsViewController;

class ImageOutputSettingsDelegate {
public:
    virtual ~ImageOutputSettingsDelegate() = default;
    virtual void imageOutputSettingsViewControllerDidEndWithSave(ImageOutputSettingsViewController& controller,
                                                                 bool save) = 0;
};

class ImageOutputSettingsViewController : public ui::ViewController {
public:
    ImageOutputSettingsViewController();

    int mode() const { return mode_; }
    void setMode(int mode) { mode_ = mode; }
    base::Size imageSize() const { return imageSize_; }
    void setImageSize(base::Size size) { imageSize_ = size; }
    base::Size maxImageSize() const { return maxImageSize_; }
    void setMaxImageSize(base::Size size) { maxImageSize_ = size; }
    const std::string& fileName() const { return fileName_; }
    void setFileName(const std::string& name) { fileName_ = name; }
    std::weak_ptr<ImageOutputSettingsDelegate> delegate;

    // Fills every control and result from the user defaults of the current mode.
    void reset();
    int fileFormat() const { return fileFormat_; }
    // {0, 0} when the image is empty (saveSizeError() then says why).
    base::Size saveSize() const { return saveSize_; }
    const std::optional<base::Error>& saveSizeError() const { return saveSizeError_; }
    bool saveMetadata() const { return saveMetadata_; }
    const std::optional<std::string>& saveAlbumName() const { return saveAlbumName_; }
    double requiredMinimumUIHeight() const;

    // Controls (for the editor's layout and for tests).
    const std::shared_ptr<ui::TextField>& fileNameTextField() const { return fileNameField_; }
    const std::shared_ptr<ui::Button>& fileFormatButton() const { return formatButton_; }
    const std::shared_ptr<ui::Slider>& sizeSlider() const { return sizeSlider_; }
    const std::shared_ptr<ui::Label>& sizeLabel() const { return sizeLabel_; }
    const std::shared_ptr<ui::Switch>& metadataSwitch() const { return metadataSwitch_; }
    const std::shared_ptr<ui::Switch>& albumSwitch() const { return albumSwitch_; }
    const std::shared_ptr<ui::TextField>& albumNameTextField() const { return albumNameField_; }
    const std::shared_ptr<ui::Button>& saveButton() const { return saveButton_; }
    const std::shared_ptr<ui::Button>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<ui::View>& sizeGroup() const { return sizeGroup_; }
    const std::shared_ptr<ui::View>& metadataGroup() const { return metadataGroup_; }
    const std::shared_ptr<ui::View>& albumGroup() const { return albumGroup_; }

    // The format sheet's titles, in order ("%@ ✓" marks the current one), without HEIF when the
    // machine cannot encode it.
    std::vector<std::string> formatChoiceTitles(bool canEncodeHEIF) const;
    std::string formatChoiceTitle(int index) const;
    void fileFormatAction();
    void selectFileFormat(int index);
    void sliderChanged();
    void albumSwitchChanged();
    void saveAction();
    void cancelAction();

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void viewWillTransitionToSize(base::Size size) override;
    // Escape cancels, Return confirms (when it can).
    std::vector<ui::KeyCommand> keyCommands() const override;
    // The opaque panel that holds the dialog's rows: the whole view in a popover, centred over the
    // dimmed screen when the dialog covers it.
    std::shared_ptr<ui::View> panel() const;
    bool prefersStatusBarHidden() const override { return false; }

    static constexpr double kDetentSnapDistance = 12;  // points along the track

private:
    void fillFromUserDefaults();
    void applyFormatRuleToMetadataSwitch();
    void updateSizeLabel();
    void setSliderValue(double value);
    // The metadata switch for the mode's metadata choice; none leaves it as it is.
    std::optional<bool> metadataForChoice() const;

    int mode_ = kImageOutputModeSave;
    base::Size imageSize_, maxImageSize_;
    std::string fileName_;
    int fileFormat_ = ImageOutputSettings::kFormatJPEGStandard;
    base::Size saveSize_;
    std::optional<base::Error> saveSizeError_;
    bool saveMetadata_ = true;
    std::optional<std::string> saveAlbumName_;
    std::vector<std::string> formatTitles_;

    std::shared_ptr<ui::ScrollView> panel_;
    std::shared_ptr<ui::View> fileNameGroup_, formatGroup_, sizeGroup_, metadataGroup_, albumGroup_, buttonsGroup_;
    std::shared_ptr<ui::TextField> fileNameField_, albumNameField_;
    std::shared_ptr<ui::Button> formatButton_, saveButton_, cancelButton_;
    std::shared_ptr<ui::Slider> sizeSlider_;
    std::shared_ptr<ui::Label> sizeLabel_;
    std::shared_ptr<ui::Switch> metadataSwitch_, albumSwitch_;
};
