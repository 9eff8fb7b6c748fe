// Opening photos in the editor: a library item, a file URL and a RAW file go from the preview to the
// working image; saved settings are re-applied when they are this system's and refused whole when not;
// a result that arrives for an earlier opening is dropped with its metadata; a photo that cannot be read
// gives its error and does not leave the editor open on it.
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "editmodel/core/ParameterConfiguration.h"
#include "editor/ui/ZOVEditOpening.h"
#include "effects/ui/ZOVFilterSplashPaintViewController.h"
#include "engine/core/CIImageFromGLTexture.h"
#include "platform/base/Log.h"
#include "platform/base/MainThreadChecks.h"
#include "platform/gl/Context.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/RawFilter.h"
#include "platform/base/File.h"
#include "platform/imaging/Texture.h"
#include "platform/imaging/UIImageConversion.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Compositor.h"
#include "tests/editor/screen/EditorTestSupport.h"
#include "tests/support/QueueControl.h"

namespace {

using editortest::EditorTest;

double parameterValue(ZOVEditViewController& editor, const char* path) {
    return editor.config()->parameterConfigurationNamed(path)->value().doubleValue();
}

TEST_F(EditorTest, AFileOpensWithThePreviewFirstThenTheWorkingImage) {
    auto asset = fileAsset(editortest::writeJPEG(file("photo.jpg"), 96, 64));
    auto editor = present(asset);
    const double hudDue = clock.now() + ZOVEditViewController::kLoadingHUDDelay;
    // The first appearance shows the preview at once, and the asset's display image as soon as a worker
    // has decoded it (begun when the editor was made, while its views were built). The clock stands
    // still here, so the working image's fetch, a delayed step, cannot come first.
    EXPECT_EQ(editor->loadingState(), ZOVEditViewController::kPreviewShown);
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return !editor->currentPhoto().extent().isEmpty(); },
                                        testsupport::kWaitSeconds));
    EXPECT_EQ(editor->loadingState(), ZOVEditViewController::kPreviewShown);
    EXPECT_EQ(editor->filterManager()->inputImage().extent().size, (base::Size{96, 64}));
    ASSERT_TRUE(editor->previewDecodedOn().has_value());
    EXPECT_NE(*editor->previewDecodedOn(), std::this_thread::get_id());
    ASSERT_EQ(presenter->opened.size(), 1u);
    EXPECT_EQ(presenter->opened.front(), asset);

    // The clock moves only to the opening's own delayed steps, so that the load ends within the second
    // the loading HUD waits, however long the decoding takes.
    ASSERT_TRUE(waitBefore(
        [&] { return editor->loadingState() == ZOVEditViewController::kWorkingImageLoaded; }, hudDue));
    EXPECT_EQ(editor->loadedImageResolution(), (base::Size{96, 64}));
    EXPECT_EQ(editor->fullImageResolution(), (base::Size{96, 64}));
    EXPECT_FALSE(editor->loadedImageWasDownsampled());
    EXPECT_FALSE(editor->isRawMode());
    EXPECT_EQ(editor->filterManager()->inputImage().extent().size, (base::Size{96, 64}));
    // A JPEG's as-shot white balance is 4990 K with no tint, and the document is otherwise untouched.
    EXPECT_DOUBLE_EQ(parameterValue(*editor, "Tune.WhiteBalance.AbsoluteTemperature"), 4990);
    EXPECT_DOUBLE_EQ(parameterValue(*editor, "Tune.WhiteBalance.AbsoluteTint"), 0);
    EXPECT_TRUE(editor->config()->allPararametersAreDefaults());
    EXPECT_FALSE(editor->undoManager().canUndo());
    EXPECT_FALSE(editor->currentPhotoOriginal().extent().isEmpty());
    ASSERT_TRUE(editor->currentPhotoMetadata().has_value());
    // A load that ends within a second never brings up the loading HUD.
    settle(1.5);
    EXPECT_EQ(editor->loadingProgressHUD(), nullptr);
    EXPECT_EQ(ui::ProgressHUD::HUDForView(container->view()), nullptr);
}

TEST_F(EditorTest, ALibraryItemOpensThroughItsEditingInput) {
    auto asset = editortest::addToLibrary(editortest::writeJPEG(file("library-source.jpg"), 120, 80));
    ASSERT_TRUE(asset);
    ASSERT_TRUE(asset->isEditable());

    auto editor = present(asset);
    ASSERT_TRUE(waitForWorkingImage(editor));
    EXPECT_EQ(editor->currentAsset(), asset);
    EXPECT_EQ(editor->loadedImageResolution(), (base::Size{120, 80}));
    // The full-resolution fetcher is kept for a save at full size.
    EXPECT_TRUE(static_cast<bool>(editor->getFullResolutionCIImageBlock()));
    EXPECT_FALSE(editor->editingDerivedAsset());
    EXPECT_TRUE(editor->config()->allPararametersAreDefaults());
}

TEST_F(EditorTest, ARawFileIsDevelopedThroughItsRawFilterWithTheCamerasWhiteBalance) {
    auto asset = fileAsset(editortest::writeDNG(file("raw.dng")));
    ASSERT_TRUE(asset->isRawPhoto());
    auto editor = present(asset);
    ASSERT_TRUE(waitForWorkingImage(editor));
    ASSERT_TRUE(editor->isRawMode());
    EXPECT_TRUE(editor->currentPhotoIsRaw());
    EXPECT_EQ(editor->filterManager()->inputRawFilter(), editor->inputRawFilter());
    const double asShot = editor->inputRawFilter()->asShotTemperature();
    EXPECT_NEAR(parameterValue(*editor, "Tune.WhiteBalance.AbsoluteTemperature"), asShot, 1.0);
    EXPECT_NE(asShot, 4990);
    // A RAW photo keeps no unedited copy to compare with; its label fades in outside tune mode.
    EXPECT_TRUE(editor->currentPhotoOriginal().extent().isEmpty());
    settle(0.5);
    EXPECT_DOUBLE_EQ(editor->rawModeLabel()->alpha(), 1.0);
}

