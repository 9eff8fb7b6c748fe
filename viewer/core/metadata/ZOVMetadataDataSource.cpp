// The metadata table: tag tables, section order and row building.
#include "viewer/core/metadata/ZOVMetadataDataSource.h"

#include <initializer_list>
#include <utility>

#include "platform/base/Localized.h"
#include "platform/imageio/PropertyKeys.h"

namespace keys = imageio::keys;
using ZOVMetadataValueFormatting::textForm;

namespace {

// Turns one image-property dictionary into sections of display rows, once, in the constructor, and
// then answers position-based queries from that stored result. The constructor fills the lookup
// tables for names, formatters and muted tags, and then setTableViewDataFromMetadata asks
// sectionWithKey for a section per key in a fixed order and keeps those that have rows.
// sectionWithKey takes each row's text from a registered formatter or from the plain text form.
// The three table queries read only sectionInfo_, so a section index is a position among the kept
// sections. The sub-dictionary accessors bypass the rows and read the source dictionary.
ZOVMetadataDataSource::TagTable table(std::initializer_list<std::pair<const char*, const char*>> rows) {
    ZOVMetadataDataSource::TagTable names;
    // The name is translated here, so sectionWithKey receives finished display text. The
    // dictionary's setter takes the value first and the key second, the reverse of the pairs in
    // the list.
    for (const auto& [key, name] : rows) names.setObject(base::localized(name), key);
    return names;
}

// A value as a row shows it: its text form with every line feed turned into one space.
std::string displayText(const base::Value& value) {
    // An array or dictionary comes back from textForm on several indented lines, and its
    // indentation survives the replacement below. The array of 1 and 2 is "(", "    1,", "    2"
    // and ")" on four lines and ends up as "(     1,     2 )".
    std::string text = value.isString() ? *value.string() : textForm(value);
    for (auto& c : text)
        if (c == '\n') c = ' ';
    return text;
}

// Does for formatter results what displayText does for raw values. It is needed because many
// formatters fall back to textForm for an unexpected value, and that text spans lines for an array
// or dictionary, while a row's value must not hold a line feed.
std::string singleLine(std::string text) {
    for (auto& c : text)
        if (c == '\n') c = ' ';
    return text;
}

}  // namespace

// The dictionary is moved through to the constructor, which has already built the whole table when
// this returns, so the caller can query sections at once.
std::shared_ptr<ZOVMetadataDataSource> ZOVMetadataDataSource::dataSourceWithMetadataDictionary(
    std::optional<base::Dictionary> metadata) {
    return std::make_shared<ZOVMetadataDataSource>(std::move(metadata));
}

// The steps below have an order: the mute set, the formatters and the name tables are all read
// while sections are built, so they are filled first.
ZOVMetadataDataSource::ZOVMetadataDataSource(std::optional<base::Dictionary> metadata)
    : metadataDictionary_(std::move(metadata)) {
    // Each entry is a section key, a dot and a tag, and must match exactly the text that the muted
    // check in sectionWithKey puts together. Muting wins over the name tables: a tag listed there
    // still gets no row when it appears here.
    tagsToMute_ = {"{ExifAux}.Regions", "{ExifAux}.AFInfo", "{Exif}.SubjectArea", "{Exif}.ComponentsConfiguration"};
    // The registry is looked up first by section key and then by tag, with the same section keys
    // as orderedRowNames_.
    valueFormatterBlocks_ = ZOVMetadataValueFormatting::valueFormatterBlocks();
    // Sections without a table here, such as CIFF, DNG or the camera makers' ones, still appear,
    // but with their tags under raw keys in key order.
    orderedRowNames_[""] = orderedImageRowNames();
    orderedRowNames_[keys::TIFFDictionary] = orderedTIFFRowNames();
    orderedRowNames_[keys::GIFDictionary] = orderedGIFRowNames();
    orderedRowNames_[keys::JFIFDictionary] = orderedJFIFRowNames();
    orderedRowNames_[keys::ExifDictionary] = orderedExifRowNames();
    orderedRowNames_[keys::PNGDictionary] = orderedPNGRowNames();
    orderedRowNames_[keys::IPTCDictionary] = orderedIPTCRowNames();
    orderedRowNames_[keys::GPSDictionary] = orderedGPSRowNames();
    orderedRowNames_[keys::ExifAuxDictionary] = orderedExifAuxRowNames();
    // Stays last. Run before the lines above, it would produce rows with raw keys as names,
    // unformatted values and the muted tags included.
    setTableViewDataFromMetadata();
}

