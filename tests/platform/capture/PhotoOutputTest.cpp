// Photos from the synthetic camera: single shots with the camera's own make and model, exposure
// brackets, RAW photos as DNG files that the RAW reader (LibRaw) develops, and refused requests.
#include "CaptureTestSupport.h"

#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <cmath>

namespace capture {
namespace {

using testing::CollectingPhotoDelegate;
using testing::kWait;
using testing::SyntheticSession;

// Takes photos through a complete session on the synthetic camera and checks the delegate's
// events, the pixels, the metadata and the encoded files. The options built here give small images
// and a known make and model, and the tests adjust them where they need a different camera. Each
// request goes through capture, which blocks until the delegate has finished, so results can be
// read straight afterwards. Exposures are compared by their mean green, and files are checked by
// decoding them again. The session has to be running before a photo is asked for, which one
// refusal case leaves out on purpose.
SyntheticCameraOptions smallCamera() {
    SyntheticCameraOptions options;
    options.frameRate = 0;
    options.videoDimensions = {320, 240};
    options.stillDimensions = {640, 480};
    options.manufacturer = "Acme";
    options.modelID = "Webcam C1";
    return options;
}

// Returns after the delegate's finish call, for refused requests as well. A timeout is recorded as
// a failure but does not stop the test, so callers check the number of photos before they index
// them.
std::shared_ptr<CollectingPhotoDelegate> capture(SyntheticSession& camera,
                                                 std::shared_ptr<PhotoSettings> settings) {
    auto delegate = std::make_shared<CollectingPhotoDelegate>();
    camera.photo->capturePhoto(std::move(settings), delegate);
    EXPECT_TRUE(delegate->finished.wait(kWait));
    return delegate;
}

// Expects four bytes per pixel in BGRA order, where offset 1 is green, and an image that is not
// empty. Rows are found through bytesPerRow because they may be padded.
double meanGreen(const PixelBuffer& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += image.baseAddress()[std::size_t(y) * image.bytesPerRow() + x * 4 + 1];
    return sum / (double(image.width()) * image.height());
}

TEST(PhotoOutputTest, SingleShotCarriesTheCamerasOwnMakeAndModel) {
    SyntheticSession camera(smallCamera());
    // With this preset the photo has the still size of 640 by 480 and not the 320 by 240 of the
    // video.
    camera.session->setSessionPreset(SessionPreset::Photo);
    camera.session->startRunning();
    auto settings = PhotoSettings::photoSettings(PhotoFormat::withCodec(kVideoCodecJPEG, 0.9));
    // The preview is fitted into this box with its shape kept: 640 by 480 scaled by a quarter
    // gives 160 by 120.
    settings->setPreviewPhotoFormat(PhotoFormat::withPixelFormat(PixelFormat::BGRA32, 160, 160));
    auto delegate = capture(camera, settings);
    ASSERT_EQ(delegate->photos.size(), 1u);
    // The whole list is compared, so a repeated, missing or misplaced event fails.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"willCapture", "didCapture", "photo", "finish"}));
    const auto& photo = *delegate->photos[0];
    EXPECT_FALSE(photo.isRawPhoto());
    EXPECT_EQ(photo.resolvedSettings().photoDimensions, (Dimensions{640, 480}));
    ASSERT_TRUE(photo.previewPixelBuffer());
    EXPECT_EQ(photo.previewPixelBuffer()->width(), 160);
    EXPECT_EQ(photo.previewPixelBuffer()->height(), 120);
    // The make is looked for twice, in the photo's metadata here and in the decoded file below, as
    // it could be lost while the file is written.
    EXPECT_EQ(*photo.metadata().at("{TIFF}")["Make"].string(), "Acme");

    auto source = imageio::ImageSource::createWithData(photo.fileDataRepresentation());
    ASSERT_TRUE(source.ok());
    EXPECT_EQ((*source)->type(), imageio::types::JPEG);
    auto properties = (*source)->propertiesAtIndex(0);
    ASSERT_TRUE(properties.ok());
    EXPECT_EQ((*properties)["PixelWidth"].toInt(), 640);
    EXPECT_EQ(*(*properties)["{TIFF}"]["Make"].string(), "Acme");
    EXPECT_EQ(*(*properties)["{TIFF}"]["Model"].string(), "Webcam C1");
}

// One request with three biases gives three photos in the order asked. Bias, exposure time and
// brightness are checked against one another.
TEST(PhotoOutputTest, BracketOfThreeGivesThreePhotosWithTheAskedBiases) {
    SyntheticSession camera(smallCamera());
    camera.session->startRunning();
    std::vector<BracketedStillImageSettings> brackets = {BracketedStillImageSettings::autoExposure(-1),
                                                         BracketedStillImageSettings::autoExposure(0),
                                                         BracketedStillImageSettings::autoExposure(1)};
    auto settings =
        PhotoSettings::photoBracketSettings(0, PhotoFormat::withPixelFormat(PixelFormat::BGRA32), brackets);
    settings->setFlashMode(FlashMode::On);  // no flash in a bracket
    auto delegate = capture(camera, settings);
    ASSERT_EQ(delegate->photos.size(), 3u);
    EXPECT_FALSE(delegate->resolved.isFlashEnabled);
    EXPECT_EQ(delegate->resolved.expectedPhotoCount, 3u);
    std::vector<double> brightness, times;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& photo = *delegate->photos[i];
        // The sequence count starts at 1 while the index starts at 0; likewise the bias is the
        // index minus 1, so photo 0 has -1.
        EXPECT_EQ(photo.sequenceCount(), i + 1);
        ASSERT_TRUE(photo.bracketSettings());
        EXPECT_FLOAT_EQ(photo.bracketSettings()->exposureTargetBias, float(i) - 1.0f);
        EXPECT_DOUBLE_EQ(photo.metadata().at("{Exif}")["ExposureBiasValue"].toDouble(), double(i) - 1.0);
        times.push_back(photo.metadata().at("{Exif}")["ExposureTime"].toDouble());
        ASSERT_TRUE(photo.pixelBuffer());
        brightness.push_back(meanGreen(*photo.pixelBuffer()));
    }
    // One stop is a factor of two in light and is made with the exposure time alone: the shot at
    // -1 takes half the middle time and the one at +1 twice as long.
    EXPECT_NEAR(times[0] * 2, times[1], 1e-9);
    EXPECT_NEAR(times[2] / 2, times[1], 1e-9);
    // Brightness is only compared for order, since clipping and the tone curve keep it from
    // doubling with the time.
    EXPECT_LT(brightness[0], brightness[1]);
    EXPECT_LT(brightness[1], brightness[2]);
}

// The JPEG of a photo shows the camera's own pixels, channel for channel (the chart's colours make a
// swapped red and blue stand out).
TEST(PhotoOutputTest, TheJPEGShowsTheCamerasPixels) {
    SyntheticSession camera(smallCamera());
    camera.session->setSessionPreset(SessionPreset::Photo);
    camera.session->startRunning();
    // The pixels and the JPEG come from the same photo, so a difference between them is due to
    // encoding and decoding alone.
    auto delegate =
        capture(camera, PhotoSettings::photoSettings(PhotoFormat::withPixelFormat(PixelFormat::BGRA32)));
    ASSERT_EQ(delegate->photos.size(), 1u);
    const auto& pixels = *delegate->photos[0]->pixelBuffer();
    auto source = imageio::ImageSource::createWithData(delegate->photos[0]->fileDataRepresentation());
    ASSERT_TRUE(source.ok());
    auto decoded = (*source)->imageAtIndex(0);
    ASSERT_TRUE(decoded.ok());
    // The loop below uses one pair of coordinates for both images, so their sizes have to agree
    // first.
    ASSERT_EQ(decoded->width, pixels.width());
    ASSERT_EQ(decoded->height, pixels.height());
    double difference[3] = {0, 0, 0};
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) {
            const std::uint8_t* bgra = pixels.baseAddress() + std::size_t(y) * pixels.bytesPerRow() + x * 4;
            const std::uint8_t* rgba = decoded->pixel(x, y);
            // The decoded image is RGBA and the photo BGRA, so channel c is compared with byte 2 -
            // c: red is byte 0 in one and byte 2 in the other.
            for (int c = 0; c < 3; ++c) difference[c] += std::abs(int(rgba[c]) - int(bgra[2 - c]));
        }
    // The mean difference per channel must stay below 4 of 255 levels, which leaves room for JPEG
    // loss but not for exchanged channels.
    for (double& each : difference) EXPECT_LT(each / (double(pixels.width()) * pixels.height()), 4.0);
}