// RAW steps (Exposure here) are developed on the view's background queue: the main thread develops
// nothing while they come, and the develop the view ends with is the last step's.
TEST_F(EditorTest, RawStepsAreDevelopedOffTheMainThreadAndTheLastOneWins) {
    auto asset = fileAsset(editortest::writeDNG(file("raw.dng")));
    auto editor = present(asset);
    ASSERT_TRUE(waitForWorkingImage(editor));
    ASSERT_TRUE(editor->isRawMode());
    settle(0.5);
    auto manager = editor->filterManager();
    auto view = editor->glkFilteredImageView();
    const std::size_t onMain = manager->rawDevelopsOn(std::this_thread::get_id());
    const int renders = view->backgroundRenderCount();
    for (double exposure : {0.5, 1.0, 1.5}) {
        editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(exposure));
        view->filterParametersDidChange();
    }
    ASSERT_TRUE(waitFor([&] {
        return !view->backgroundFilterRunning() && view->backgroundRenderCount() > renders &&
               manager->hasRawDevelop(manager->rawDevelopForChain());
    }));
    EXPECT_EQ(manager->rawDevelopsOn(std::this_thread::get_id()), onMain);
    EXPECT_EQ(manager->rawDevelopForChain().exposure, 1.5);
    EXPECT_FALSE(view->lastRenderedImage().isNull());
}

// The picture the window shows in the middle of the editor's photo is the photo, not the background.
::testing::AssertionResult showsThePhoto(ui::Window& window, ZOVGLKFilteredImageView& view) {
    const ui::Image picture = window.render();
    if (picture.isNull()) return ::testing::AssertionFailure() << "nothing rendered";
    const base::Rect frame = view.convertRectToView(view.bounds(), nullptr);
    const QColor centre =
        picture.qimage().pixelColor(int(frame.midX() * picture.scale()), int(frame.midY() * picture.scale()));
    const ui::Color background = view.clearColor();
    const int fromBackground = std::abs(centre.red() - int(background.r * 255)) +
                               std::abs(centre.green() - int(background.g * 255)) +
                               std::abs(centre.blue() - int(background.b * 255));
    if (centre.red() + centre.green() + centre.blue() > 3 * 40 && fromBackground > 30)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the middle is " << centre.name().toStdString() << ", the background's colour";
}

// Whether the view has drawn the develop its RAW chain takes, with no background step under way.
std::function<bool()> developDrawn(ZOVEditViewController& editor) {
    return [&editor] {
        auto manager = editor.filterManager();
        auto view = editor.glkFilteredImageView();
        return !view->backgroundFilterRunning() && manager->hasRawDevelop(manager->rawDevelopForChain()) &&
               !view->lastRenderedImage().isNull();
    };
}

// Opening a RAW file: the develop is made off the main thread from the first display on, and the
// picture the window ends with is the developed one (the fixture's mid-tone, not the background).
TEST_F(EditorTest, ARawFileOpensWithoutDevelopingOnTheMainThread) {
    auto asset = fileAsset(editortest::writeDNG(file("raw.dng")));
    auto editor = present(asset);
    ASSERT_TRUE(waitForWorkingImage(editor));
    ASSERT_TRUE(editor->isRawMode());
    auto manager = editor->filterManager();
    auto view = editor->glkFilteredImageView();
    ASSERT_TRUE(waitFor(developDrawn(*editor)));
    settle(0.5);
    EXPECT_EQ(manager->rawDevelopsOn(std::this_thread::get_id()), 0u);
    EXPECT_TRUE(showsThePhoto(*window, *view));
}

