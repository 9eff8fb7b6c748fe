// The metadata screen's summary fields: camera, exposure, file and date.
#include <filesystem>

#include "library/core/ZOVAsset.h"
#include "platform/base/Format.h"
#include "platform/base/Formatters.h"
#include "platform/base/Localized.h"
#include "platform/base/Queue.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/photos/Asset.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/photos/Types.h"
#include "viewer/core/metadata/ZOVMetadataValueFormatting.h"
#include "viewer/ui/ViewerGlyphs.h"
#include "viewer/ui/metadata/ZOVMetadataViewController.h"

namespace keys = imageio::keys;
using ZOVMetadataValueFormatting::numberText;
using ZOVMetadataValueFormatting::textForm;

namespace {

// These methods turn the current item's metadata and file facts into the text and colour of the
// summary labels. The camera and exposure rows look tags up in dictionaries taken from
// dataSource_, so dataSource_ has to be replaced before they run; the file and date rows ask
// asset_ instead. Texts that need disk access are worked out on a background queue and set on the
// main queue, after a check that the screen still shows the same item.
const base::Value* find(const std::optional<base::Dictionary>& dictionary, const char* key) {
    if (!dictionary) return nullptr;
    auto found = dictionary->find(key);
    return found == dictionary->end() ? nullptr : &found->second;
}

// The colour is decided apart from the text, so a tag that is present but has no usable value can
// show "-" in the active colour, while a missing tag shows it in the inactive one.
void show(ui::Label& label, const std::string& text, bool known) {
    label.setText(text);
    label.setTextColor(known ? ZOVMetadataViewController::activeColor()
                             : ZOVMetadataViewController::inactiveColor());
}

}  // namespace

void ZOVMetadataViewController::setMakeModelInformation() {
    // A local copy of the dictionary: make and model point into it, so it has to live as long as
    // they are used.
    auto tiff = dataSource_ ? dataSource_->tiff() : std::nullopt;
    const base::Value* make = find(tiff, keys::TIFFMake);
    const base::Value* model = find(tiff, keys::TIFFModel);
    if (!make && !model) {
        show(*makeModelLabel, "-", false);
        return;
    }
    std::string m = make ? textForm(*make) : "", d = model ? textForm(*model) : "";
    std::string text;
    // A model that already begins with the make is shown alone: "Acme" and "Acme X1" give "Acme
    // X1", while "Acme" and "X1" give "Acme X1" by joining. The comparison is case-sensitive and
    // only looks at the start; an empty make matches any model, so no leading space appears.
    if (!make || (model && d.rfind(m, 0) == 0))
        text = d;
    else if (!model)
        text = m;
    else
        text = base::format("%s %s", m.c_str(), d.c_str());
    show(*makeModelLabel, text, true);
}