void ZOVMetadataDataSource::setTableViewDataFromMetadata() {
    // This list alone decides which sub-dictionaries can become sections and in which order. A
    // dictionary value whose key is missing here is shown nowhere, because the top-level section
    // skips dictionaries. A place in this list is not a section index: if TIFF is absent, Image is
    // section 0 and Exif is section 1.
    static const std::pair<const char*, const char*> order[] = {
        {"", "Image"},
        {keys::TIFFDictionary, "TIFF"},
        {keys::ExifDictionary, "Exif"},
        {keys::GPSDictionary, "GPS"},
        {keys::ExifAuxDictionary, "Exif Aux"},
        {keys::IPTCDictionary, "IPTC"},
        {keys::JFIFDictionary, "JFIF"},
        {keys::GIFDictionary, "GIF"},
        {keys::PNGDictionary, "PNG"},
        {keys::CIFFDictionary, "CIFF"},
        {keys::EightBIMDictionary, "8BIM"},
        {keys::DNGDictionary, "DNG"},
        {keys::RawDictionary, "Raw"},
        {keys::MakerCanonDictionary, "Canon"},
        {keys::MakerNikonDictionary, "Nikon"},
        {keys::MakerMinoltaDictionary, "Minolta"},
        {keys::MakerFujiDictionary, "Fuji"},
        {keys::MakerOlympusDictionary, "Olympus"},
        {keys::MakerPentaxDictionary, "Pentax"},
    };
    // Starts from an empty result, so that the section order comes from this run alone.
    sectionInfo_ = {};
    for (const auto& [key, title] : order) {
        // Only "Image" follows the translation; the standards' names stand as they are.
        std::string name = *key == '\0' ? base::localized(title) : std::string(title);
        // The result is null for a sub-dictionary that is missing, empty or of another type. The
        // top-level section is never null but may have no rows.
        auto section = sectionWithKey(key, name);
        // A section can exist and still be empty, for example an Exif dictionary whose only tag is
        // a muted one. Dropping it here means that a section counted by numberOfSections has at
        // least one row.
        if (section && section->rows->count() > 0) sectionInfo_.setObject(section, key);
    }
}

