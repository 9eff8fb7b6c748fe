/*
 * Turns captured photos into photo library items: processed photos as image files and RAW photos
 * as DNG, which may carry a filtered version together with a record of the edits. A set is split
 * into pairs, each pair takes the RAW or the processed path, and both paths end in createAsset or,
 * for the camera's own encoding, in writeEncodedData. The write methods copy state_ before they
 * queue work, so a later change of settings does not alter a photo already taken. Rendering runs
 * on queue_, while delegate calls, the last saved asset and the bracket records are handled on the
 * main queue.
 */
#include "camera/core/ZOVCaptureStillWriter.h"

#include <atomic>
#include <cmath>
#include <cstdio>

#include "editmodel/core/FilterConfigurationSet.h"
#include "editmodel/core/ParameterConfiguration.h"
#include "library/core/AdjustmentDataCodec.h"
#include "library/core/AssetMO.h"
#include "library/core/AssetMap.h"
#include "library/core/PHPhotoLibraryExtensions.h"
#include "library/core/ZOVAsset.h"
#include "platform/base/ExitWork.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/capture/PixelBuffer.h"
#include "platform/gl/RenderWork.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TypeIdentifiers.h"

namespace {

// Crop table by crop mode: (along the longer side, along the shorter side).
constexpr double kStillWriterCropTable[][2] = {{1, 1}, {4, 3}, {3, 2}, {16, 9}};

// Uses the photo library's error domain, so errors raised here and those of the library helpers
// can be told apart by code alone.
base::Error stillWriterError(std::int64_t code, std::string text) {
    return base::Error{PHPhotoLibraryExtensions::kErrorDomain, code, std::move(text)};
}

// Sets one parameter of the edit document when the value is not 0.
void stillWriterSetParameter(FilterConfigurationSet& document, std::string_view path, double value) {
    if (value == 0) return;
    // A path the document does not know is logged and skipped; the other parameters of the same
    // record are still written.
    if (auto parameter = document.parameterConfigurationNamed(path))
        parameter->setValue(ParameterValue(base::Value(value)));
    else
        base::logf("ZOVCaptureStillWriter: the edit document has no parameter %s", std::string(path).c_str());
}

// A missing key reads as 0, which stillWriterSetParameter then skips, so an input that was never
// set leaves no trace in the edit record.
double stillWriterDevelopInput(const ZOVCaptureFilterSettings& settings, const char* key) {
    auto found = settings.developInputs.find(key);
    return found == settings.developInputs.end() ? 0.0 : found->second.toDouble(0);
}

}  // namespace

// The writer has to be owned by a shared_ptr: the write methods call shared_from_this and
// weak_from_this to outlive or detect the end of queued work.
std::shared_ptr<ZOVCaptureStillWriter> ZOVCaptureStillWriter::create(
    std::shared_ptr<ZOVCaptureFilterChain> chain) {
    return std::shared_ptr<ZOVCaptureStillWriter>(new ZOVCaptureStillWriter(std::move(chain)));
}

// The chain may be null. Processed photos are then stored as the camera encodes them, and
// createAsset reports an error because it has no context to render with.
ZOVCaptureStillWriter::ZOVCaptureStillWriter(std::shared_ptr<ZOVCaptureFilterChain> chain)
    : chain_(std::move(chain)) {}

ZOVCaptureStillWriter::~ZOVCaptureStillWriter() = default;

// MARK: Output format

ZOVCaptureStillWriter::OutputType ZOVCaptureStillWriter::outputTypeForFormat(std::uint64_t format, double q) {
    // The quality setting q runs from 0 to 1. Formats that take no quality return nullopt for it,
    // and an unknown format returns an empty OutputType.
    switch (format) {
        case kFormatJPEG:
            // 0.5 leaves the writer's default (0.75); the rest of the range maps linearly on both sides
            // of it, so a higher setting never gives a lower quality and 0 and 1 stay as they are.
            if (q == 0.5) return {imageio::types::JPEG, std::nullopt};
            // Both halves meet at 0.75: a setting of 0.4 gives 0.6, and 0.8 gives 0.75 + 0.3 * 0.5
            // = 0.9.
            return {imageio::types::JPEG, q < 0.5 ? q * 1.5 : 0.75 + (q - 0.5) * 0.5};
        case kFormatHEIF:
            if (q == 0.5) return {imageio::types::HEIC, 0.7};
            // HEIC never goes below 0.5: a setting of 0 gives 0.5, 0.75 gives 0.25 * 0.6 + 0.7 =
            // 0.85, and 1 gives 1.
            return {imageio::types::HEIC, q < 0.5 ? q * 0.28571428571428575 + 0.5 : (q - 0.5) * 0.6 + 0.7};
        case kFormatPNG:
            return {imageio::types::PNG, std::nullopt};
        case kFormatTIFF:
            return {imageio::types::TIFF, std::nullopt};
        default:
            return {};
    }
}