// A RAW larger than the screen opens with one demosaic, at half size (a full-size one of a 24 MP file
// takes a minute on a busy machine): the working image is spread from it over the photo's full size and
// the view's develop at its scale is made from it. A file and a library item (its editing input, whose
// display-size picture "Loading..." waits for) alike: none is made in the process while it opens, also
// where the screen's picture of the RAW would be larger than its half-size develop (the preview the
// editor shows before its view appears is a picture for the screen, as the editing input's is).
TEST_F(EditorTest, ARawLargerThanTheScreenOpensWithNoFullSizeDemosaic) {
    // Each road a RAW of its own (sizes apart): no develop kept of the other's answers for it.
    struct Road {
        const char* name;
        base::Size size;
        std::function<std::shared_ptr<ZOVAsset>(const std::string&)> asset;
    };
    const Road roads[] = {
        {"a file", {2000, 1500}, [&](const std::string& path) { return fileAsset(path); }},
        {"a library item",
         {2002, 1500},
         [](const std::string& path) { return editortest::addToLibrary(path); }},
        // Tall: its picture for the phone's screen (1688 pixels high) is more than half the RAW's height,
        // the editor's view (below the bars) less.
        {"a tall file", {1200, 3000}, [&](const std::string& path) { return fileAsset(path); }},
        {"a tall library item",
         {1202, 3000},
         [](const std::string& path) { return editortest::addToLibrary(path); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const base::Size size = road.size;
        const std::shared_ptr<ZOVAsset> item = road.asset(
            editortest::writeDNG(file(std::string(road.name) + ".dng"), int(size.width), int(size.height)));
        const imageio::RawFilter::Develops before = imageio::RawFilter::demosaics();
        auto editor = present(item);
        ASSERT_TRUE(waitForWorkingImage(editor));
        ASSERT_TRUE(editor->isRawMode());
        auto manager = editor->filterManager();
        ASSERT_TRUE(waitFor(developDrawn(*editor)));
        EXPECT_EQ(imageio::RawFilter::demosaics().fullSize, before.fullSize) << "while it opened";
        ASSERT_LE(manager->rawDevelopForChain().scale, 0.5);
        EXPECT_EQ(editor->loadedImageResolution(), size);
        EXPECT_EQ(editor->fullImageResolution(), size);
        const imageio::RawFilter::Develops develops = editor->inputRawFilter()->develops();
        EXPECT_EQ(develops.fullSize, 0);
        EXPECT_EQ(develops.halfSize, 1);
        EXPECT_TRUE(showsThePhoto(*window, *editor->glkFilteredImageView()));
    }
}

// A RAW's file is read once as it opens: the picture shown while it loads, the editing input's picture,
// the working image's RAW filter and the metadata share one read (the metadata takes only the headers).
// A file and a library item alike, and a RAW in a structure of its own (not TIFF's: a camera's whose
// headerless file LibRaw knows by its size); the files were written an hour before (one changed within the
// last moments is read again, as nothing but its bytes could tell it from the file read before it).
TEST_F(EditorTest, ARawIsReadOnceAsItOpens) {
    struct Road {
        const char* name;
        base::Size size;
        bool inLibrary;
        bool ownStructure;
    };
    const Road roads[] = {{"a file", {1600, 1200}, false, false},
                          {"a library item", {1602, 1200}, true, false},
                          {"a RAW of its own structure", {1600, 1200}, false, true}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        std::string written;
        if (road.ownStructure) {
            // A byte for each of a 1600 x 1200 sensor's samples, and nothing else.
            written = file(std::string(road.name) + ".raw").string();
            base::Data samples(std::size_t(road.size.width * road.size.height));
            for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::uint8_t((i * 7 + 3) & 0xff);
            ASSERT_TRUE(base::File::write(written, samples, {}));
        } else {
            written = editortest::writeDNG(file(std::string(road.name) + ".dng"), int(road.size.width),
                                           int(road.size.height));
        }
        std::shared_ptr<ZOVAsset> item = road.inLibrary ? editortest::addToLibrary(written) : fileAsset(written);
        ASSERT_TRUE(item);
        std::string path = written;
        if (road.inLibrary) {
            auto stored = photos::PhotoLibrary::shared()->fileForVersion(*item->phAsset(),
                                                                         photos::ImageRequestVersion::Original);
            ASSERT_TRUE(stored);
            path = *stored;
        }
        const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        std::filesystem::last_write_time(path, anHourAgo);
        base::File::ReadTally tally(path);
        ASSERT_GT(tally.fileSize(), 0u);
        auto editor = present(item);
        ASSERT_TRUE(waitForWorkingImage(editor));
        ASSERT_TRUE(editor->isRawMode());
        ASSERT_TRUE(waitFor(developDrawn(*editor)));
        ASSERT_TRUE(editor->currentPhotoMetadata().has_value());
        const base::Value metadata(*editor->currentPhotoMetadata());
        EXPECT_EQ(metadata[imageio::keys::PixelWidth].toInt(), int(road.size.width));
        // Work begun for the opening ends before it is counted (the picture shown while it loaded).
        testsupport::drainGlobalQueues();
        base::RunLoop::drain();
        const double reads = double(tally.bytes()) / double(tally.fileSize());
        EXPECT_GE(reads, 0.9);
        EXPECT_LT(reads, 1.5) << "the file was read " << reads << " times over";
        editor.reset();
        window.reset();
        container.reset();
        base::RunLoop::drain();
    }
}

// The working image of a RAW file is drawn from a develop made on a worker, seconds for a large file: the
// preview stays on screen until it is drawn, through the cross-fade and after it (the develop held here).
TEST_F(EditorTest, ARawFilesPreviewStaysOnScreenUntilItsDevelopIsDrawn) {
    auto editor = present(fileAsset(editortest::writeDNG(file("raw.dng"))));
    auto view = editor->glkFilteredImageView();
    std::vector<std::function<void()>> held;  // the develops and renders on their way to the screen
    view->setBackgroundRenderGate([&](std::function<void()> proceed) { held.push_back(std::move(proceed)); });
    // The preview (the clock stands still: the working image's fetch, a delayed step, waits).
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return !editor->currentPhoto().extent().isEmpty(); },
                                        testsupport::kWaitSeconds));
    ASSERT_TRUE(showsThePhoto(*window, *view));

    ASSERT_TRUE(waitForWorkingImage(editor));
    ASSERT_TRUE(editor->isRawMode());
    settle(1.0);  // the cross-fade is over
    ASSERT_TRUE(waitFor([&] { return !held.empty(); })) << "the develop did not come";
    EXPECT_TRUE(view->lastRenderedImage().isNull()) << "the develop was drawn while held";
    EXPECT_TRUE(showsThePhoto(*window, *view));

    view->setBackgroundRenderGate(nullptr);
    for (auto& proceed : std::exchange(held, {})) proceed();
    ASSERT_TRUE(waitFor(developDrawn(*editor)));
    EXPECT_TRUE(showsThePhoto(*window, *view));
}