// Builds one section in two passes over the same values: first the tags of the section's name
// table, in table order, then whatever is left, in key order. It reads the lookup tables and
// returns the section without storing it, which leaves the decision to keep it to the caller.
std::shared_ptr<ZOVMetadataSection> ZOVMetadataDataSource::sectionWithKey(const std::string& key,
                                                                           const std::string& title) const {
    // An empty key selects the dictionary's own direct values instead of a sub-dictionary.
    const bool topLevel = key.empty();
    const base::Dictionary* values = nullptr;
    if (topLevel) {
        // Without a dictionary, values stays null and the early return below hands back a section
        // with no rows.
        if (metadataDictionary_) values = &*metadataDictionary_;
    } else {
        if (!metadataDictionary_) return nullptr;
        auto found = metadataDictionary_->find(key);
        // A value of another type under a section's key gives no section. It is not lost, though:
        // the top-level section skips only dictionaries, so it shows up there as an ordinary row.
        if (found == metadataDictionary_->end() || !found->second.isDictionary() || found->second.size() == 0)
            return nullptr;
        // Points into metadataDictionary_ without copying. The pointer holds for the whole call
        // because nothing here changes that member.
        values = found->second.dictionaryValue();
    }
    // The section gets the rows object while it is still empty and shares it, so rows added
    // further down appear in the section without another assignment.
    auto rows = std::make_shared<ZOVMetadataSection::Rows>();
    auto section = ZOVMetadataSection::sectionWithName(title, rows);
    if (!values) return section;

    // A section key with no name table leaves tagTable null. The first pass is then skipped, and
    // the second one lists every unmuted tag under its raw key.
    auto names = orderedRowNames_.find(key);
    const TagTable* tagTable = names == orderedRowNames_.end() ? nullptr : &names->second;
    // Finds the formatters of this section only, so the same tag name may be formatted in one
    // section and shown plain in another.
    auto formatters = valueFormatterBlocks_.find(key);
    // Top-level tags are exempt from muting; the mute set speaks only of tags inside a
    // sub-dictionary.
    auto muted = [&](const std::string& tag) { return !topLevel && tagsToMute_.count(key + "." + tag) > 0; };

    if (tagTable) {
        // Walking the table rather than the dictionary is what gives the curated order. For a
        // dictionary with Model and Make, and a table that lists Make before Model, the rows come
        // out as Make, Model.
        for (const auto& tag : tagTable->keys()) {
            if (muted(tag)) continue;
            auto found = values->find(tag);
            // The tables list far more tags than one image usually carries; an absent tag gets no
            // row rather than a blank one.
            if (found == values->end()) continue;
            std::string text;
            if (formatters != valueFormatterBlocks_.end()) {
                // A tag without a formatter of its own falls back to the plain display text, even
                // in a section that has formatters for other tags.
                if (auto formatter = formatters->second.find(tag); formatter != formatters->second.end())
                    text = singleLine(formatter->second(found->second));
                else
                    text = displayText(found->second);
            } else {
                text = displayText(found->second);
            }
            // The look-up cannot fail, since tag comes from this very table's keys. The row is
            // stored under the raw tag, not the display name, because the second pass recognises
            // finished tags by that key.
            rows->setObject(ZOVMetadataRow::rowWithName(*tagTable->objectForKey(tag), text), tag);
        }
    }
    // The other tags, in key order (the dictionary keeps its keys sorted).
    for (const auto& [tag, value] : *values) {
        if (topLevel && value.isDictionary()) continue;  // sections of their own, or not shown
        // The containsKey test prevents duplicates. With Make, Model and an unlisted tag Foo in
        // the dictionary, the first pass adds Make and Model, and only Foo gets past this line.
        if (muted(tag) || rows->containsKey(tag)) continue;
        const std::string* name = tagTable ? tagTable->objectForKey(tag) : nullptr;
        // No formatter is consulted in this pass. A new formatter in the registry therefore takes
        // effect only if the section's name table lists its tag as well.
        rows->setObject(ZOVMetadataRow::rowWithName(name ? *name : tag, displayText(value)), tag);
    }
    return section;
}

// Gives 0 for a section out of range, so callers may ask without checking the number of sections
// first.
std::size_t ZOVMetadataDataSource::numberOfRowsInSection(std::size_t section) const {
    if (section >= numberOfSections()) return 0;
    // Goes from position to key and from key to section. Both results can be dereferenced
    // unchecked because the range test above has passed and sectionInfo_ stores no null section.
    return (*sectionInfo_.objectForKey(*sectionInfo_.keyAtIndex(section)))->rows->count();
}

// Returns the title chosen when the table was built: a translated one for the top-level section,
// the standard's or maker's fixed name for the others.
std::optional<std::string> ZOVMetadataDataSource::titleForSection(std::size_t section) const {
    if (section >= numberOfSections()) return std::nullopt;
    return (*sectionInfo_.objectForKey(*sectionInfo_.keyAtIndex(section)))->localizedName;
}

std::shared_ptr<ZOVMetadataRow> ZOVMetadataDataSource::rowForIndexPath(ui::IndexPath indexPath) const {
    // The negative tests come before the casts, as a negative number turned into std::size_t
    // becomes a huge index. The row has no upper bound here; that is left to the key look-up
    // below.
    if (indexPath.section < 0 || std::size_t(indexPath.section) >= numberOfSections() || indexPath.row() < 0) return nullptr;
    const auto& section = *sectionInfo_.objectForKey(*sectionInfo_.keyAtIndex(std::size_t(indexPath.section)));
    // A row past the section's last one yields no key, which the next line turns into a null
    // result.
    auto key = section->rows->keyAtIndex(std::size_t(indexPath.row()));
    if (!key) return nullptr;
    // The returned pointer shares the row held by the table. Repeated calls give the same object,
    // and a change made through it would show in the table.
    return *section->rows->objectForKey(*key);
}

// Shared by the four accessors below. It is independent of the built sections: muted tags are
// included, and an empty sub-dictionary is returned as such although it has no section.
std::optional<base::Dictionary> ZOVMetadataDataSource::subDictionary(const char* key) const {
    if (!metadataDictionary_) return std::nullopt;
    auto found = metadataDictionary_->find(key);
    if (found == metadataDictionary_->end() || !found->second.isDictionary()) return std::nullopt;
    // Returns a copy, so the caller may keep or change it without affecting this object.
    return *found->second.dictionaryValue();
}