// Reads the live state, so the answer can differ from the type used by a write that was queued
// earlier with its own copy.
ZOVCaptureStillWriter::OutputType ZOVCaptureStillWriter::getOutputUTType() const {
    return outputTypeForFormat(state_.preferences.imageOutputFormat,
                               state_.preferences.imageCompressionQuality);
}

// Has to list the same formats as outputTypeForFormat. A format unknown here gives nullopt, for
// which writeEncodedData falls back to JPG unless the data names its own type.
std::optional<std::string> ZOVCaptureStillWriter::pathExtensionForImageOutputFormat(std::uint64_t format) {
    switch (format) {
        case kFormatJPEG:
            return "JPG";
        case kFormatHEIF:
            return "HEIC";
        case kFormatPNG:
            return "PNG";
        case kFormatTIFF:
            return "TIFF";
        default:
            return std::nullopt;
    }
}

// MARK: Brackets

std::string ZOVCaptureStillWriter::bracketLabelForBias(double bias) {
    // Zero is handled first because the signed format below would print it as "+0.0 eV".
    if (bias == 0) return "0 eV";
    char text[32];
    // Biases smaller than one stop keep a decimal, larger ones are rounded to whole stops: -0.7
    // becomes "-0.7 eV" and 2 becomes "+2 eV".
    std::snprintf(text, sizeof text, std::fabs(bias) < 1 ? "%+.1f eV" : "%+.0f eV", bias);
    return text;
}

// Works out the bracket record for one photo from the live state, so it has to be called before
// the write goes asynchronous. Outside bracketing the fields keep their defaults, and
// writeProcessedCapturePhoto stores no record for type 0.
ZOVCaptureStillWriter::BracketFields ZOVCaptureStillWriter::bracketFieldsForPhoto(
    const PhotoPtr& photo) const {
    BracketFields fields;
    // Flash bracketing wins when both kinds are switched on, since a photo has room for one
    // bracket type.
    if (state_.flashMode == kFlashModeBracketing) {
        fields.type = kBracketTypeFlash;
        // What counts is whether the flash was enabled for this exposure, not its place in the
        // sequence: the flash frame gets index 0, the other one index 1. A null photo counts as a
        // frame without flash.
        const bool flash = photo && photo->resolvedSettings().isFlashEnabled;
        fields.index = flash ? 0 : 1;
        fields.label = flash ? "◎" : "◉";
    } else if (state_.exposureBracketingMode != 0) {
        fields.type = kBracketTypeExposure;
        fields.index = photo ? photo->sequenceCount() : 0;
        // The label needs a known exposure bias, so brackets of another kind, and photos without
        // bracket settings, keep their index but get no label.
        if (photo && photo->bracketSettings() &&
            photo->bracketSettings()->kind == capture::BracketedStillImageSettings::Kind::AutoExposure)
            fields.label = bracketLabelForBias(photo->bracketSettings()->exposureTargetBias);
    }
    return fields;
}

// Stores the bracket fields in the catalog record of an asset and returns the error, or nullopt on
// success. It blocks until the context has saved; the writer calls it on the main queue, where the
// catalog's context lives.
std::optional<base::Error> ZOVCaptureStillWriter::setBracketType(std::uint64_t type, std::uint64_t index,
                                                                 const std::optional<std::string>& label,
                                                                 const photos::Asset& asset) {
    auto record = AssetMap::shared().assetMOForAsset(asset, true);
    auto context = record ? record->managedObjectContext() : nullptr;
    if (!context) return ZOVAsset::saveError();
    std::optional<base::Error> failure;
    // The block has finished when this call returns, so it may capture locals by reference and
    // failure can be read right after it.
    context->performBlockAndWait([&] {
        record->setBracketType(type);
        record->setBracketIndex(index);
        record->setBracketLabel(label);
        if (auto saved = context->save(); !saved) failure = saved.error();
    });
    if (failure)
        base::logf("ZOVCaptureStillWriter: the bracket record could not be saved: %s",
                   failure->localizedDescription.c_str());
    return failure;
}