// The camera reuses still buffers its photos have let go of, and never one a photo still holds.
TEST(PhotoOutputTest, AHeldPhotoKeepsItsPixelsWhileLaterStillsAreTaken) {
    SyntheticSession camera(smallCamera());
    camera.session->startRunning();
    // Takes one bracket and returns its photos; the delegate goes away here, so the returned
    // vector decides how long they live.
    auto bracket = [&](std::vector<float> biases) {
        std::vector<BracketedStillImageSettings> settings;
        for (float bias : biases) settings.push_back(BracketedStillImageSettings::autoExposure(bias));
        auto delegate = capture(camera, PhotoSettings::photoBracketSettings(
                                            0, PhotoFormat::withPixelFormat(PixelFormat::BGRA32), settings));
        EXPECT_EQ(delegate->photos.size(), biases.size());
        return delegate->photos;
    };
    auto first = bracket({-1, 0, 1});
    ASSERT_EQ(first.size(), 3u);
    // The brightest of the three is kept, so a darker still written into its buffer would lower
    // its mean.
    const auto kept = first[2];
    const double keptGreen = meanGreen(*kept->pixelBuffer());
    first.clear();  // the darker two go back to the camera
    // Both new exposures are darker than the kept one, which lets the comparisons below tell the
    // three apart.
    auto second = bracket({-2, -1});
    ASSERT_EQ(second.size(), 2u);
    // Exact equality is right here: unchanged bytes add up to the same sum.
    EXPECT_DOUBLE_EQ(meanGreen(*kept->pixelBuffer()), keptGreen);
    EXPECT_LT(meanGreen(*second[0]->pixelBuffer()), meanGreen(*second[1]->pixelBuffer()));
    EXPECT_LT(meanGreen(*second[1]->pixelBuffer()), keptGreen);
    // Compares the buffers themselves, so sharing one would fail even if the pixels happened to
    // agree.
    for (const auto& photo : second) EXPECT_NE(photo->pixelBuffer(), kept->pixelBuffer());
}