// A RAW file's first picture, developed on a worker, comes as a texture uploaded there as well. The clock
// stands still, so the working image's fetch, a delayed step, cannot come first.
TEST_F(EditorTest, ARawFilesFirstPictureComesAsATextureMadeOnItsWorker) {
    auto editor = present(fileAsset(editortest::writeDNG(file("raw.dng"))));
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return !editor->currentPhoto().extent().isEmpty(); },
                                        testsupport::kWaitSeconds));
    EXPECT_EQ(editor->loadingState(), ZOVEditViewController::kPreviewShown);
    EXPECT_NE(CIImageFromGLTexture::texture(editor->currentPhoto()), nullptr);
}

// The as-shot white balance is read without the RAW filter's lock, which a develop on a worker holds
// for seconds: the main thread takes it while another thread holds the lock.
TEST_F(EditorTest, TheAsShotWhiteBalanceIsReadWithoutWaitingForADevelop) {
    auto editor = present(fileAsset(editortest::writeDNG(file("raw.dng"))));
    ASSERT_TRUE(waitForWorkingImage(editor));
    auto raw = editor->inputRawFilter();
    ASSERT_TRUE(raw);
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, finished = false, timedOut = false;
    std::thread holder([&] {
        std::lock_guard rawLock(raw->lock());
        std::unique_lock lock(mutex);
        held = true;
        changed.notify_all();
        timedOut = !changed.wait_for(lock, std::chrono::duration<double>(testsupport::kWaitSeconds),
                                     [&] { return finished; });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    FilterConfigurationSet document;
    editor->applyAsShotSettingsToFilterConfigurationSet(document);
    {
        std::lock_guard lock(mutex);
        finished = true;
        changed.notify_all();
    }
    holder.join();
    EXPECT_FALSE(timedOut) << "the main thread waited for the RAW filter's lock";
    EXPECT_NEAR(
        document.parameterConfigurationNamed("Tune.WhiteBalance.AbsoluteTemperature")->value().doubleValue(),
        raw->asShotTemperature(), 1.0);
}

// Work that stands for a RAW develop under way (seconds for a large one): held where it runs until the
// test lets it go (or, should the test never come to it, for testsupport::kWaitSeconds).
class HeldDevelop {
public:
    void hold() {
        std::unique_lock lock(mutex_);
        holding_ = true;
        changed_.notify_all();
        timedOut_ = !changed_.wait_for(lock, std::chrono::duration<double>(testsupport::kWaitSeconds),
                                       [&] { return letGo_; });
        holding_ = false;
    }
    bool holding() const {
        std::lock_guard lock(mutex_);
        return holding_;
    }
    bool timedOut() const {
        std::lock_guard lock(mutex_);
        return timedOut_;
    }
    void letGo() {
        std::lock_guard lock(mutex_);
        letGo_ = true;
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false, letGo_ = false, timedOut_ = false;
};

// An editor cancelled while its RAW develops goes at once: the develop, the working image's on the
// loading queue or the picture's on the view's queue, runs on where it is and delivers to no one; the
// main thread waits for neither (the next editor's Edit would have waited behind it).
TEST_F(EditorTest, AnEditorThatGoesWhileItsRawDevelopsLeavesTheDevelopToItsWorker) {
    enum class Road { WorkingImage, Picture };
    const std::pair<const char*, Road> roads[] = {{"the working image's develop", Road::WorkingImage},
                                                  {"the picture's develop", Road::Picture}};
    for (const auto& [name, road] : roads) {
        SCOPED_TRACE(name);
        auto asset = editortest::addToLibrary(editortest::writeDNG(file(std::string(name) + ".dng")));
        ASSERT_TRUE(asset);
        // Shared with the workers that hold it: a develop let go may still be leaving its hold when the
        // case ends.
        auto develop = std::make_shared<HeldDevelop>();
        std::thread holder;
        if (road == Road::WorkingImage) {
            // Held on the loading queue before the working image's fetch is queued behind it.
            editor = present(asset, [&](ZOVEditViewController& opening) {
                opening.imageLoadingDispatchQueue()->async([develop] { develop->hold(); });
            });
        } else {
            editor = present(asset);
            ASSERT_TRUE(waitForWorkingImage(editor));
            ASSERT_TRUE(editor->isRawMode());
            settle(0.5);
            auto view = editor->glkFilteredImageView();
            auto manager = editor->filterManager();
            // The picture drawn from its develop: nothing of the view's runs, and nothing needs the RAW
            // filter until a develop parameter moves.
            auto drawn = [&] {
                return !view->backgroundFilterRunning() &&
                       manager->hasRawDevelop(manager->rawDevelopForChain()) &&
                       !view->lastRenderedImage().isNull();
            };
            ASSERT_TRUE(waitFor(drawn));
            // The develop of a new exposure waits for the RAW filter, which this thread holds meanwhile.
            holder = std::thread([develop, raw = editor->inputRawFilter()] {
                std::lock_guard rawLock(raw->lock());
                develop->hold();
            });
            ASSERT_TRUE(waitFor([&] { return develop->holding(); }));
            ASSERT_TRUE(waitFor(drawn));  // a render started meanwhile (the tone maps') has ended
            // Started in this turn, the develop runs until the holder lets the RAW filter go.
            editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(1.0));
            view->filterParametersDidChange();
            ASSERT_TRUE(view->backgroundFilterRunning());
            ASSERT_FALSE(manager->hasRawDevelop(manager->rawDevelopForChain()));
        }
        ASSERT_TRUE(waitFor([&] { return develop->holding(); }));

        std::weak_ptr<ZOVEditViewController> gone = editor;
        editor.reset();
        window.reset();
        container.reset();
        base::RunLoop::drain();
        EXPECT_TRUE(gone.expired());
        EXPECT_TRUE(develop->holding()) << "the main thread waited for the develop";
        develop->letGo();
        if (holder.joinable()) holder.join();
        EXPECT_FALSE(develop->timedOut());
    }
}

// The roads that build a RAW photo's chain outside the view: the in-place save, the grey point of the
// white balance and the tune brush's pictures. Each has its develop made on a worker (none on the main
// thread, which waits for nothing meanwhile), and each result is the develop of its own parameters.
TEST_F(EditorTest, ARawPhotosSaveGreyPointAndBrushDevelopOffTheMainThread) {
    auto asset = fileAsset(editortest::writeDNG(file("raw.dng")));
    auto editor = present(asset);
    ASSERT_TRUE(waitForWorkingImage(editor));
    ASSERT_TRUE(editor->isRawMode());
    settle(0.5);
    auto manager = editor->filterManager();
    const auto main = std::this_thread::get_id();
    const std::size_t onMain = manager->rawDevelopsOn(main);
    // The window's compositor is made as the application launches, before any of this.
    ASSERT_TRUE(ui::Compositor::main());
    base::mainthread::WaitRecorder waits;

    // The save at two exposures: the brighter one is brighter.
    auto saved = [&](double exposure) {
        editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(exposure));
        imaging::Image output;
        bool done = false;
        editor->produceFilteredImageAtFullResolution(false, {}, [&](imaging::Image image) {
            output = image;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }));
        EXPECT_FALSE(output.extent().isEmpty());
        auto context = manager->ciContext();
        gl::ScopedCurrent current(manager->eaglContext().get());
        auto bitmap =
            context->render(output, output.extent(), imaging::PixelFormat::RGBA8, imaging::ColorSpace::SRGB);
        return bitmap ? editortest::meanLevel(ui::Image(imaging::qimageFromBitmap(*bitmap))) : -1.0;
    };
    const double plain = saved(0), brighter = saved(1);
    EXPECT_GT(plain, 0.1);
    EXPECT_GT(brighter, plain + 0.05);
    editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.0));
    EXPECT_EQ(manager->rawDevelopsOn(main), onMain);

    // The grey point: the warm grey (150, 130, 110) is measured and the temperature moves.
    const double before = parameterValue(*editor, "Tune.WhiteBalance.AbsoluteTemperature");
    bool measured = false;
    manager->setWhiteBalanceWithReferenceGrayPoint({32, 24}, 4, [&] { measured = true; });
    EXPECT_FALSE(measured);
    ASSERT_TRUE(waitFor([&] { return measured; }));
    EXPECT_GT(std::abs(parameterValue(*editor, "Tune.WhiteBalance.AbsoluteTemperature") - before), 100);
    EXPECT_EQ(manager->rawDevelopsOn(main), onMain);

    // The tune brush opens on the developed photo.
    editor->enterTuneMode();
    settle(0.6);
    editor->enterFilterSplashModeWithCurrentAdjustments();
    ASSERT_TRUE(waitFor([&] {
        auto paint = editor->filterSplashPaintViewController();
        return paint && paint->document();
    }));
    const imaging::Image& base = editor->filterSplashPaintViewController()->document()->baseImageCIImage();
    EXPECT_FALSE(base.extent().isEmpty());
    EXPECT_EQ(manager->rawDevelopsOn(main), onMain);
    EXPECT_TRUE(waits.waits().empty()) << waits.summary();
    editor->filterSplashCancelAction();
    settle(0.8);
}