// These four give the raw values behind the rows, for callers that need numbers rather than
// display text.
std::optional<base::Dictionary> ZOVMetadataDataSource::exif() const { return subDictionary(keys::ExifDictionary); }
std::optional<base::Dictionary> ZOVMetadataDataSource::gps() const { return subDictionary(keys::GPSDictionary); }
std::optional<base::Dictionary> ZOVMetadataDataSource::tiff() const { return subDictionary(keys::TIFFDictionary); }
std::optional<base::Dictionary> ZOVMetadataDataSource::iptc() const { return subDictionary(keys::IPTCDictionary); }

ZOVMetadataDataSource::TagTable ZOVMetadataDataSource::orderedImageRowNames() {
    // In this and the following tables, the order of the entries is the order of the rows on
    // screen. The second text of a pair is also what is handed to the translation, so rewording it
    // changes the text being looked up. Leaving out a tag does not hide it; it only moves to the
    // end under its raw key.
    return table({{keys::PixelWidth, "Width"}, {keys::PixelHeight, "Height"}, {keys::Orientation, "Orientation"},
                  {keys::DPIWidth, "DPI Width"}, {keys::DPIHeight, "DPI Height"}, {keys::Depth, "Depth"},
                  {keys::IsFloat, "Floating Point"}, {keys::IsIndexed, "Indexed"}, {keys::HasAlpha, "Has Alpha"},
                  {keys::ColorModel, "Color Model"}, {keys::ProfileName, "Color Profile"}, {keys::FileSize, "File Size"}});
}

// Date and time, orientation and resolution unit have formatters in the registry; the other tags
// listed here show their plain text form.
ZOVMetadataDataSource::TagTable ZOVMetadataDataSource::orderedTIFFRowNames() {
    return table({{keys::TIFFDocumentName, "Document Name"}, {keys::TIFFImageDescription, "Description"},
                  {keys::TIFFDateTime, "Date & Time"}, {keys::TIFFArtist, "Artist"}, {keys::TIFFCopyright, "Copyright"},
                  {keys::TIFFMake, "Make"}, {keys::TIFFModel, "Model"}, {keys::TIFFHostComputer, "Host Computer"},
                  {keys::TIFFSoftware, "Software"}, {keys::TIFFOrientation, "Orientation"},
                  {keys::TIFFXResolution, "X Resolution"}, {keys::TIFFYResolution, "Y Resolution"},
                  {keys::TIFFResolutionUnit, "Resolution Unit"}, {keys::TIFFCompression, "Compression"},
                  {keys::TIFFPhotometricInterpretation, "Photometric Interpretation"},
                  {keys::TIFFTransferFunction, "Transfer Function"}, {keys::TIFFWhitePoint, "White Point"},
                  {keys::TIFFPrimaryChromaticities, "Primary Chromaticities"}, {keys::TIFFTileWidth, "Tile Width"},
                  {keys::TIFFTileLength, "Tile Length"}});
}