// MARK: Writing

void ZOVCaptureStillWriter::writeCaptureOutputSet(const std::vector<PhotoPtr>& processedPhotos,
                                                  const std::vector<PhotoPtr>& rawPhotos) {
    // Photos are paired by index and the shorter list is padded with null. Two processed and three
    // RAW photos make three pairs, the last one without a processed photo.
    const std::size_t count = std::max(processedPhotos.size(), rawPhotos.size());
    // One more than the pairs: the set is not reported stored before every pair has been handed on.
    auto remaining = std::make_shared<std::atomic<std::size_t>>(count + 1);
    // Runs once per pair, on whichever thread finished it, hence the atomic counter. Just one call
    // sees it reach zero, and that one notifies the delegate. Failed and skipped pairs count too,
    // so this signals that the work is finished, not that each photo was saved.
    auto stored = [weak = weak_from_this(), remaining] {
        if (--*remaining != 0) return;
        base::Queue::main().async([weak] {
            auto self = weak.lock();
            if (!self) return;
            if (auto delegate = self->delegate_.lock()) delegate->captureStillWriterDidStoreOutputSet();
        });
    };
    for (std::size_t i = 0; i < count; ++i)
        writeProcessedCapturePhoto(i < processedPhotos.size() ? processedPhotos[i] : nullptr,
                                   i < rawPhotos.size() ? rawPhotos[i] : nullptr, stored);
    // Queued before the final stored() below, so the delegate hears that the set was written
    // before it hears that the set was stored, even if the pairs finish at once.
    base::Queue::main().async([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate_.lock()) delegate->captureStillWriterDidWriteOutputSet();
    });
    // Gives back the extra count. With two empty lists the counter starts at 1, so this call alone
    // reports the empty set as stored.
    stored();
}

void ZOVCaptureStillWriter::writeProcessedCapturePhoto(const PhotoPtr& processedPhoto,
                                                       const PhotoPtr& rawPhoto,
                                                       std::function<void()> stored) {
    // In these modes the single exposures are kept only if the user asked for them. A skipped pair
    // must still call stored, or the counter of its set would never reach zero.
    const bool fusedBracket =
        state_.exposureBracketingMode == kExposureBracketingHDR || state_.flashMode == kFlashModeBracketing;
    if (fusedBracket && !state_.preferences.saveBracketedExposures) {
        if (stored) stored();
        return;
    }
    // Taken now, while state_ still describes this shot; the completion runs later and may see
    // other settings. The fields come from the processed photo even when the RAW one is written.
    const BracketFields fields = bracketFieldsForPhoto(processedPhoto);
    // The photo is in the library, with its bracket record, before the application ends.
    Completion recordBracket = [fields, stored = std::move(stored), stay = base::ExitWork()](
                                   photos::AssetPtr asset, std::optional<base::Error>) {
        // The catalog's context lives on the main queue.
        if (fields.type != 0 && asset)
            base::Queue::main().async([fields, asset, stay] {
                (void)setBracketType(fields.type, fields.index, fields.label, *asset);
            });
        // Called after the bracket record has been queued. Both go through the main queue, so the
        // delegate's stored message follows the records of all pairs.
        if (stored) stored();
    };
    // A RAW photo leads the pair and takes the processed one along as the source of its preview
    // and edits. A pair without RAW goes to the processed path.
    if (rawPhoto)
        writeRawAssetWithRawPhoto(rawPhoto, processedPhoto, std::move(recordBracket));
    else
        writeAssetWithProcessedPhoto(processedPhoto, std::move(recordBracket));
}

imaging::Image ZOVCaptureStillWriter::unfilteredImage(const capture::PixelBuffer& buffer) const {
    return ZOVCaptureFilterChain::imageFromPixelBuffer(buffer);
}

// Takes the state as an argument because it runs on the writer's queue, where state_ may already
// have moved on. Without a chain it returns an empty image, which callers test before use.
imaging::Image ZOVCaptureStillWriter::filteredImage(const capture::PixelBuffer& buffer,
                                                    const ZOVCaptureStillWriterState& state) const {
    return chain_ ? chain_->filteredImageFromPixelBuffer(buffer, state.filterSettings, false)
                  : imaging::Image();
}