TEST_F(EditorTest, AFileTheReadersCannotOpenGivesItsErrorAndClosesTheEditor) {
    ASSERT_TRUE(
        base::File::write(file("broken.jpg").string(), base::Data{0xFF, 0xD8, 0xFF, 0x00, 0x13, 0x37}, {}));
    auto editor = present(fileAsset(file("broken.jpg").string()));
    ASSERT_TRUE(waitFor([&] { return !editor->openFailureMessage().empty(); }));
    EXPECT_EQ(editor->openFailureMessage(), "The photo could not be opened");
    EXPECT_NE(editor->loadingState(), ZOVEditViewController::kWorkingImageLoaded);
    auto presented = editor->presentedViewController() ? editor->presentedViewController()
                                                       : container->presentedViewController();
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(presented);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "The photo could not be opened");
    EXPECT_EQ(presenter->exitRequests, 0);
    settle(0.5);
    auto button = alert->buttonForAction(alert->actions().front());
    ASSERT_TRUE(button);
    button->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    settle(1.0);
    EXPECT_EQ(presenter->exitRequests, 1);
}

TEST_F(EditorTest, AResultForAnEarlierOpeningIsDroppedWithItsMetadata) {
    auto first = fileAsset(editortest::writeJPEG(file("first.jpg"), 200, 100));
    auto second = fileAsset(editortest::writeJPEG(file("second.jpg"), 48, 96));
    auto editor = present(nullptr);
    editor->openAsset(first, nullptr, nullptr);
    // The first opening's fetch starts; the second opening begins before its result comes back.
    clock.advance(ZOVEditViewController::kFetchDelay);
    base::RunLoop::drain();
    editor->openAsset(second, nullptr, nullptr);
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle(1.0);
    EXPECT_EQ(editor->currentAsset(), second);
    EXPECT_EQ(editor->loadedImageResolution(), (base::Size{48, 96}));
    ASSERT_TRUE(editor->currentPhotoMetadata().has_value());
    const auto& metadata = *editor->currentPhotoMetadata();
    ASSERT_TRUE(metadata.count("PixelWidth"));
    EXPECT_EQ(metadata.at("PixelWidth").toInt(), 48);
    EXPECT_EQ(editor->filterManager()->inputImage().extent().size, (base::Size{48, 96}));
}