// Runs from capture times through camera and lens, exposure, scene and sensor data to the format
// versions. Subject Area and Components Configuration have names here, but the constructor's mute
// set keeps them out of the table. Where an entry uses a literal instead of a constant, the text
// must equal the dictionary's tag letter for letter, or the tag falls through to the second pass.
ZOVMetadataDataSource::TagTable ZOVMetadataDataSource::orderedExifRowNames() {
    return table({{keys::ExifDateTimeOriginal, "Date & Time Original"},
                  {"SubsecTimeOriginal", "Subsec Time Original"},
                  {keys::ExifDateTimeDigitized, "Date & Time Digitized"},
                  {keys::ExifSubsecTimeDigitized, "Subsec Time Digitized"},
                  {keys::ExifSubsecTime, "Subsec Time"},
                  {keys::ExifFileSource, "File Source"},
                  {keys::ExifImageUniqueID, "Image Unique ID"},
                  {keys::ExifUserComment, "User Comment"},
                  {keys::ExifMakerNote, "Maker Note"},
                  {keys::ExifCameraOwnerName, "Camera Owner Name"},
                  {keys::ExifBodySerialNumber, "Body Serial Number"},
                  {keys::ExifLensMake, "Lens Make"},
                  {keys::ExifLensModel, "Lens Model"},
                  {keys::ExifLensSpecification, "Lens Specification"},
                  {keys::ExifLensSerialNumber, "Lens Serial Number"},
                  {keys::ExifISOSpeed, "ISO Speed"},
                  {keys::ExifISOSpeedRatings, "ISO Speed Ratings"},
                  {keys::ExifExposureTime, "Exposure Time"},
                  {keys::ExifFNumber, "F Number"},
                  {keys::ExifLightSource, "Light Source"},
                  {keys::ExifFlash, "Flash"},
                  {keys::ExifFlashEnergy, "Flash Energy"},
                  {keys::ExifFocalLength, "Focal Length"},
                  {keys::ExifFocalLenIn35mmFilm, "Focal Length (35mm equivalent)"},
                  {keys::ExifShutterSpeedValue, "Shutter Speed Value (APEX)"},
                  {keys::ExifApertureValue, "Aperture Value (APEX)"},
                  {keys::ExifBrightnessValue, "Brightness (APEX)"},
                  {keys::ExifExposureProgram, "Exposure Program"},
                  {keys::ExifMeteringMode, "Metering Mode"},
                  {keys::ExifExposureBiasValue, "Exposure Bias"},
                  {keys::ExifMaxApertureValue, "Maximum Aperture"},
                  {keys::ExifExposureIndex, "Exposure Index"},
                  {keys::ExifSensingMethod, "Sensing Method"},
                  {keys::ExifExposureMode, "Exposure Mode"},
                  {keys::ExifWhiteBalance, "White Balance"},
                  {keys::ExifDigitalZoomRatio, "Digital Zoom Ratio"},
                  {keys::ExifGainControl, "Gain Control"},
                  {keys::ExifContrast, "Contrast"},
                  {keys::ExifSaturation, "Saturation"},
                  {keys::ExifSharpness, "Sharpness"},
                  {keys::ExifDeviceSettingDescription, "Device Setting Description"},
                  {keys::ExifSceneType, "Scene Type"},
                  {keys::ExifSceneCaptureType, "Scene Capture Type"},
                  {keys::ExifSubjectDistance, "Subject Distance"},
                  {keys::ExifSubjectDistRange, "Subject Distance Range"},
                  {keys::ExifSubjectArea, "Subject Area"},
                  {keys::ExifSubjectLocation, "Subject Location"},
                  {keys::ExifSpectralSensitivity, "Spectral Sensitivity"},
                  {keys::ExifOECF, "OECF"},
                  {keys::ExifSensitivityType, "Sensitivity Type"},
                  {keys::ExifStandardOutputSensitivity, "Standard Output Sensitivity"},
                  {keys::ExifRecommendedExposureIndex, "Recommended Exposure Index"},
                  {keys::ExifComponentsConfiguration, "Components Configuration"},
                  {keys::ExifCompressedBitsPerPixel, "Compressed Bits per Pixel"},
                  {keys::ExifSpatialFrequencyResponse, "Frequency Response"},
                  {keys::ExifFocalPlaneXResolution, "Focal Plane X Resolution"},
                  {keys::ExifFocalPlaneYResolution, "Focal Plane Y Resolution"},
                  {keys::ExifFocalPlaneResolutionUnit, "Focal Plane Resolution Unit"},
                  {keys::ExifCFAPattern, "CFA Pattern"},
                  {keys::ExifCustomRendered, "Custom Rendered"},
                  {keys::ExifISOSpeedLatitudeyyy, "ISO Speed Latitude yyy"},
                  {keys::ExifISOSpeedLatitudezzz, "ISO Speed Latitude zzz"},
                  {keys::ExifColorSpace, "Color Space"},
                  {keys::ExifGamma, "Gamma"},
                  {keys::ExifPixelXDimension, "Pixel X Dimension"},
                  {keys::ExifPixelYDimension, "Pixel Y Dimension"},
                  {keys::ExifRelatedSoundFile, "Related Sound File"},
                  {keys::ExifVersion, "Exif Version"},
                  {keys::ExifFlashPixVersion, "FlashPix Version"}});
}