// Wraps a completion so that its result is logged, passed to didSaveAsset on the main queue and
// then handed on. The inner completion runs directly on the calling thread, and also when the
// writer is gone. Wrap once per reported item: a second wrapping would notify the delegate twice,
// so writeEncodedData, which wraps by itself, is given the bare completion.
ZOVCaptureStillWriter::Completion ZOVCaptureStillWriter::reportingSave(Completion completion) {
    return [weak = weak_from_this(), completion = std::move(completion)](photos::AssetPtr asset,
                                                                         std::optional<base::Error> error) {
        if (error) base::logf("%s", error->localizedDescription.c_str());
        if (auto self = weak.lock()) {
            base::Queue::main().async([weak, asset, error] {
                if (auto self = weak.lock()) self->didSaveAsset(asset, error);
            });
        }
        if (completion) completion(asset, error);
    };
}

void ZOVCaptureStillWriter::didSaveAsset(const photos::AssetPtr& asset,
                                         const std::optional<base::Error>& error) {
    // Set before the delegate is called, so the delegate already finds the new asset. A save that
    // yields no asset stores null here and does not keep the previous one.
    lastCapturedAsset_ = asset;
    if (auto delegate = delegate_.lock()) delegate->captureStillWriterDidSaveAsset(asset, error);
}

// Stores the camera's own encoding without filters. It serves photos without pixels or a chain,
// and is the fallback when the images cannot be built. It queues its own work, so it may also be
// called from a block already on queue_.
void ZOVCaptureStillWriter::writeEncodedData(const PhotoPtr& photo, const ZOVCaptureStillWriterState& state,
                                             Completion completion) {
    auto report = reportingSave(std::move(completion));
    gl::renderWork().async(queue_, [photo, state, report] {
        base::Data data = photo->fileDataRepresentation();
        auto extension = pathExtensionForImageOutputFormat(state.preferences.imageOutputFormat);
        if (data.empty()) {
            report(nullptr, stillWriterError(PHPhotoLibraryExtensions::kErrorNoImage,
                                             "The camera delivered a photo that cannot be encoded."));
            return;
        }
        // The encoded data is what the camera made: its own type names the extension when it is not the
        // output format's (pixels the camera could only give as JPEG while PNG or TIFF was chosen).
        const std::string encodedType = imageio::typeOfData(data.data(), data.size());
        // With PNG chosen and JPEG delivered the types differ, so the file is named as JPEG. An
        // unrecognised type has no extension of its own and leaves the chosen one. The 0.5 is
        // arbitrary here, as the type does not depend on quality.
        if (auto own = PHPhotoLibraryExtensions::fileExtensionForType(encodedType);
            !own.empty() &&
            encodedType != outputTypeForFormat(state.preferences.imageOutputFormat, 0.5).typeIdentifier)
            extension = own;
        // The camera's file is stored as delivered; it was encoded from the camera's pixels in this
        // process, so the library has no need to decode it again.
        PHPhotoLibraryExtensions::createAssetWithImageData(
            data, extension.value_or("JPG"),
            [report](std::optional<base::Error> error, photos::AssetPtr asset) { report(asset, error); },
            true);
    });
}