// A picture decoded before the editor appears (its views built slowly) is shown as it appears.
TEST_F(EditorTest, AFirstPictureDecodedBeforeTheEditorAppearsIsShownAtOnce) {
    auto asset = fileAsset(editortest::writeJPEG(file("photo.jpg"), 96, 64));
    container = ZOVEditMasterViewController::initWithDelegate(presenter, presenter, asset);
    auto editor = container->editViewController();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return editor->previewDecodedOn().has_value(); },
                                        testsupport::kWaitSeconds));
    EXPECT_NE(*editor->previewDecodedOn(), std::this_thread::get_id());
    window = std::make_shared<ui::Window>();
    window->setRootViewController(container);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    EXPECT_EQ(editor->loadingState(), ZOVEditViewController::kPreviewShown);
    EXPECT_EQ(editor->currentPhoto().extent().size, (base::Size{96, 64}));
    EXPECT_EQ(editor->filterManager()->inputImage().extent().size, (base::Size{96, 64}));
}

// What the launch does ahead on a worker for the editor's first open covers that open: with it done there,
// the open decodes no image (its bars, histogram and modes panel, the frames' thumbnails), and its
// buttons show the very pixels the worker decoded.
TEST_F(EditorTest, TheImagesShownAtOpenAreTheOnesDecodedAheadOffTheMainThread) {
    struct Decodes {
        std::mutex mutex;
        std::vector<std::pair<std::string, std::thread::id>> list;  // file name, thread
    };
    auto decodes = std::make_shared<Decodes>();  // shared with a decode still running when the test ends
    struct RestoredDecoding {
        ~RestoredDecoding() {
            ui::Image::setPNGFileDecoder(nullptr);
            ui::Image::setBundleImageFolder("");
        }
    } restored;
    ui::Image::setPNGFileDecoder([decodes](const std::string& path) {
        {
            std::lock_guard lock(decodes->mutex);
            decodes->list.emplace_back(std::filesystem::path(path).filename().string(),
                                       std::this_thread::get_id());
        }
        return QImage(QString::fromStdString(path));
    });
    ui::Image::setBundleImageFolder("");  // forgets the images named so far
    std::map<std::string, qint64> ahead;  // name -> the pixels the worker decoded
    std::thread::id workerThread;
    std::thread worker([&] {
        ZOVEditViewController::prepareFirstOpen();
        for (const auto& name : ZOVEditViewController::imagesShownAtOpen())
            ahead[name] = ui::Image::namedIfPresent(name).qimage().cacheKey();
    });
    workerThread = worker.get_id();
    worker.join();
    {
        std::lock_guard lock(decodes->mutex);
        EXPECT_GE(decodes->list.size(), ZOVEditViewController::imagesShownAtOpen().size());
        for (const auto& [name, thread] : decodes->list) EXPECT_EQ(thread, workerThread) << name;
        decodes->list.clear();
    }
    for (const auto& [name, key] : ahead)
        EXPECT_NE(key, QImage().cacheKey()) << name << " is not in the bundle";

    auto editor = present(fileAsset(editortest::writeJPEG(file("photo.jpg"), 96, 64)));
    ASSERT_TRUE(waitForWorkingImage(editor));
    settle();
    {
        std::lock_guard lock(decodes->mutex);
        for (const auto& [name, thread] : decodes->list)
            ADD_FAILURE() << name << " was decoded "
                          << (thread == std::this_thread::get_id() ? "on the main thread" : "on a worker")
                          << " at the open";
    }
    const std::pair<std::shared_ptr<ui::Button>, const char*> buttons[] = {
        {editor->showOriginalButton(), "ShowOriginalButton"},
        {editor->undoButton(), "UndoButton"},
        {editor->redoButton(), "RedoButton"},
        {editor->menuButton(), "MenuButton"},
        {editor->repeatLastImageAdjustmentsButton(), "RepeatLastAdjustmentsButton"},
        {editor->activityButton(), "ActivityButton"}};
    for (const auto& [button, name] : buttons)
        EXPECT_EQ(button->currentImage().qimage().cacheKey(), ahead.at(name)) << name;
}

// The first picture comes as a texture uploaded on the worker that decoded it (its fence waited for by the
// drawing context on the GPU): the main thread only draws it. Its pixels are the file's, the right way round.
TEST_F(EditorTest, TheFirstPicturesTextureIsMadeOnItsDecodingWorker) {
    auto asset =
        fileAsset(editortest::writeJPEG(file("photo.jpg"), 96, 64, QColor(220, 30, 30), QColor(30, 30, 220)));
    auto editor = present(asset);
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return editor->previewDecodedOn().has_value(); },
                                        testsupport::kWaitSeconds));
    EXPECT_NE(*editor->previewDecodedOn(), std::this_thread::get_id());
    ASSERT_EQ(editor->loadingState(), ZOVEditViewController::kPreviewShown);
    auto texture = CIImageFromGLTexture::texture(editor->currentPhoto());
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width(), 96u);
    EXPECT_EQ(texture->height(), 64u);
    gl::ScopedCurrent current(editor->eaglContext().get());
    ASSERT_TRUE(current.ok());
    auto bitmap = texture->createCGImageWithColorSpace(texture->colorSpace());
    ASSERT_TRUE(bitmap.has_value());
    const auto left = bitmap->pixel(10, 32), right = bitmap->pixel(86, 32);
    EXPECT_GT(left[0], 0.7f);
    EXPECT_LT(left[2], 0.3f);
    EXPECT_LT(right[0], 0.3f);
    EXPECT_GT(right[2], 0.7f);
}