void ZOVMetadataViewController::setExposureInformation() {
    auto exif = dataSource_ ? dataSource_->exif() : std::nullopt;

    const base::Value* isoSpeed = find(exif, keys::ExifISOSpeed);
    const base::Value* ratings = find(exif, keys::ExifISOSpeedRatings);
    // The single speed value wins; otherwise the first entry of the ratings array is taken.
    // Ratings that are empty or not an array leave iso null, which shows "-" in the active colour
    // because the tag exists.
    const base::Value* iso =
        isoSpeed ? isoSpeed
                 : (ratings && ratings->isArray() && ratings->size() > 0 ? &ratings->at(0) : nullptr);
    show(*isoLabel, iso ? "ISO " + textForm(*iso) : "-", isoSpeed || ratings);

    const base::Value* focal = find(exif, keys::ExifFocalLength);
    const base::Value* focal35 = find(exif, keys::ExifFocalLenIn35mmFilm);
    // The 35 mm equivalent is preferred and marked with "≍", unless it equals the real focal
    // length. Real 24 with equivalent 36 shows "≍36 mm", and 50 with 50 shows "50 mm".
    if (focal35 && !(focal && *focal == *focal35))
        show(*focalLengthLabel, "≍" + textForm(*focal35) + " mm", true);
    else if (focal)
        show(*focalLengthLabel, textForm(*focal) + " mm", true);
    else
        show(*focalLengthLabel, "-", false);

    const base::Value* exposure = find(exif, keys::ExifExposureTime);
    // Zero, negative and non-numeric times are not formatted and show "-"; the pointer passed as
    // the last argument still makes the label active, since the tag was there.
    bool exposureShown = exposure && exposure->isNumber() && exposure->toDouble() > 0;
    show(*exposureTimeLabel, exposureShown ? ZOVMetadataValueFormatting::exposureTimeText(*exposure) : "-",
         exposure);

    const base::Value* fNumber = find(exif, keys::ExifFNumber);
    bool fNumberShown = fNumber && fNumber->isNumber() && fNumber->toDouble() > 0;
    show(*fNumberLabel, fNumberShown ? "f/" + numberText(*fNumber) : "-", fNumber);

    const base::Value* flash = find(exif, keys::ExifFlash);
    // Bit 0 of the Exif flash value says whether the flash fired; the higher bits describe mode
    // and return light. So 25 (binary 11001) counts as fired and 24 (11000) does not.
    bool fired = flash && flash->isNumber() && (flash->toInt() & 1);
    flashModeImageView->setImage(ViewerGlyphs::named(fired ? "FlashOnButton" : "FlashOffButton"));
    // The glyph tells fired from not fired, and the tint tells whether the tag exists at all: an
    // item without it gets the "off" glyph in the inactive colour.
    flashModeImageView->setTintColor(flash ? activeColor() : inactiveColor());

    auto bracketing = asset_ ? asset_->bracketingInfoLabelText() : std::nullopt;
    if (bracketing && !bracketing->empty())
        show(*bracketingLabel, *bracketing, true);
    else
        show(*bracketingLabel, base::localized("HDR"), false);

    bool live = asset_ && (asset_->mediaSubtypes() & photos::kMediaSubtypePhotoLive);
    livePhotoImageView->setTintColor(live ? activeColor() : inactiveColor());
}

// Units are powers of 1024 and are chosen from the exact length before rounding: 1023 gives "1023
// B", 1536 gives "1.5 KB", 1048576 gives "1.0 MB" and 1073741824 gives "1.0 GB".
std::string ZOVMetadataViewController::stringForFileLength(std::int64_t n) {
    if (n <= 1023) return base::format("%ld B", long(n));
    if (n < 1048576) return base::format("%.1lf KB", double(n) / 1024);
    if (n <= 1073741823) return base::format("%.1lf MB", double(n) / 1048576);
    return base::format("%.1lf GB", double(n) / 1073741824);
}

void ZOVMetadataViewController::setImageSizeInformation(base::Size size, const ZOVAsset& asset) {
    std::string dimensions, megapixels;
    // An unknown size, with either side 0, blanks both labels. A 6000 by 4000 image gives
    // "6000x4000" and "24.0 MP"; anything but an image leaves the megapixels empty.
    if (size.width != 0 && size.height != 0) {
        dimensions = base::format("%.0fx%.0f", size.width, size.height);
        if (asset.assetType() == ZOVAsset::kAssetTypeImage)
            megapixels = base::format("%.1lf MP", size.width * size.height / 1000000);
    }
    dimensionsLabel->setText(dimensions);
    megapixelsLabel->setText(megapixels);
}

// A video has no megapixel count, so that label carries its duration instead.
void ZOVMetadataViewController::setVideoSizeInformationForAsset(const ZOVAsset& asset) {
    base::Size size = asset.dimensions();
    dimensionsLabel->setText(
        size.width != 0 && size.height != 0 ? base::format("%.0fx%.0f", size.width, size.height) : "");
    // Minutes and seconds in abbreviated units with leading zeros, hours from an hour on ("0m 05s",
    // "1h 02m 03s" in English).
    megapixelsLabel->setText(base::abbreviatedDurationText(asset.duration()));
}