void ZOVCaptureStillWriter::writeAssetWithProcessedPhoto(const PhotoPtr& photo, Completion completion) {
    // An absent photo is no error: the completion gets neither asset nor error, which still lets
    // the set's counter go down.
    if (!photo) {
        base::log("writeAssetWithProcessedPhoto: (null)");
        if (completion) completion(nullptr, std::nullopt);
        return;
    }
    base::logf("writeAssetWithProcessedPhoto: photo %zu of %zu", photo->sequenceCount(), photo->photoCount());
    // Copied on the calling thread, so the queued block works with the settings in force at the
    // call.
    const ZOVCaptureStillWriterState state = state_;
    const auto& buffer = photo->pixelBuffer();
    if (!buffer || !chain_) {
        writeEncodedData(photo, state, std::move(completion));
        return;
    }
    // The images are built on the writer's queue, off the main thread.
    gl::renderWork().async(queue_, [self = shared_from_this(), photo, state,
                                    completion = std::move(completion)]() mutable {
        const base::Dictionary& properties = photo->metadata();
        imaging::Image unfiltered = self->unfilteredImage(*photo->pixelBuffer());
        // Without filtering there is one item, the plain image, with no adjustment record.
        if (!state.filteringActive) {
            // Pixels that cannot be turned into an image (another pixel format) are kept as the camera
            // encodes them rather than lost.
            if (!unfiltered) {
                self->writeEncodedData(photo, state, std::move(completion));
                return;
            }
            self->createAsset(state, unfiltered, properties, std::nullopt, std::nullopt, {},
                              self->reportingSave(std::move(completion)));
            return;
        }
        imaging::Image filtered = self->filteredImage(*photo->pixelBuffer(), state);
        // The mode decides what becomes of the original: dropped, kept beneath the filtered
        // version in one item, or saved as an item of its own. Each branch also checks the images
        // it needs, so filtered-only works even if the unfiltered image is empty.
        const std::uint64_t mode = state.preferences.adjustedPhotoWriteMode;
        if (filtered && mode == kWriteModeFilteredOnly) {
            self->createAsset(state, filtered, properties, std::nullopt, std::nullopt, {},
                              self->reportingSave(std::move(completion)));
        } else if (filtered && unfiltered && mode == kWriteModeAdjusted) {
            self->createAsset(state, unfiltered, properties, std::nullopt, filtered, properties,
                              self->reportingSave(std::move(completion)));
        } else if (filtered && unfiltered && mode == kWriteModeTwoItems) {
            // The unfiltered item first; the filtered one is the item reported.
            self->createAsset(
                state, unfiltered, properties, std::nullopt, std::nullopt, {},
                [weak = std::weak_ptr(self), state, filtered, properties, completion = std::move(completion)](
                    photos::AssetPtr, std::optional<base::Error> error) mutable {
                    auto self = weak.lock();
                    if (!self) return;
                    if (error) base::logf("%s", error->localizedDescription.c_str());
                    // The filtered item starts after the first save has ended, which fixes the
                    // order of the two. A failed first item is logged and does not stop the
                    // second.
                    gl::renderWork().async(self->queue_, [self, state, filtered, properties,
                                                          completion = std::move(completion)]() mutable {
                        self->createAsset(state, filtered, properties, std::nullopt, std::nullopt, {},
                                          self->reportingSave(std::move(completion)));
                    });
                });
        } else {
            // Reached when a needed image is empty or the mode is none of the three. The photo is
            // then kept unfiltered.
            self->writeEncodedData(photo, state, std::move(completion));
        }
    });
}