// The passes of the first picture's first draw (its match into the working space, a texture of the
// picture's size) are rendered on the worker that uploaded it, and their textures wait in the group's pool:
// the main thread's draw borrows them and allocates none (the driver clears new storage on the allocating
// thread's CPU). The pool starts empty, so that no earlier draw (of this process) left such a texture in it.
TEST_F(EditorTest, TheFirstDrawsPassesAreRenderedOnThePicturesWorker) {
    const auto main = std::this_thread::get_id();
    auto group = ui::Compositor::applicationShareGroup();
    ASSERT_TRUE(group);
    {
        auto context = gl::Context::create(group);
        gl::ScopedCurrent current(context.get());
        ASSERT_TRUE(current.ok());
        imaging::Texture::clearPool(*group);
    }
    const std::size_t allocatedOnMain = imaging::Texture::allocationsOn(*group, main);
    auto editor = present(fileAsset(
        editortest::writeJPEG(file("photo.jpg"), 83, 57, QColor(220, 30, 30), QColor(30, 30, 220))));
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return editor->previewDecodedOn().has_value(); },
                                        testsupport::kWaitSeconds));
    ASSERT_NE(*editor->previewDecodedOn(), main);
    ASSERT_EQ(editor->currentPhoto().extent().size, (base::Size{83, 57}));
    auto view = editor->glkFilteredImageView();
    view->setEnableAsynchronousRendering(false);
    ASSERT_TRUE(view->display());
    EXPECT_GT(imaging::Texture::allocationsOn(*group, *editor->previewDecodedOn()), 0u);
    EXPECT_EQ(imaging::Texture::allocationsOn(*group, main), allocatedOnMain);
    // The picture drawn is the file's: red on the left of the view's middle row, blue on its right.
    const ui::Image drawn = view->snapshot();
    ASSERT_FALSE(drawn.isNull());
    const QImage pixels = drawn.qimage();
    const QColor left = pixels.pixelColor(pixels.width() / 4, pixels.height() / 2);
    const QColor right = pixels.pixelColor(pixels.width() * 3 / 4, pixels.height() / 2);
    EXPECT_GT(left.red(), 180);
    EXPECT_LT(left.blue(), 80);
    EXPECT_LT(right.red(), 80);
    EXPECT_GT(right.blue(), 180);
}

// The first pictures of later editors are uploaded in the context the first one's was: no opening after
// the first makes a context, and between openings that context is current on no thread (a pool thread
// keeps none).
TEST_F(EditorTest, LaterOpeningsUploadTheirFirstPictureInTheContextOfTheFirst) {
    auto first = present(fileAsset(editortest::writeJPEG(file("first.jpg"))));
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return first->previewDecodedOn().has_value(); },
                                        testsupport::kWaitSeconds));
    ASSERT_NE(CIImageFromGLTexture::texture(first->currentPhoto()), nullptr);
    const std::size_t made = ZOVEditOpening::uploadContextsMade();
    const auto spare = ZOVEditOpening::spareUploadContext();
    ASSERT_NE(spare, nullptr);
    EXPECT_EQ(spare->owner(), std::thread::id());
    window.reset();
    container.reset();
    base::RunLoop::drain();
    for (const char* name : {"second.jpg", "third.jpg"}) {
        auto editor = present(fileAsset(editortest::writeJPEG(file(name))));
        ASSERT_TRUE(base::RunLoop::runUntil([&] { return editor->previewDecodedOn().has_value(); },
                                            testsupport::kWaitSeconds));
        EXPECT_NE(CIImageFromGLTexture::texture(editor->currentPhoto()), nullptr) << name;
        EXPECT_EQ(ZOVEditOpening::uploadContextsMade(), made) << name;
        EXPECT_EQ(ZOVEditOpening::spareUploadContext(), spare) << name;
        EXPECT_EQ(spare->owner(), std::thread::id()) << name;
        window.reset();
        container.reset();
        base::RunLoop::drain();
    }
}

// The working image is fetched after the first picture has come, never while it is being decoded (the two
// decodes would share the cores while the user waits for the picture): the fetch's delay counts from it.
TEST_F(EditorTest, TheWorkingImageIsFetchedAfterTheFirstPicture) {
    auto asset = fileAsset(editortest::writeJPEG(file("photo.jpg"), 96, 64));
    std::shared_ptr<ZOVEditViewController> editor;
    {
        testsupport::HeldWorkers held;  // the picture's decode waits
        editor = present(asset);
        clock.advance(3 * ZOVEditViewController::kFetchDelay);
        base::RunLoop::drain();
    }
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return !editor->currentPhoto().extent().isEmpty(); },
                                        testsupport::kWaitSeconds));
    testsupport::drainGlobalQueues();
    base::RunLoop::drain();
    EXPECT_EQ(editor->loadingState(), ZOVEditViewController::kPreviewShown);
    ASSERT_TRUE(waitForWorkingImage(editor));
    EXPECT_EQ(editor->loadedImageResolution(), (base::Size{96, 64}));
}