void ZOVMetadataViewController::setFileInformation() {
    auto asset = asset_;
    if (!asset) return;
    fileFormatLabel->setText(asset->originalFilename().value_or(""));
    // Blank until the worker answers, so the previous item's size does not stay beside the new
    // file name.
    fileSizeLabel->setText("");
    std::uint64_t generation = generation_;
    std::weak_ptr<ZOVMetadataViewController> weakSelf =
        std::static_pointer_cast<ZOVMetadataViewController>(shared_from_this());
    if (asset->assetType() == ZOVAsset::kAssetTypeImage) {
        const auto& phAsset = asset->phAsset();
        // Without a library asset there is no file to look up here: the known dimensions are shown
        // at once and the size stays blank.
        if (!phAsset) {
            setImageSizeInformation(asset->dimensions(), *asset);
            return;
        }
        // The file's length from its status and the native size from its headers (a RAW's through the
        // one shared read of its file), on a worker: the file is never read whole for its length.
        base::Queue::global().async([weakSelf, generation, asset, phAsset] {
            auto library = phAsset->library();
            auto file = library ? library->fileForVersion(*phAsset, photos::ImageRequestVersion::Current) : std::nullopt;
            std::error_code error;
            const std::uintmax_t bytes = file ? std::filesystem::file_size(*file, error) : 0;
            // A missing file or a failed status both become 0, which leaves the size label blank
            // further down.
            const std::int64_t length = file && !error ? std::int64_t(bytes) : 0;
            base::Size size = asset->nativePixelDimensions();
            // Falls back to the asset's stated dimensions when the file yields no native size.
            if (size.width == 0 || size.height == 0) size = asset->dimensions();
            base::Queue::main().async([weakSelf, generation, asset, length, size] {
                auto self = weakSelf.lock();
                if (!self || !self->isCurrent(generation, asset)) return;  // a result for an item left behind
                self->fileSizeLabel->setText(length > 0 ? stringForFileLength(length) : "");
                self->setImageSizeInformation(size, *asset);
            });
        });
    } else if (asset->assetType() == ZOVAsset::kAssetTypeVideo) {
        // Dimensions and duration come straight from the asset, so they appear at once; only the
        // file's length waits for the worker.
        setVideoSizeInformationForAsset(*asset);
        // The current version's file: the last stored resource with bytes on disk.
        std::string path = asset->url();
        if (asset->phAsset())
            for (const auto& resource : photos::AssetResource::assetResourcesForAsset(*asset->phAsset()))
                if (!resource.filePath().empty()) path = resource.filePath();
        base::Queue::global().async([weakSelf, generation, asset, path] {
            std::error_code error;
            auto size = path.empty() ? 0 : std::filesystem::file_size(path, error);
            // On failure nothing is posted and the label keeps the blank set above.
            if (error || path.empty()) return;
            base::Queue::main().async([weakSelf, generation, asset, size] {
                auto self = weakSelf.lock();
                if (!self || !self->isCurrent(generation, asset)) return;
                self->fileSizeLabel->setText(stringForFileLength(std::int64_t(size)));
            });
        });
    }
}

void ZOVMetadataViewController::setDateInformation() {
    auto date = asset_ ? asset_->creationDate() : std::nullopt;
    if (!date) {
        dateLabel->setText("");
        return;
    }
    base::DateFormatter weekday, day, time;
    weekday.setDateFormat("EEE");
    weekday.setLocale(base::currentLanguage());
    day.setDateStyle(base::DateFormatter::Style::Medium);
    time.setTimeStyle(base::DateFormatter::Style::Medium);
    // The capture's own clock, as the Exif tab shows it.
    const std::string zone = asset_->creationTimeZone();
    // All three formatters share one zone, so weekday, date and time agree even when the capture
    // fell on a different day in the viewer's own zone.
    for (auto* formatter : {&weekday, &day, &time}) formatter->setTimeZone(zone);
    dateLabel->setText(base::format("%s, %s\n%s", weekday.stringFromDate(*date).c_str(),
                                    day.stringFromDate(*date).c_str(), time.stringFromDate(*date).c_str()));
}