// Builds the DNG with a rendered preview, then saves it according to the RAW mode: alone, in one
// item with the processed image, or as two separate items. If filtering is on and processed pixels
// exist, a filtered version goes along in each mode.
void ZOVCaptureStillWriter::writeRawAssetWithRawPhoto(const PhotoPtr& rawPhoto,
                                                      const PhotoPtr& processedPhoto, Completion completion) {
    if (!rawPhoto) {
        if (completion) completion(nullptr, std::nullopt);
        return;
    }
    const ZOVCaptureStillWriterState state = state_;
    gl::renderWork().async(queue_, [self = shared_from_this(), rawPhoto, processedPhoto, state,
                                    completion = std::move(completion)]() mutable {
        const std::uint64_t rawMode = state.preferences.rawMode;
        const bool processedWanted = rawMode == kRawModeOneItem || rawMode == kRawModeTwoItems;
        const auto processedBuffer = processedPhoto ? processedPhoto->pixelBuffer() : nullptr;
        // The DNG's preview: the full-size processed photo when asked for, else the RAW's own preview.
        std::shared_ptr<capture::PixelBuffer> source =
            processedBuffer && (state.preferences.fullResolutionDNGPreview || processedWanted)
                ? processedBuffer
                : rawPhoto->previewPixelBuffer();
        std::optional<imaging::Image> preview;
        base::Data dng;
        if (source && self->chain_) {
            // The preview goes through the chain even when filtering is off; the filter settings
            // alone decide how it looks.
            preview = self->chain_->filteredImageFromPixelBuffer(*source, state.filterSettings, false);
            auto rendered = *preview ? self->chain_->pixelBufferWithImage(*preview) : nullptr;
            if (rendered) {
                capture::PhotoFormat format;
                // Keeps the codec of the thumbnail the camera planned to embed and falls back to
                // JPEG. The size has to be that of the rendered buffer, which replaces the
                // thumbnail.
                format.codec = rawPhoto->embeddedThumbnailPhotoFormat() &&
                                       rawPhoto->embeddedThumbnailPhotoFormat()->codec
                                   ? rawPhoto->embeddedThumbnailPhotoFormat()->codec
                                   : std::optional<std::string>(capture::kVideoCodecJPEG);
                format.width = rendered->width();
                format.height = rendered->height();
                dng = rawPhoto->fileDataRepresentationWithReplacementMetadata(rawPhoto->metadata(), format,
                                                                              rendered);
            }
            // An empty image is turned into nullopt, so the later tests on preview need not look
            // inside it.
            if (!*preview) preview.reset();
        }
        // Covers a missing source, a failed render and a failed replacement alike: the camera's
        // DNG with its own preview is better than no photo.
        if (dng.empty()) dng = rawPhoto->fileDataRepresentation();
        if (dng.empty()) {
            self->reportingSave(std::move(completion))(
                nullptr, stillWriterError(PHPhotoLibraryExtensions::kErrorNoImage,
                                          "The camera's RAW photo could not be written as DNG."));
            return;
        }
        const base::Dictionary processedProperties =
            processedPhoto ? processedPhoto->metadata() : rawPhoto->metadata();
        std::optional<imaging::Image> processed;
        // Has to describe whichever image processed holds: the RAW metadata goes with the preview,
        // and is swapped for the processed photo's when its pixels take over.
        base::Dictionary processedImageProperties = rawPhoto->metadata();
        if (processedWanted) {
            processed = preview;
            // The rendered preview can stand in for the processed image just when it was asked for
            // at full size and filtering is off. Otherwise the unfiltered pixels replace it, so
            // that the edits remain a separate version. If there are none, the preview stays.
            if (!preview || !state.preferences.fullResolutionDNGPreview || state.filteringActive) {
                if (processedBuffer) {
                    if (auto image = self->unfilteredImage(*processedBuffer)) {
                        processed = image;
                        processedImageProperties = processedProperties;
                    }
                }
            }
        }
        std::optional<imaging::Image> adjusted;
        if (state.filteringActive && processedBuffer) {
            if (auto image = self->filteredImage(*processedBuffer, state)) adjusted = image;
        }
        const bool twoItems = rawMode == kRawModeTwoItems;
        // The separate item shows the filtered image if there is one, else the plain processed
        // one. If both are missing, only the DNG item is saved.
        auto second = twoItems ? (adjusted ? adjusted : processed) : std::nullopt;
        if (!twoItems) {
            // In a mode without a processed image the DNG goes in with no image beside it, though
            // a filtered version may still be attached.
            self->createAsset(state, rawMode == kRawModeOneItem ? processed : std::nullopt,
                              processedImageProperties, dng, adjusted, processedProperties,
                              self->reportingSave(std::move(completion)));
            return;
        }
        // A DNG item and a separate processed item; the DNG item is the one reported.
        self->createAsset(state, std::nullopt, processedImageProperties, dng, adjusted, processedProperties,
                          [weak = std::weak_ptr(self), state, second, processedProperties,
                           completion = std::move(completion)](photos::AssetPtr dngAsset,
                                                               std::optional<base::Error> dngError) mutable {
                              auto self = weak.lock();
                              if (!self) return;
                              if (!second) {
                                  // With no second item to wait for, the DNG result is reported at
                                  // once.
                                  self->reportingSave(std::move(completion))(dngAsset, dngError);
                                  return;
                              }
                              gl::renderWork().async(
                                  self->queue_, [self, state, second, processedProperties, dngAsset, dngError,
                                                 completion = std::move(completion)]() mutable {
                                      // Saved even if the DNG item failed. Its own error is
                                      // logged, and the DNG's asset and error are what the
                                      // completion receives in the end.
                                      self->createAsset(
                                          state, *second, processedProperties, std::nullopt, std::nullopt, {},
                                          [self, dngAsset, dngError, completion = std::move(completion)](
                                              photos::AssetPtr, std::optional<base::Error> error) mutable {
                                              if (error)
                                                  base::logf("%s", error->localizedDescription.c_str());
                                              self->reportingSave(std::move(completion))(dngAsset, dngError);
                                          });
                                  });
                          });
    });
}