// Each reference tag directly follows the value it qualifies, so that a reader sees a coordinate
// and its hemisphere in adjacent rows. They stay separate rows: no formatter combines them, and
// Version is the only tag of this section with a formatter.
ZOVMetadataDataSource::TagTable ZOVMetadataDataSource::orderedGPSRowNames() {
    return table({{keys::GPSVersion, "Version"}, {keys::GPSLatitude, "Latitude"}, {keys::GPSLatitudeRef, "Latitude Reference"},
                  {keys::GPSLongitude, "Longitude"}, {keys::GPSLongitudeRef, "Longitude Reference"},
                  {keys::GPSAltitude, "Altitude"}, {keys::GPSAltitudeRef, "Altitude Reference"},
                  {keys::GPSSatellites, "Satellites"}, {keys::GPSStatus, "Status"}, {keys::GPSMeasureMode, "Measure Mode"},
                  {keys::GPSDOP, "DOP"}, {keys::GPSSpeed, "Speed"}, {keys::GPSSpeedRef, "Speed Reference"},
                  {keys::GPSTrack, "Track"}, {keys::GPSTrackRef, "Track Reference"},
                  {keys::GPSImgDirection, "Image Direction"}, {keys::GPSImgDirectionRef, "Image Direction Reference"},
                  {keys::GPSMapDatum, "Map Datum"}, {keys::GPSDestLatitude, "Destination Latitude"},
                  {keys::GPSDestLatitudeRef, "Destination Latitude Reference"},
                  {keys::GPSDestLongitude, "Destination Longitude"},
                  {keys::GPSDestLongitudeRef, "Destination Longitude Reference"},
                  {keys::GPSDestBearing, "Destination Bearing"}, {keys::GPSDestBearingRef, "Destination Bearing Reference"},
                  {keys::GPSDestDistance, "Destination Distance"},
                  {keys::GPSDestDistanceRef, "Destination Distance Reference"},
                  {keys::GPSProcessingMethod, "Processing Method"}, {keys::GPSAreaInformation, "Area Information"},
                  {keys::GPSDateStamp, "Date Stamp"}, {keys::GPSTimeStamp, "Time Stamp"},
                  {keys::GPSDifferental, "Differental"}, {keys::GPSHPositioningError, "Horizontal Positioning Error"}});
}

// The two muted tags of this section, Regions and AFInfo, are absent from this list. Without the
// mute set they would still appear, added by the second pass as long flattened structures. Only
// Lens Info has a formatter.
ZOVMetadataDataSource::TagTable ZOVMetadataDataSource::orderedExifAuxRowNames() {
    return table({{keys::ExifAuxOwnerName, "Owner Name"}, {keys::ExifAuxFirmware, "Firmware"},
                  {keys::ExifAuxSerialNumber, "Serial Number"}, {keys::ExifAuxImageNumber, "Image Number"},
                  {keys::ExifAuxFlashCompensation, "Flash Compensation"}, {"ImageStabilization", "Image Stabilization"},
                  {"FocusMode", "Focus Mode"}, {keys::ExifAuxLensModel, "Lens Model"}, {keys::ExifAuxLensInfo, "Lens Info"},
                  {keys::ExifAuxLensID, "Lens ID"}, {keys::ExifAuxLensSerialNumber, "Lens Serial Number"}});
}

