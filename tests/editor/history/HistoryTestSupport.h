// What the editor history tests share: photos added to the photo library and read back, stored lists of
// settings, and the alert or action sheet the editor's container shows.
#pragma once

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "editmodel/core/ParameterConfiguration.h"
#include "library/core/AdjustmentDataCodec.h"
#include "platform/base/UserDefaults.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "../screen/EditorTestSupport.h"

namespace historytest {

// A presenter that saves for real: commits to the photo being edited, or saves the result as a new item.
class SavingPresenter : public editortest::FakePresenter {
public:
    bool asNew = false;
    void editViewControllerSaveModifiedImage(ZOVEditViewController&, const std::string& url, const ui::Image&,
                                             const std::shared_ptr<ZOVAsset>& asset,
                                             const base::Dictionary& adjustmentData,
                                             SaveCompletion completion) override {
        if (asNew) {
            ZOVAsset::createNewPhotoLibraryAssetWithImageAtURL(url, std::move(completion));
        } else {
            asset->setEditedImageWithURL(url, adjustmentData, std::move(completion));
        }
    }
};

// The value of the parameter `name` in the edit the library holds for `item`; none without an edit.
inline std::optional<double> storedValue(photos::PhotoLibrary& library, const photos::Asset& item,
                                         const char* name) {
    auto stored = library.adjustmentDataForAsset(item);
    if (!stored) return std::nullopt;
    auto settings =
        PixquaAdjustments::pixquaAdjustmentsDictionary({stored->formatIdentifier, stored->formatVersion, stored->data});
    if (!settings) return std::nullopt;
    FilterConfigurationSet document;
    document.applySettings(FilterSettings(*settings));
    return document.parameterConfigurationNamed(name)->value().doubleValue();
}

// A new library item made from the photo file; none when the library refuses it.
inline std::shared_ptr<ZOVAsset> addLibraryPhoto(const std::string& path) {
    auto library = photos::PhotoLibrary::shared();
    photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    std::string identifier;
    auto created = library->performChangesAndWait([&](photos::Changes& changes) {
        auto& request = changes.creationRequestForAsset();
        request.addResourceWithFileURL(photos::ResourceType::Photo, path, {});
        identifier = request.placeholderForCreatedAsset().localIdentifier;
    });
    if (!created.ok()) return nullptr;
    return ZOVAsset::assetWithPHAsset(library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject());
}

inline std::size_t itemsInLibrary() { return photos::PhotoLibrary::shared()->fetchAssets().count(); }

// The item as the library holds it now.
inline std::shared_ptr<ZOVAsset> reread(const std::shared_ptr<ZOVAsset>& asset) {
    return ZOVAsset::assetWithPHAsset(photos::PhotoLibrary::shared()
                                          ->fetchAssetsWithLocalIdentifiers({*asset->persistentIdentifier()})
                                          .firstObject());
}

// One settings step: the named parameters at the given values, the rest at their defaults.
inline FilterSettings step(std::initializer_list<std::pair<const char*, double>> values) {
    FilterConfigurationSet document;
    for (const auto& [path, value] : values) document.parameterConfigurationNamed(path)->setValue(base::Value(value));
    return document.activeFilterSettings();
}

inline ZOVImageAdjustments listOf(std::vector<FilterSettings> steps) {
    ZOVImageAdjustments list;
    list.setAdjustmentsArray(std::move(steps));
    return list;
}

inline double valueOf(ZOVEditViewController& editor, const char* path) {
    return editor.config()->parameterConfigurationNamed(path)->value().doubleValue();
}

// The alert or sheet the editor's container presents, if any.
inline std::shared_ptr<ui::AlertController> presentedAlert(const std::shared_ptr<ui::ViewController>& container) {
    return container ? std::dynamic_pointer_cast<ui::AlertController>(container->presentedViewController())
                     : nullptr;
}

inline std::vector<std::string> actionTitles(const ui::AlertController& alert) {
    std::vector<std::string> titles;
    for (const auto& action : alert.actions()) titles.push_back(action->title());
    return titles;
}

inline std::shared_ptr<ui::AlertAction> actionTitled(const ui::AlertController& alert, const std::string& title) {
    for (const auto& action : alert.actions())
        if (action->title() == title) return action;
    return nullptr;
}

// Clears what the editor keeps in the user defaults between photos (the store outlives a test).
inline void clearStoredEditorDefaults() {
    base::UserDefaults::standard().removeValue("LastImageAdjustments");
    base::UserDefaults::standard().removeValue("AdjustmentsPresets");
}

// The editor tests of this folder: the stored last adjustments and presets start and end empty.
class HistoryTest : public editortest::EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        clearStoredEditorDefaults();
    }
    void TearDown() override {
        clearStoredEditorDefaults();
        EditorTest::TearDown();
    }
    // A grey photo file opened in the editor, its working image loaded.
    std::shared_ptr<ZOVEditViewController> openFile(const std::string& name) {
        auto editor = present(fileAsset(editortest::writeJPEG(file(name), 96, 64, QColor(100, 100, 100))));
        EXPECT_TRUE(waitForWorkingImage(editor));
        settle(0.5);
        return editor;
    }
    // A library item made from a grey photo file.
    std::shared_ptr<ZOVAsset> libraryPhoto(const std::string& name) {
        return addLibraryPhoto(editortest::writeJPEG(file(name), 96, 64, QColor(100, 100, 100)));
    }
    // Commits an edit (a lighter picture with the settings) to the library item, as a save does.
    void commitEdit(const std::shared_ptr<ZOVAsset>& asset, const std::string& name,
                    const base::Dictionary& settings = {}) {
        int commits = 0;
        asset->setEditedImageWithURL(editortest::writeJPEG(file(name), 96, 64, QColor(200, 200, 200)), settings,
                                     [&](auto, auto error) {
                                         EXPECT_FALSE(error);
                                         ++commits;
                                     });
        ASSERT_TRUE(waitFor([&] { return commits > 0; }));
    }
    // The mean level (0..1) of the picture as the filter manager renders it. The lighting analysis runs in
    // the background after loading and after changes of the base image: the level is read once two renders
    // in a row agree.
    double renderedLevel(ZOVEditViewController& editor) {
        double previous = -2;
        for (int attempt = 0; attempt < 20; ++attempt) {
            settle(0.3);
            editor.filterManager()->waitForLightingPreprocessingCompletion();
            settle(0.1);
            const double level =
                editortest::meanLevel(editor.filteredPhotoUIImageAtScale(1.0, imaging::ColorSpace::SRGB));
            if (std::abs(level - previous) < 0.005) return level;
            previous = level;
        }
        return previous;
    }
};

}  // namespace historytest