// One request gives two photos of the same shot, the RAW one first and then the processed one. The
// processed pixels then serve as the preview in the second of two DNG files.
TEST(PhotoOutputTest, RawCaptureIsADngThatTheRawReaderDevelops) {
    SyntheticSession camera(smallCamera());
    camera.session->setSessionPreset(SessionPreset::Photo);
    camera.session->startRunning();
    auto raw = camera.photo->availableRawPhotoPixelFormatTypes();
    ASSERT_EQ(raw.size(), 1u);
    auto settings = PhotoSettings::photoSettingsWithRawPixelFormat(
        raw[0], PhotoFormat::withPixelFormat(PixelFormat::BGRA32));
    auto delegate = capture(camera, settings);
    ASSERT_EQ(delegate->photos.size(), 2u);
    ASSERT_TRUE(delegate->photos[0]->isRawPhoto());
    EXPECT_FALSE(delegate->photos[1]->isRawPhoto());
    EXPECT_EQ(delegate->resolved.rawPhotoDimensions, (Dimensions{640, 480}));

    // Both kinds of file must develop alike, so the reader has to find the mosaic whether or not a
    // preview is stored beside it.
    for (bool withPreview : {false, true}) {
        SCOPED_TRACE(withPreview ? "with a preview" : "mosaic only");
        auto preview = withPreview ? delegate->photos[1]->pixelBuffer() : nullptr;
        base::Data dng = withPreview ? delegate->photos[0]->fileDataRepresentationWithReplacementMetadata(
                                           delegate->photos[0]->metadata(),
                                           PhotoFormat::withCodec(kVideoCodecJPEG), preview)
                                     : delegate->photos[0]->fileDataRepresentation();
        ASSERT_FALSE(dng.empty());
        auto source = imageio::ImageSource::createWithData(dng);
        ASSERT_TRUE(source.ok()) << source.error().localizedDescription;
        // Either type is accepted, because a DNG may be reported as such or as a general camera
        // RAW file.
        EXPECT_TRUE((*source)->type() == imageio::types::DNG ||
                    (*source)->type() == imageio::types::CameraRaw);
        auto developed = (*source)->imageAtIndex(0);
        ASSERT_TRUE(developed.ok()) << developed.error().localizedDescription;
        EXPECT_EQ(developed->width, 640);
        EXPECT_EQ(developed->height, 480);
        auto properties = (*source)->propertiesAtIndex(0);
        ASSERT_TRUE(properties.ok());
        EXPECT_EQ((*properties)["{TIFF}"]["Make"].toString(), "Acme");
        // The grey background (upper middle) develops grey: the neutral of the shot balances it.
        const std::uint8_t* grey = developed->pixel(320, 30);
        // Red and blue may each differ from green by up to 12 levels, which allows for rounding
        // and for the reader's colour conversion.
        EXPECT_NEAR(grey[0], grey[1], 12);
        EXPECT_NEAR(grey[2], grey[1], 12);
        // A black pixel would also pass as neutral, so a minimum brightness is needed as well.
        EXPECT_GT(grey[1], 40);
        // The chart's red patch (third row, third column) is red.
        const std::uint8_t* red =
            developed->pixel(int(640 * (0.04 + 0.52 * 2.5 / 6)), int(480 * (0.08 + 0.64 * 2.5 / 4)));
        // The pixel read is (164, 230). Taking 2.5 of 6 columns and 2.5 of 4 rows lands in the
        // middle of the patch, away from its edges.
        EXPECT_GT(red[0], red[1] + 40);
    }
}