// Short form for a plain image without RAW data or edits.
void ZOVCaptureStillWriter::createAssetWithImage(const imaging::Image& image,
                                                 const base::Dictionary& properties, Completion completion) {
    createAssetWithImage(image, properties, std::nullopt, std::nullopt, {}, std::move(completion));
}

// Results go to the given completion alone: it is not wrapped by reportingSave, so the delegate is
// not told and the last captured asset stays as it was.
void ZOVCaptureStillWriter::createAssetWithImage(const std::optional<imaging::Image>& image,
                                                 const base::Dictionary& properties,
                                                 const std::optional<base::Data>& dngData,
                                                 const std::optional<imaging::Image>& adjustedImage,
                                                 const base::Dictionary& adjustedProperties,
                                                 Completion completion) {
    // Rendered on the writer's queue with the state of now.
    gl::renderWork().async(
        queue_, [self = shared_from_this(), state = state_, image, properties, dngData, adjustedImage,
                 adjustedProperties, completion = std::move(completion)]() mutable {
            self->createAsset(state, image, properties, dngData, adjustedImage, adjustedProperties,
                              std::move(completion));
        });
}

// The common last step of the rendering paths. It works on the calling thread, so callers bring it
// onto queue_ first, and it uses the state passed in rather than state_.
void ZOVCaptureStillWriter::createAsset(const ZOVCaptureStillWriterState& state,
                                        const std::optional<imaging::Image>& image,
                                        const base::Dictionary& properties,
                                        const std::optional<base::Data>& dngData,
                                        const std::optional<imaging::Image>& adjustedImage,
                                        const base::Dictionary& adjustedProperties, Completion completion) {
    using namespace PHPhotoLibraryExtensions;
    if (!chain_ || !chain_->context()) {
        if (completion)
            completion(nullptr, stillWriterError(kErrorNoImage, "The camera cannot render images."));
        return;
    }
    const OutputType type =
        outputTypeForFormat(state.preferences.imageOutputFormat, state.preferences.imageCompressionQuality);
    std::optional<photos::AdjustmentData> adjustmentData;
    // The edit record is built only with an adjusted image, because it describes how that image
    // came from the original. A filtered photo saved as a plain item carries none.
    if (adjustedImage) {
        const AdjustmentData record =
            PixquaAdjustments::adjustmentDataFromPixquaAdjustmentsDictionary(adjustmentDataForState(state));
        adjustmentData = photos::AdjustmentData{record.formatIdentifier, record.formatVersion, record.data};
    }
    std::optional<FilterImage> processed, adjusted;
    if (image) processed = FilterImage{*image, properties};
    if (adjustedImage) adjusted = FilterImage{*adjustedImage, adjustedProperties};
    createNewAssetWithProcessedImage(
        processed, adjusted, adjustmentData, dngData, *chain_->context(), imaging::PixelFormat::RGBA8,
        state.filterSettings.outputColorSpace, type.typeIdentifier, type.compressionQuality, std::nullopt,
        std::nullopt,
        [completion = std::move(completion)](std::optional<base::Error> error, photos::AssetPtr asset) {
            if (completion) completion(asset, error);
        });
}

// MARK: Metadata and adjustments

std::vector<double> ZOVCaptureStillWriter::cropRectangle(std::uint64_t cropMode, int videoOrientation,
                                                         double W, double H) {
    if (cropMode >= std::size(kStillWriterCropTable) || W <= 0 || H <= 0) return {0, 0, 1, 1};
    // Orientations 1 and 2 are the upright ones. Both the frame and the crop ratio are turned for
    // them, so 16:9 becomes 9:16.
    const bool portrait = videoOrientation == 1 || videoOrientation == 2;
    const double w = portrait ? H : W, h = portrait ? W : H;
    const double t = w / h;
    const double a = kStillWriterCropTable[cropMode][0], b = kStillWriterCropTable[cropMode][1];
    const double target = portrait ? b / a : a / b;
    double x = 0, y = 0, width = w, height = h;
    // The frame is wider than the crop, so the sides are cut. For 4032 x 3024 upright with 16:9, w
    // is 3024, t is 0.75 and target 0.5625: x = 1512 * 0.25 = 378, width = 2268, and the result is
    // {0.125, 0, 0.75, 1}.
    if (t > target) {
        x = w * 0.5 * (1 - target / t);
        width = w - 2 * x;
    } else {
        // The frame is taller, so top and bottom are cut. The same sensor held landscape gives y =
        // 378 and {0, 0.125, 1, 0.75}. Equal ratios also land here with y = 0, which is the full
        // frame.
        y = h * 0.5 * (1 - t / target);
        height = h - 2 * y;
    }
    return {x / w, y / h, width / w, height / h};
}

