// The image output settings: sizes for slider values, the slider's maximum, the label, the three modes'
// fills from empty user defaults, the format sheet and the keys written on confirmation.
#include <QKeyEvent>

#include "AppUiTestSupport.h"
#include "app/core/ImageOutputSettings.h"
#include "app/ui/ImageOutputSettingsViewController.h"
#include "platform/base/Localized.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/DesktopInput.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TextField.h"
#include "support/PrivateDefaults.h"

namespace {

namespace settings = ImageOutputSettings;

// The standard defaults outlive a single test, so a value left by one would change what the next
// dialog starts with. A key that is added to a mode's set has to be added to this list too, or it
// survives between tests.
void clearOutputDefaults() {
    auto& defaults = base::UserDefaults::standard();
    for (int mode = 0; mode < 3; ++mode) {
        const auto& keys = settings::keysForMode(mode);
        for (const char* key : {keys.fileFormat, keys.imageSize, keys.metadata, keys.addToAlbum, keys.albumName,
                                keys.fileFormatLastUsed, keys.sizeLastUsed, keys.metadataLastUsed,
                                keys.addToAlbumLastUsed, keys.albumNameLastUsed})
            defaults.removeValue(key);
    }
    defaults.removeValue("export_to_album");
}

TEST(ImageOutputSizeTest, SizesForSliderValues) {
    struct Case {
        base::Size image, maximum;
        double value;
        base::Size expected;
    };
    // Whole values are stops for the longer side: 0 is 128, 1 is 1024, 2 is 2048, 3 the image's
    // own size and 4 the maximum. Between two stops the longer side is interpolated: 1.5 gives
    // (1024 + 2048) / 2 = 1536, and the other side follows as 3000 * 1536 / 4000 = 1152. In the
    // last row a side rounds to 0 and the call still succeeds; an error is expected for an empty
    // image, not for an empty result.
    const Case cases[] = {
        {{4000, 3000}, {4000, 3000}, 0, {128, 96}},
        {{4000, 3000}, {4000, 3000}, 1, {1024, 768}},
        {{4000, 3000}, {4000, 3000}, 2, {2048, 1536}},
        {{4000, 3000}, {4000, 3000}, 3, {4000, 3000}},
        {{4000, 3000}, {4000, 3000}, 1.5, {1536, 1152}},
        {{4000, 3000}, {8000, 6000}, 4, {8000, 6000}},
        {{4000, 3000}, {8000, 6000}, 3.5, {6000, 4500}},
        {{3000, 4000}, {3000, 4000}, 1, {768, 1024}},  // the longer side rules, whichever it is
        {{900, 600}, {900, 600}, 1, {900, 600}},         // never above the image
        {{900, 600}, {900, 600}, 2, {900, 600}},
        {{900, 600}, {900, 600}, 0, {128, 85}},          // 85.33 rounds down
        {{1001, 3}, {1001, 3}, 0, {128, 0}},             // 0.38 rounds to nothing
    };
    for (const auto& test : cases) {
        auto size = settings::sizeForSliderValue(test.value, test.image, test.maximum);
        ASSERT_TRUE(size.ok());
        EXPECT_EQ(*size, test.expected) << test.image.width << "x" << test.image.height << " at " << test.value;
    }
    // An empty image gives no size and a clear error, whatever the value.
    for (base::Size empty : {base::Size{0, 0}, base::Size{0, 600}, base::Size{900, 0}}) {
        // The maximum passed below is a normal size, so the error can come from the image alone,
        // even at 4, where the maximum sets the size.
        for (double value : {0.0, 3.0, 4.0}) {
            auto size = settings::sizeForSliderValue(value, empty, {4000, 3000});
            ASSERT_FALSE(size.ok());
            EXPECT_EQ(size.error().code, settings::kErrorEmptyImage);
            EXPECT_EQ(settings::sizeLabelText(value, empty, {4000, 3000}), size.error().localizedDescription);
        }
    }
}

TEST(ImageOutputSizeTest, SliderMaximumLabelsAndFormats) {
    // The slider ends at the first stop that reaches the image: 900 lies below 1024 and ends at 1,
    // 2000 lies below 2048 and ends at 2. Stop 4 is offered when the maximum is larger than the
    // image.
    EXPECT_EQ(settings::maximumSliderValue({900, 600}, {900, 600}), 1);
    EXPECT_EQ(settings::maximumSliderValue({2000, 1500}, {2000, 1500}), 2);
    EXPECT_EQ(settings::maximumSliderValue({4000, 3000}, {4000, 3000}), 3);
    EXPECT_EQ(settings::maximumSliderValue({4000, 3000}, {8000, 6000}), 4);
    // On a stop the label has a name and the size after limiting, here 900 rather than 1024.
    // Between stops, as at 3.5, it has the size alone.
    EXPECT_EQ(settings::sizeLabelText(1, {900, 600}, {900, 600}), "Small - 900 x 600");
    EXPECT_EQ(settings::sizeLabelText(4, {4000, 3000}, {8000, 6000}), "Largest - 8000 x 6000");
    EXPECT_EQ(settings::sizeLabelText(3.5, {4000, 3000}, {8000, 6000}), "6000 x 4500");
    // Choices 0 to 3 map to stops 1 to 4, and choice 4 returns the second argument. The 9 lies
    // outside the slider's range, so it would show at once if a fixed choice returned it. The
    // unknown choice -1 falls back to 3, the image's own size.
    EXPECT_EQ(settings::sliderValueForSizeChoice(0, 9), 1);
    EXPECT_EQ(settings::sliderValueForSizeChoice(3, 9), 4);
    EXPECT_EQ(settings::sliderValueForSizeChoice(4, 2.5), 2.5);
    EXPECT_EQ(settings::sliderValueForSizeChoice(-1, 9), 3);

    struct FormatCase {
        int index;
        const char* type;
        std::optional<double> quality;
    };
    // The first three formats share a type and differ in quality alone. An unset quality is not
    // the same as 0.0, which is why the field is optional and compared as such.
    for (auto test : {FormatCase{0, "public.jpeg", 0.0}, FormatCase{1, "public.jpeg", std::nullopt},
                      FormatCase{2, "public.jpeg", 1.0}, FormatCase{3, "public.png", std::nullopt},
                      FormatCase{4, "public.tiff", std::nullopt}, FormatCase{5, "public.heic", std::nullopt}}) {
        EXPECT_STREQ(settings::formatAtIndex(test.index).typeIdentifier, test.type);
        EXPECT_EQ(settings::formatAtIndex(test.index).lossyCompressionQuality, test.quality);
    }
    EXPECT_STREQ(settings::keysForMode(2).addToAlbumLastUsed, "export_ddtoalbum_enabled_last_used_value");
}

// Defaults are cleared at both ends, inside the base fixture's set-up and tear-down. GoogleTest
// runs TearDown() after a failed ASSERT as well, so a test that stops early leaves no keys behind.
class ImageOutputSettingsTest : public apptest::AppUiTest {
protected:
    void SetUp() override {
        apptest::AppUiTest::SetUp();
        clearOutputDefaults();
    }
    void TearDown() override {
        clearOutputDefaults();
        apptest::AppUiTest::TearDown();
    }
    // Mode, sizes and file name are set before reset(), and the dialog is presented after it.
    // Defaults that a test wants the dialog to start from must be stored before this call. The
    // drain lets work queued by the presentation finish before the caller looks at the controls.
    std::shared_ptr<ImageOutputSettingsViewController> show(int mode, base::Size image, base::Size maximum) {
        auto dialog = std::make_shared<ImageOutputSettingsViewController>();
        dialog->setMode(mode);
        dialog->setImageSize(image);
        dialog->setMaxImageSize(maximum);
        dialog->setFileName("IMG_0042");
        dialog->reset();
        root->presentViewController(dialog, false);
        base::RunLoop::drain();
        return dialog;
    }
};

// Keeps the save flag of each end in order. Tests compare the whole vector, so a missing call or a
// second one fails as well as a wrong flag.
class EndRecorder : public ImageOutputSettingsDelegate {
public:
    void imageOutputSettingsViewControllerDidEndWithSave(ImageOutputSettingsViewController&, bool save) override {
        ends.push_back(save);
    }
    std::vector<bool> ends;
};

TEST_F(ImageOutputSettingsTest, FillsFromEmptyDefaultsPerMode) {
    EXPECT_TRUE(settings::shouldPresentOnExport());
    EXPECT_FALSE(settings::shouldPresentOnSave());
    EXPECT_FALSE(settings::shouldPresentOnSendToApp());

    struct Case {
        int mode;
        double slider;
        bool metadata;
        std::optional<std::string> album;
        const char* confirm;
        bool sizeShown;
    };
    // The maximum of 8000 x 6000 leaves all five stops open, so each slider value is the mode's
    // own start: the maximum for mode 2, the image's size for mode 0 and 2048 for mode 1. Mode 0
    // alone starts with an album, and mode 2 alone shows the size controls.
    for (auto test : {Case{2, 4, true, std::nullopt, "Export", true}, Case{0, 3, true, "Pixqua", "Save", false},
                      Case{1, 2, true, std::nullopt, "OK", false}}) {
        auto dialog = show(test.mode, {4000, 3000}, {8000, 6000});
        EXPECT_EQ(dialog->sizeSlider()->value(), test.slider) << test.mode;
        EXPECT_EQ(dialog->metadataSwitch()->isOn(), test.metadata) << test.mode;
        EXPECT_EQ(dialog->saveAlbumName(), test.album) << test.mode;
        EXPECT_EQ(dialog->saveButton()->titleForState(ui::ControlState::Normal), test.confirm);
        EXPECT_EQ(!dialog->sizeGroup()->isHidden(), test.sizeShown) << test.mode;
        EXPECT_EQ(dialog->fileNameTextField()->text(), "IMG_0042");
        // The dialog is taken down before the next round, because show() presents each one on the
        // same root.
        root->dismissViewController(false);
        base::RunLoop::drain();
    }
    // Export with the last-used album turned off: the album name is the last-used one, "Pixqua".
    auto dialog = show(2, {4000, 3000}, {4000, 3000});
    EXPECT_FALSE(dialog->albumSwitch()->isOn());
    // The field holds a name although the switch is off. For this mode saveAlbumName() gave no
    // album above, so text in the field does not by itself mean that an album is used.
    EXPECT_EQ(dialog->albumNameTextField()->text(), "Pixqua");
    // The slider's maximum came down to 3; the size was computed from the value itself (4 -> 1.0).
    EXPECT_EQ(dialog->sizeSlider()->maximumValue(), 3);
    // With the maximum equal to the image, stops 3 and 4 give the same size, so lowering the
    // slider's end does not change the result.
    EXPECT_EQ(dialog->saveSize(), (base::Size{4000, 3000}));
}

TEST_F(ImageOutputSettingsTest, PngTurnsMetadataOffAndConfirmStoresTheModesKeys) {
    auto& defaults = base::UserDefaults::standard();
    // Stored before show() so that the dialog can read it. Even with 0 stored, the switch is
    // expected to be on once a JPEG format is chosen below.
    defaults.setValue("export_metadata", 0);
    auto recorder = std::make_shared<EndRecorder>();
    auto dialog = show(2, {900, 600}, {900, 600});
    dialog->delegate = recorder;
    EXPECT_EQ(dialog->sizeSlider()->maximumValue(), 1);
    EXPECT_EQ(dialog->sizeLabel()->text(), "Small - 900 x 600");

    dialog->selectFileFormat(settings::kFormatPNG);
    EXPECT_FALSE(dialog->metadataSwitch()->isOn());
    EXPECT_FALSE(dialog->metadataSwitch()->isEnabled());
    dialog->selectFileFormat(settings::kFormatJPEGMaximum);
    EXPECT_TRUE(dialog->metadataSwitch()->isOn());
    EXPECT_TRUE(dialog->metadataSwitch()->isEnabled());
    // The argument decides whether the sixth format is listed. Titles follow the format indexes,
    // so the current format, JPEG at maximum quality, carries its tick at index 2.
    EXPECT_EQ(dialog->formatChoiceTitles(false).size(), 5u);
    EXPECT_EQ(dialog->formatChoiceTitles(true).size(), 6u);
    EXPECT_EQ(dialog->formatChoiceTitles(true)[2], "JPEG (Maximum) \u2713");

    dialog->albumSwitch()->setOn(true);
    // The switch was set from code, so the test calls the change handler itself. The Tab test
    // below uses a real tap instead.
    dialog->albumSwitchChanged();
    dialog->albumNameTextField()->setText("Trips");
    dialog->fileNameTextField()->setText("Harbour");
    dialog->saveAction();
    EXPECT_EQ(recorder->ends, std::vector<bool>{true});
    EXPECT_EQ(dialog->fileName(), "Harbour");
    EXPECT_EQ(dialog->fileFormat(), settings::kFormatJPEGMaximum);
    EXPECT_EQ(dialog->saveAlbumName(), std::optional<std::string>("Trips"));
    // The fallbacks here and below (-1 and false) differ from the expected values, so a key that
    // was never written cannot pass.
    EXPECT_EQ(defaults.integerForKey("export_file_format_value_last_used", -1), settings::kFormatJPEGMaximum);
    EXPECT_TRUE(defaults.boolForKey("export_ddtoalbum_enabled_last_used_value", false));
    EXPECT_EQ(defaults.stringForKey("export_album_last_used_value"), "Trips");
    // What is stored is the slider's position, not a pixel size: 1, the end of the slider for a
    // 900 x 600 image, although this mode starts from 4.
    EXPECT_EQ(defaults.doubleForKey("export_size_value_last_used", -1), 1.0);

    dialog->cancelAction();
    EXPECT_EQ(recorder->ends, (std::vector<bool>{true, false}));
}

// The dialog's two fields at a desk: a click in the file name, Tab to the album name and Shift+Tab back,
// each field taking what is typed for it and no tab; the screen beneath takes no key; Escape cancels.
TEST_F(ImageOutputSettingsTest, TabAndShiftTabMoveBetweenTheFileAndAlbumNames) {
    std::vector<std::string> beneath;
    // Commands on the screen under the dialog, which record any key that gets through. Of the
    // three, Up is the one pressed below without a modifier.
    for (const char* input : {ui::KeyInput::Return, "a", ui::KeyInput::UpArrow})
        root->addKeyCommand(
            {input, ui::KeyModifier::None, input, [&beneath, input] { beneath.push_back(input); }});
    auto recorder = std::make_shared<EndRecorder>();
    auto dialog = show(2, {4000, 3000}, {4000, 3000});
    dialog->delegate = recorder;
    // Lays the window out first, because the taps below aim at the centres of the controls'
    // bounds.
    window->layoutIfNeeded();
    // The album name takes typing once its switch is on.
    ASSERT_FALSE(dialog->albumSwitch()->isOn());
    tapIn(*dialog->albumSwitch(), dialog->albumSwitch()->bounds().center());
    base::RunLoop::drain();
    ASSERT_TRUE(dialog->albumSwitch()->isOn());
    // Sends the press straight to the window's key handling, with the text Qt would carry for it,
    // such as a tab character for Tab. That text must not end up in a field.
    auto press = [&](int key, Qt::KeyboardModifiers modifiers, const QString& text) {
        ui::handleKeyEvent(*window, QKeyEvent(QEvent::KeyPress, key, modifiers, text));
    };
    const auto& file = dialog->fileNameTextField();
    const auto& album = dialog->albumNameTextField();
    tapIn(*file, file->bounds().center());
    ASSERT_TRUE(file->isFirstResponder());
    // Selects the whole "IMG_0042", so the h that follows replaces it instead of being added.
    press(Qt::Key_A, Qt::ControlModifier, "\x01");
    press(Qt::Key_H, Qt::NoModifier, "h");
    press(Qt::Key_Tab, Qt::NoModifier, "\t");
    EXPECT_TRUE(album->isFirstResponder());
    press(Qt::Key_T, Qt::NoModifier, "t");  // the album name was selected by the Tab: replaced
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, and not as Key_Tab with Shift.
    press(Qt::Key_Backtab, Qt::ShiftModifier, "\t");
    EXPECT_TRUE(file->isFirstResponder());
    // Moves the caret behind the h and drops any selection, so the 2 is appended and the text
    // becomes "h2".
    press(Qt::Key_End, Qt::NoModifier, "");
    press(Qt::Key_2, Qt::NoModifier, "2");
    press(Qt::Key_Up, Qt::NoModifier, "");
    EXPECT_EQ(file->text(), "h2");
    EXPECT_EQ(album->text(), "t");
    EXPECT_TRUE(beneath.empty());
    press(Qt::Key_Escape, Qt::NoModifier, "\x1b");
    EXPECT_EQ(recorder->ends, std::vector<bool>{false});
}

TEST_F(ImageOutputSettingsTest, FormatSheetPicksAFormat) {
    auto dialog = show(1, {4000, 3000}, {4000, 3000});
    dialog->fileFormatAction();
    base::RunLoop::drain();
    auto sheet = std::dynamic_pointer_cast<ui::AlertController>(dialog->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Image output format/quality");
    const auto& actions = sheet->actions();
    // Guards the fixed indexes used below. The actions stand in format order with Cancel last, so
    // index 1 is the ticked standard JPEG and index 4 is TIFF, as in formatAtIndex().
    ASSERT_GE(actions.size(), 6u);  // five or six formats and Cancel
    EXPECT_EQ(actions[1]->title(), "JPEG (Standard) \u2713");
    EXPECT_EQ(actions.back()->style(), ui::AlertActionStyle::Cancel);
    sheet->performAction(actions[4]);  // TIFF
    // The choice may take effect after performAction() has returned, so the loop runs until it
    // does, for 5 seconds at most. On a timeout the next line reports the format that was found.
    base::RunLoop::runUntil([&] { return dialog->fileFormat() == settings::kFormatTIFF; }, 5);
    EXPECT_EQ(dialog->fileFormat(), settings::kFormatTIFF);
    EXPECT_EQ(dialog->fileFormatButton()->titleForState(ui::ControlState::Normal), "TIFF");
}

// The size error reaches the user in two ways: the confirm button is disabled and the label shows
// the reason in place of a size. The saved size stays 0 x 0.
TEST_F(ImageOutputSettingsTest, AnEmptyImageCannotBeConfirmed) {
    auto dialog = show(2, {0, 0}, {0, 0});
    EXPECT_EQ(dialog->saveSize(), (base::Size{0, 0}));
    ASSERT_TRUE(dialog->saveSizeError());
    EXPECT_EQ(dialog->saveSizeError()->code, settings::kErrorEmptyImage);
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    EXPECT_EQ(dialog->sizeLabel()->text(), dialog->saveSizeError()->localizedDescription);
}

}  // namespace