TEST(PhotoOutputTest, RequestsTheCameraCannotCarryOutAreRefusedWithAReason) {
    struct Case {
        const char* name;
        SyntheticCameraOptions options;
        bool running;
        // A function and not a finished object, so that the settings are made once the row's
        // session exists.
        std::function<std::shared_ptr<PhotoSettings>(SyntheticSession&)> settings;
        ErrorCode code;
    };
    SyntheticCameraOptions noRaw = smallCamera();
    noRaw.hasRaw = false;
    SyntheticCameraOptions twoBrackets = smallCamera();
    twoBrackets.maxBracketedCapturePhotoCount = 2;
    std::vector<Case> cases = {
        {"session not running", smallCamera(), false,
         [](SyntheticSession&) { return PhotoSettings::photoSettings(); }, kErrorSessionNotRunning},
        {"RAW from a camera without", noRaw, true,
         [](SyntheticSession&) {
             return PhotoSettings::photoSettingsWithRawPixelFormat(std::uint32_t(PixelFormat::BayerRGGB16),
                                                                   {});
         },
         kErrorUnsupported},
        {"more exposures than the camera takes", twoBrackets, true,
         [](SyntheticSession&) {
             // Three exposures against a limit of two, so the request exceeds it by one.
             return PhotoSettings::photoBracketSettings(
                 0, PhotoFormat::withCodec(kVideoCodecJPEG),
                 {BracketedStillImageSettings::autoExposure(-2), BracketedStillImageSettings::autoExposure(0),
                  BracketedStillImageSettings::autoExposure(2)});
         },
         kErrorUnsupported},
    };
    for (auto& row : cases) {
        SCOPED_TRACE(row.name);
        SyntheticSession camera(row.options);
        // The first case leaves the session stopped; the other two start it, so that their refusal
        // comes from the camera's abilities.
        if (row.running) camera.session->startRunning();
        auto settings = row.settings(camera);
        auto delegate = capture(camera, settings);
        EXPECT_TRUE(delegate->photos.empty());
        // A refused request gives no photo but still completes: one error is reported, and the
        // finish call carries an error with a description.
        ASSERT_EQ(delegate->errors.size(), 1u);
        EXPECT_EQ(delegate->errors[0].code, row.code);
        ASSERT_TRUE(delegate->finishError);
        EXPECT_FALSE(delegate->finishError->localizedDescription.empty());
        // Preparing the same request says the same.
        base::Semaphore answered;
        // Starts as true, so the false expected for an unsupported request has to come from the
        // callback.
        bool prepared = true;
        // The semaphore is captured by value and relies on copies sharing one count, while
        // prepared is captured by reference. Waiting first makes sure that the answer is in before
        // it is read.
        camera.photo->setPreparedPhotoSettingsArray(
            {settings}, [&prepared, answered](bool ok, std::optional<base::Error>) mutable {
                prepared = ok;
                answered.signal();
            });
        ASSERT_TRUE(answered.wait(kWait));
        // Preparing needs a camera, not a running session.
        EXPECT_EQ(prepared, row.code == kErrorSessionNotRunning);
    }
}