std::optional<base::Dictionary> ZOVCaptureStillWriter::currentAdjustmentData() const {
    return adjustmentDataForState(state_);
}

// Translates the live camera settings into the parameters of the photo editor, so a filtered
// capture can be described as an edit. Returns nullopt when filtering is off, which differs from
// filtering with all values at 0.
std::optional<base::Dictionary> ZOVCaptureStillWriter::adjustmentDataForState(
    const ZOVCaptureStillWriterState& state) {
    if (!state.filteringActive) return std::nullopt;
    const ZOVCaptureFilterSettings& live = state.filterSettings;
    FilterConfigurationSet document;
    stillWriterSetParameter(document, "Tune.Exposure", stillWriterDevelopInput(live, "inputExposure"));
    stillWriterSetParameter(document, "Tune.Balance.Contrast",
                            stillWriterDevelopInput(live, "inputContrast"));
    stillWriterSetParameter(document, "Tune.Vibrance", stillWriterDevelopInput(live, "inputVibrance"));
    stillWriterSetParameter(document, "Detail.Sharpness", live.sharpnessIntensity);
    stillWriterSetParameter(document, "Detail.Denoise", live.denoiseIntensity);
    stillWriterSetParameter(document, "Detail.Presence.Clarity", live.clarityIntensity);
    if (live.skinTuneIntensity != 0) {
        // The values the chain gives the live presence filter.
        stillWriterSetParameter(document, "Detail.Skin.Smoothing", live.skinTuneIntensity);
        stillWriterSetParameter(document, "Detail.Skin.Brightening", live.skinTuneIntensity);
        // One skin setting drives three parameters, the soft light at half strength: 0.6 gives
        // smoothing 0.6, brightening 0.6 and soft light 0.3.
        stillWriterSetParameter(document, "Detail.Presence.SoftLight", live.skinTuneIntensity * 0.5);
    }
    stillWriterSetParameter(document, "Vignette.Amount", live.vignetteIntensity);
    // A crop is recorded only when it differs from the camera's default mode. The stored rectangle
    // depends on the orientation and still size of the state, and covers the full frame while that
    // size is 0.
    if (live.currentCropMode != live.defaultCropModeForCurrentCamera) {
        auto crop = cropRectangle(live.currentCropMode, state.videoOrientation,
                                  state.highResolutionStillWidth, state.highResolutionStillHeight);
        if (auto parameter = document.parameterConfigurationNamed("Geometry.CropRectangle"))
            parameter->setValue(ParameterValue(ParameterVector{crop}));
    }
    return document.activeFilterSettings().dictionary();
}

// Passes the metadata through a chain of steps, each working on the result of the one before, so
// the incoming dictionary is left unchanged. Without metadata it starts from an empty one. The
// camera side is read from the live state.
base::Dictionary ZOVCaptureStillWriter::metadataWithSupplementaryInformation(
    const std::optional<base::Dictionary>& metadata) const {
    base::Value result = ImageMetadata::metadataWithModifiedTimeStamp(
        base::Value(metadata.value_or(base::Dictionary{})), base::Date::now());
    // The place is recorded only when the user allowed it; without a fix nothing is written.
    if (locationSource_ && base::UserDefaults::standard().boolForKey(kSaveLocationKey, false)) {
        if (auto info = locationSource_->currentLocationInfo())
            result = ImageMetadata::metadataWithModifiedLocationInfoFromManager(
                result, &*info, state_.usingFrontFacingCamera);
    }
    result = ImageMetadata::metadataWithModifiedTIFFFields(result);
    result = ImageMetadata::metadataWithModifiedSoftwareTag(result, std::string(kSoftwareTag));
    // Falls back to an empty dictionary if the last step did not return one.
    const base::Dictionary* dictionary = result.dictionaryValue();
    return dictionary ? *dictionary : base::Dictionary{};
}
