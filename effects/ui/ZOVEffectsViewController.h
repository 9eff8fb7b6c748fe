// ZOVEffectsViewController: the editor's effects tool: a strip of effect packs and, inside a pack, its
// effects with thumbnails rendered live from the photo on a queue of their own; the chosen effect
// previewed on the editor's image with its strength slider, gradient mask, texture controls and on-image
// overlay; Apply and Cancel hand the document to the editor.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "effects/core/ZOVEffectPack.h"
#include "effects/core/ZOVEffectTemplate.h"
#include "platform/base/Queue.h"
#include "platform/imaging/Image.h"
#include "platform/ui/CollectionView.h"
#include "platform/ui/CollectionViewLayout.h"
#include "tools/ui/ZOVEditModalViewController.h"
#include "tools/ui/ZOVSlider.h"
#include "tools/ui/overlays/FIOverlayViewDataProviderProtocol.h"
#include "tools/ui/overlays/PanelOverlayHost.h"

class FilterConfigurationSet;
class ParameterConfiguration;
class ZOVEffectsViewCollectionViewCell;
namespace ui {
class Button;
class Label;
class SegmentedControl;
}  // namespace ui

class ZOVEffectsViewController : public ZOVEditModalViewController,
                                 public ui::CollectionViewDataSource,
                                 public ui::CollectionViewDelegate,
                                 public FIOverlayViewDataProviderProtocol {
public:
    static constexpr double kFadeDuration = 0.3;
    static constexpr double kDeferredTurn = 0.01;

    ZOVEffectsViewController();
    ~ZOVEffectsViewController() override;

    // ---- Browser ----
    const std::shared_ptr<ZOVEffectPack>& currentEffectPack() const { return currentEffectPack_; }
    const std::shared_ptr<ZOVEffectTemplate>& selectedEffect() const { return selectedEffect_; }
    std::size_t numberOfEffectEntities() const;
    const std::shared_ptr<ui::CollectionView>& collectionView() const { return collectionView_; }
    const std::shared_ptr<ui::NavigationItem>& effectsNavigationItem() const {
        return effectsNavigationItem_;
    }
    // Taps the strip's item at `index` as the user does.
    void selectItemAtIndex(int index);
    void navigateIntoPack(const std::shared_ptr<ZOVEffectPack>& pack);
    void navigateUpToPacks();
    void didSelectEffectWithName(const std::optional<std::string>& name);
    void previewEffectWithName(const std::optional<std::string>& name, std::function<void()> completion);
    void showOriginal(bool show);
    void showOriginalTouchDownAction();
    void showOriginalTouchUpAction();
    bool showOriginalActive() const { return showOriginalActive_; }

    // ---- Thumbnails ----
    // The cached thumbnail of an effect name (null until its job has run).
    ui::Image cachedThumbnail(const std::string& name) const;
    const ui::Image& emptyThumbnailImage();
    const imaging::Image& thumbnailCIImage();
    double thumbDimension() const { return thumbDimension_; }
    // Renders one effect's thumbnail from a square source on the calling thread: the effect's settings
    // on a default document, rounded. Null when nothing renders.
    static ui::Image renderThumbnail(const imaging::Image& source, const FilterSettings& settings,
                                     const base::Dictionary& metadata);
    // The square, reduced source of the thumbnails from a photo.
    static imaging::Image thumbnailSourceFromImage(const imaging::Image& image, double dimension);

    // ---- Controls ----
    const std::shared_ptr<ZOVSlider>& strengthSlider() const { return strengthSlider_; }
    const std::shared_ptr<ui::View>& lowerControlPanel() const { return lowerControlPanel_; }
    const std::shared_ptr<ui::Button>& gradientsButton() const { return gradientsButton_; }
    const std::shared_ptr<ui::View>& gradientControlsView() const { return gradientControlsView_; }
    const std::shared_ptr<ui::SegmentedControl>& gradientTypeSegmentedControl() const {
        return gradientTypeControl_;
    }
    const std::shared_ptr<ui::Button>& gradientInvertButton() const { return gradientInvertButton_; }
    const std::shared_ptr<ui::View>& textureControlsView() const { return textureControlsView_; }
    const std::shared_ptr<ui::Button>& textureColorButton() const { return textureColorButton_; }
    const std::shared_ptr<ZOVSlider>& textureColorSlider() const { return textureColorSlider_; }
    const std::shared_ptr<ui::Label>& originalImageLabel() const { return originalImageLabel_; }
    const std::shared_ptr<FIOverlayView>& overlayView() const { return overlayHost_.overlay(); }
    const std::optional<base::Dictionary>& userParameterMapping() const { return userParameterMapping_; }

    void sliderChanged();
    void sliderDoubleTapped();
    void applySliderSetting();
    void showGradientControlsAction();
    void showGradientControls(bool show);
    void gradientTypeChanged();
    void invertButtonClicked();
    void applyGradientSettings();
    void updateSegmentedControlImages();
    void textureRotateAction();
    void textureFlipHorzAction();
    void textureFlipVertAction();
    void textureColorAction();
    void showTextureColorSlider(bool show);
    void textureColorSliderValueChangedAction();
    void textureColorSliderTouchDownRepeatAction();
    void updateTextureButtonStates();
    void updateControlVisibility();
    void activateFIOverlayView();
    void hideOverlayAnimated(bool animated);
    void brushAction();
    void doneButtonAction() override;
    // Takes the pack's navigation item off the bar, not animated (Apply, and the brush's Apply).
    void popPackNavigationItem();

    // The document the tool edits (the editor manager's).
    FilterConfigurationSet* document() const;
    std::shared_ptr<ParameterConfiguration> parameterAtPath(const std::string& path) const;

    // ---- View controller ----
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void willMoveToParentViewController(ui::ViewController* parent) override;
    void activateOverlayViewAnimated(bool animated) override;

    // ---- Collection view ----
    int numberOfItemsInSection(ui::CollectionView&, int section) override;
    std::shared_ptr<ui::CollectionViewCell> cellForItemAtIndexPath(ui::CollectionView&,
                                                                   ui::IndexPath) override;
    void didSelectItemAtIndexPath(ui::CollectionView&, ui::IndexPath) override;

    // ---- FIOverlayViewDataProviderProtocol ----
    base::Rect imageDisplayRectForOverlayView(const FIOverlayView& overlay) override;
    ParameterValue valueOfParameter(const std::string& parameter, const std::string& filter) override;
    void setValue(const ParameterValue& value, const std::string& parameter,
                  const std::string& filter) override;
    bool implementsModalParameterChange() const override { return true; }
    void beginModalParameterChange() override;
    void endModalParameterChange() override;

    // Runs `change` inside the filtered image view's cross-fade (at once without a view).
    void fade(std::function<void()> change, std::function<void()> completion = nullptr);

private:
    template <typename Action>
    std::function<void()> action(Action member);
    // The lower control panel's, gradient panel's and texture panel's views, and their actions.
    void setupControlViews();
    void connectControlActions();
    void updateCollectionViewContentInset();
    void layoutPanels();
    void setupGradientControls();
    void setupTextureControls();
    void setPanelVisible(const std::shared_ptr<ui::View>& panel, bool visible);
    void requestThumbnail(const std::shared_ptr<ZOVEffectsViewCollectionViewCell>& cell,
                          const std::shared_ptr<ZOVEffectTemplate>& effect);
    std::shared_ptr<ParameterConfiguration> gradientSubparameter(const char* name) const;
    std::shared_ptr<ParameterConfiguration> texturize(const char* name) const;
    bool gradientSelected() const;
    bool invertGradient() const;
    void setTint(float tint);

    // Browser.
    std::shared_ptr<ZOVEffectPack> currentEffectPack_;
    std::shared_ptr<ZOVEffectTemplate> selectedEffect_;
    std::shared_ptr<FilterConfigurationSet> filterConfigurationSet_;
    std::shared_ptr<ui::NavigationItem> effectsNavigationItem_;
    std::shared_ptr<ui::CollectionViewFlowLayout> flowLayout_;
    std::shared_ptr<ui::CollectionView> collectionView_;
    bool viewWillAppearInitDone_ = false;
    bool viewDidAppearInitDone_ = false;
    bool disableInteractiveRefiltering_ = false;
    bool inModalParameterChange_ = false;

    // Thumbnails.
    std::optional<base::Queue> thumbnailQueue_;
    std::map<std::string, ui::Image> thumbnailCache_;
    imaging::Image thumbnailCIImage_;
    ui::Image emptyThumbnailImage_;
    double thumbDimension_ = 128;

    // Show original.
    bool showOriginalActive_ = false;
    double showOriginalDownTime_ = 0;
    base::AfterHandle showOriginalRequest_;
    std::shared_ptr<ui::Button> showOriginalButton_;
    std::shared_ptr<ui::Label> originalImageLabel_;

    // Controls.
    std::optional<base::Dictionary> userParameterMapping_;
    std::optional<int> previousGradientType_;
    std::vector<ui::Image> segmentImages_, invertedSegmentImages_;
    std::shared_ptr<ui::View> lowerControlPanel_;
    std::shared_ptr<ZOVSlider> strengthSlider_;
    std::shared_ptr<ui::Button> gradientsButton_;
    std::shared_ptr<ui::View> gradientControlsView_;
    std::shared_ptr<ui::SegmentedControl> gradientTypeControl_;
    std::shared_ptr<ui::Button> gradientInvertButton_;
    std::shared_ptr<ui::View> textureControlsView_;
    std::shared_ptr<ui::Button> textureRotateButton_, textureFlipHorzButton_, textureFlipVertButton_;
    std::shared_ptr<ui::Button> textureColorButton_;
    std::shared_ptr<ZOVSlider> textureColorSlider_;
    double textureControlsHeight_ = 40;
    PanelOverlayHost overlayHost_;
};