// Watches the flash scene flag turn on as frames are metered, then takes the same dark scene with
// the flash on auto and with it off.
TEST(PhotoOutputTest, FlashFiresWhenAskedAndInDarkScenesOnAuto) {
    SyntheticCameraOptions dark = smallCamera();
    dark.sceneLight = 0.02;
    // Without adjustment frames the exposure settles quickly, so the two frames pushed below are
    // enough to meter the scene.
    dark.adjustmentFrames = 0;
    SyntheticSession camera(dark);
    camera.session->startRunning();
    std::vector<bool> heard;
    auto observation = camera.photo->addFlashSceneObserver([&](bool scene) { heard.push_back(scene); });
    auto monitoring = PhotoSettings::photoSettings();
    monitoring->setFlashMode(FlashMode::Auto);
    camera.photo->setPhotoSettingsForSceneMonitoring(monitoring);
    EXPECT_FALSE(camera.photo->isFlashScene());  // metered at the lowest ISO so far
    // The frame rate is 0, so metering moves on only when the test pushes a frame.
    camera.driver->pushFrame();
    camera.driver->pushFrame();
    EXPECT_TRUE(camera.photo->isFlashScene());
    // Two frames were metered but one change is heard: observers are told when the flag turns, not
    // for every frame.
    EXPECT_EQ(heard, (std::vector<bool>{true}));

    auto settings = PhotoSettings::photoSettings(PhotoFormat::withPixelFormat(PixelFormat::BGRA32));
    settings->setFlashMode(FlashMode::Auto);
    auto withFlash = capture(camera, settings);
    // A new settings object is made for the second shot, so the two requests share nothing but the
    // format.
    settings = PhotoSettings::photoSettings(PhotoFormat::withPixelFormat(PixelFormat::BGRA32));
    settings->setFlashMode(FlashMode::Off);
    auto without = capture(camera, settings);
    ASSERT_EQ(withFlash->photos.size(), 1u);
    ASSERT_EQ(without->photos.size(), 1u);
    EXPECT_TRUE(withFlash->resolved.isFlashEnabled);
    // An Exif flash value of 1 means that the flash fired.
    EXPECT_EQ(withFlash->photos[0]->metadata().at("{Exif}")["Flash"].toInt(), 1);
    // The scene is the same for both shots, so a gain of more than 20 levels has to come from the
    // flash and not just from noise.
    EXPECT_GT(meanGreen(*withFlash->photos[0]->pixelBuffer()),
              meanGreen(*without->photos[0]->pixelBuffer()) + 20);
}

}  // namespace
}  // namespace capture