// The first opening's picture comes from a worker: one that comes after another opening has begun is
// dropped, and the editor shows the later photo.
TEST_F(EditorTest, AFirstPictureDecodedForAnEarlierOpeningIsDropped) {
    auto first = fileAsset(editortest::writeJPEG(file("first.jpg"), 200, 100));
    auto second = fileAsset(editortest::writeJPEG(file("second.jpg"), 48, 96));
    std::shared_ptr<ZOVEditViewController> editor;
    {
        testsupport::HeldWorkers held;  // the first photo's decode waits until the second is open
        editor = present(first);
        EXPECT_TRUE(editor->currentPhoto().extent().isEmpty());
        editor->openAsset(second, nullptr, nullptr);
        base::RunLoop::drain();
    }
    testsupport::drainGlobalQueues();
    ASSERT_TRUE(base::RunLoop::runUntil([&] { return editor->previewDecodedOn().has_value(); },
                                        testsupport::kWaitSeconds));
    base::RunLoop::drain();
    EXPECT_EQ(editor->currentAsset(), second);
    EXPECT_EQ(editor->loadingState(), ZOVEditViewController::kPreviewShown);
    EXPECT_EQ(editor->currentPhoto().extent().size, (base::Size{48, 96}));
}

class SavedSettingsTest : public EditorTest {
protected:
    // Hands the open photo's image back as a load result carrying these settings; true when applied
    // to the end (the completion ran).
    bool deliver(const std::shared_ptr<ZOVEditViewController>& editor, base::Dictionary settings) {
        bool done = false;
        editor->handleLoadResult(editor->currentPhoto(), false, editor->loadedImageResolution(), nullptr,
                                 std::move(settings), [&done] { done = true; });
        return waitFor([&] { return done; });
    }
};

TEST_F(SavedSettingsTest, SavedSettingsAreAppliedOverTheAsShotValues) {
    auto editor = present(fileAsset(editortest::writeJPEG(file("saved.jpg"))));
    ASSERT_TRUE(waitForWorkingImage(editor));
    base::Dictionary tune{{"Exposure", base::Value(0.8)}};
    ASSERT_TRUE(deliver(editor, {{"Tune", base::Value(tune)}}));
    EXPECT_DOUBLE_EQ(parameterValue(*editor, "Tune.Exposure"), 0.8);
    EXPECT_DOUBLE_EQ(parameterValue(*editor, "Tune.WhiteBalance.AbsoluteTemperature"), 4990);
    EXPECT_EQ(editor->filterSettingsBeforeTune(), editor->config()->filterSettings());
    EXPECT_FALSE(editor->undoManager().canUndo());
    EXPECT_FALSE(editor->editingDerivedAsset());
}

TEST_F(SavedSettingsTest, AnEmptyRecordMarksARenderedBase) {
    auto editor = present(fileAsset(editortest::writeJPEG(file("flattened.jpg"))));
    ASSERT_TRUE(waitForWorkingImage(editor));
    editor->setCurrentPhotoOriginal({});
    ASSERT_TRUE(deliver(editor, {}));
    EXPECT_TRUE(editor->editingDerivedAsset());
    EXPECT_TRUE(editor->config()->allPararametersAreDefaults());
    EXPECT_TRUE(editor->currentPhotoOriginal().extent().isEmpty());
}

TEST_F(SavedSettingsTest, AForeignRecordOpensThePhotoUneditedWithALogLine) {
    auto editor = present(fileAsset(editortest::writeJPEG(file("foreign.jpg"))));
    ASSERT_TRUE(waitForWorkingImage(editor));
    std::vector<std::string> logged;
    base::setLogObserver([&](std::string_view line) { logged.emplace_back(line); });
    // The known entry is not applied either: the record is refused whole.
    base::Dictionary tune{{"Exposure", base::Value(0.8)}, {"Sparkle", base::Value(1.0)}};
    const bool applied = deliver(editor, {{"Tune", base::Value(tune)}});
    base::setLogObserver(nullptr);
    ASSERT_TRUE(applied);
    EXPECT_EQ(editor->loadingState(), ZOVEditViewController::kWorkingImageLoaded);
    EXPECT_DOUBLE_EQ(parameterValue(*editor, "Tune.Exposure"), 0);
    EXPECT_TRUE(editor->config()->allPararametersAreDefaults());
    bool mentioned = false;
    for (const auto& line : logged) mentioned |= line.find("Sparkle") != std::string::npos;
    EXPECT_TRUE(mentioned);
}

TEST_F(EditorTest, ASecondAppearanceDoesNotReopenThePhoto) {
    auto editor = present(fileAsset(editortest::writeJPEG(file("again.jpg"))));
    ASSERT_TRUE(waitForWorkingImage(editor));
    editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.5));
    editor->viewWillAppear(false);
    editor->viewDidAppear(false);
    settle(0.5);
    EXPECT_EQ(presenter->opened.size(), 1u);
    EXPECT_DOUBLE_EQ(parameterValue(*editor, "Tune.Exposure"), 0.5);
}

TEST_F(EditorTest, AMemoryWarningDropsOnlyTheUneditedCopy) {
    auto editor = present(fileAsset(editortest::writeJPEG(file("memory.jpg"))));
    ASSERT_TRUE(waitForWorkingImage(editor));
    editor->config()->parameterConfigurationNamed("Tune.Exposure")->setValue(base::Value(0.5));
    editor->didReceiveMemoryWarning();
    EXPECT_TRUE(editor->currentPhotoOriginal().extent().isEmpty());
    EXPECT_FALSE(editor->currentPhoto().extent().isEmpty());
    EXPECT_DOUBLE_EQ(parameterValue(*editor, "Tune.Exposure"), 0.5);
}

}  // namespace