// Only the creation and digital creation dates and times are formatted for the locale. The
// release, expiration and reference ones are shown as stored. A tag that holds a list, as Keywords
// can, takes a single row with the list's text form on one line.
ZOVMetadataDataSource::TagTable ZOVMetadataDataSource::orderedIPTCRowNames() {
    return table({{keys::IPTCObjectTypeReference, "Object Type Reference"},
                  {keys::IPTCObjectAttributeReference, "Attribute Reference]"},
                  {keys::IPTCObjectName, "Object Name"},
                  {keys::IPTCEditStatus, "Edit Status]"},
                  {keys::IPTCEditorialUpdate, "Editorial Update"},
                  {keys::IPTCUrgency, "Urgency]"},
                  {keys::IPTCSubjectReference, "Subject Reference"},
                  {keys::IPTCCategory, "Category"},
                  {keys::IPTCSupplementalCategory, "Supplemental Category]"},
                  {keys::IPTCFixtureIdentifier, "Fixture Identifier"},
                  {keys::IPTCKeywords, "Keywords"},
                  {keys::IPTCContentLocationCode, "Content LocationCode"},
                  {keys::IPTCContentLocationName, "Content LocationName"},
                  {keys::IPTCReleaseDate, "Release Date"},
                  {keys::IPTCReleaseTime, "Release Time"},
                  {keys::IPTCExpirationDate, "Expiration Date"},
                  {keys::IPTCExpirationTime, "Expiration Time"},
                  {keys::IPTCSpecialInstructions, "Special Instructions"},
                  {keys::IPTCActionAdvised, "Action Advised"},
                  {keys::IPTCReferenceService, "Reference Service"},
                  {keys::IPTCReferenceDate, "Reference Date"},
                  {keys::IPTCReferenceNumber, "Reference Number"},
                  {keys::IPTCDateCreated, "Date Created"},
                  {keys::IPTCTimeCreated, "Time Created"},
                  {keys::IPTCDigitalCreationDate, "Digital Creation Date"},
                  {keys::IPTCDigitalCreationTime, "Digital Creation Time"},
                  {keys::IPTCOriginatingProgram, "Originating Program"},
                  {keys::IPTCProgramVersion, "Program Version"},
                  {keys::IPTCObjectCycle, "Object Cycle"},
                  {keys::IPTCByline, "Byline"},
                  {keys::IPTCBylineTitle, "Byline Title"},
                  {keys::IPTCCity, "City"},
                  {keys::IPTCSubLocation, "Sublocation"},
                  {keys::IPTCProvinceState, "Province/State"},
                  {keys::IPTCCountryPrimaryLocationCode, "Country Primary Location Code"},
                  {keys::IPTCCountryPrimaryLocationName, "Country Primary Location Name"},
                  {keys::IPTCOriginalTransmissionReference, "Original Transmission Reference"},
                  {keys::IPTCHeadline, "Headline"},
                  {keys::IPTCCredit, "Credit"},
                  {keys::IPTCSource, "Source"},
                  {keys::IPTCCopyrightNotice, "Copyright Notice"},
                  {keys::IPTCContact, "Contact"},
                  {keys::IPTCCaptionAbstract, "Caption Abstract"},
                  {keys::IPTCWriterEditor, "Writer Editor"},
                  {keys::IPTCImageType, "Image Type"},
                  {keys::IPTCImageOrientation, "Image Orientation"},
                  {keys::IPTCLanguageIdentifier, "Language Identifier"},
                  {keys::IPTCStarRating, "Star Rating"},
                  {keys::IPTCCreatorContactInfo, "Creator Contact Info"},
                  {keys::IPTCRightsUsageTerms, "Rights/Usage Terms"},
                  {keys::IPTCScene, "Scene"}});
}

// Version and Density Unit go through formatters; the two densities are plain numbers whose
// meaning depends on that unit.
ZOVMetadataDataSource::TagTable ZOVMetadataDataSource::orderedJFIFRowNames() {
    return table({{keys::JFIFXDensity, "X Density"}, {keys::JFIFYDensity, "Y Density"}, {keys::JFIFDensityUnit, "Density Unit"},
                  {keys::JFIFIsProgressive, "Progressive"}, {keys::JFIFVersion, "Version"}});
}

// The registry has no entry for this section, so its rows take the branch of sectionWithKey that
// uses displayText directly.
ZOVMetadataDataSource::TagTable ZOVMetadataDataSource::orderedGIFRowNames() {
    return table({{keys::GIFLoopCount, "Loop Count"}, {keys::GIFDelayTime, "Delay Time"},
                  {keys::GIFImageColorMap, "Image Color Map"}, {keys::GIFHasGlobalColorMap, "Has Global Color Map"},
                  {keys::GIFUnclampedDelayTime, "Unclamped Delay Time"}});
}

// Chromaticities is the one tag here with a formatter, which puts its list on one line with four
// decimals; the rest, dates included, appear as stored.
ZOVMetadataDataSource::TagTable ZOVMetadataDataSource::orderedPNGRowNames() {
    return table({{keys::PNGAuthor, "Author"}, {keys::PNGCopyright, "Copyright"}, {keys::PNGCreationTime, "Creation Time"},
                  {keys::PNGDescription, "Description"}, {keys::PNGModificationTime, "Modification Time"},
                  {keys::PNGSoftware, "Software"}, {keys::PNGTitle, "Title"}, {keys::PNGGamma, "Gamma"},
                  {keys::PNGInterlaceType, "Interlace Type"}, {keys::PNGXPixelsPerMeter, "X Pixels Per Meter"},
                  {keys::PNGYPixelsPerMeter, "Y Pixels Per Meter"}, {keys::PNGsRGBIntent, "sRGB Intent"},
                  {keys::PNGChromaticities, "Chromaticities"}});
}
