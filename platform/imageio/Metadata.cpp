/*
 * Translates image metadata between exiv2's Exif, IPTC and XMP containers and nested property
 * dictionaries, in both directions. Static tables pair dictionary keys with exiv2 keys, and the
 * read and write loops both walk them, so one row serves both ways. Reading first cuts JPEG and
 * PNG bytes down to the parts that hold metadata, lets exiv2 parse them, then fills a dictionary
 * section by section. Writing turns dictionary values into text that exiv2 parses according to a
 * tag's type. The exported functions that use exiv2 run setUpExiv2 before anything else and turn
 * its exceptions into an error, an empty result or an unspecified colour space.
 */
#include "platform/imageio/Metadata.h"

#include "platform/base/Format.h"
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TiffLayout.h"

#include <exiv2/exiv2.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include <sys/mman.h>
#include <numeric>

namespace imageio::metadata {
namespace {

// How a tag's stored value becomes a dictionary value.
enum class Conversion {
    Auto,           // by the stored type: text, a number, or an array when there are several
    Array,          // always an array of numbers
    Version,        // "0231" digits (undefined bytes) -> [2, 3, 1]
    ByteVersion,    // bytes 2 2 0 0 -> [2, 2, 0, 0]
    Comment,        // a comment with its character-code prefix -> text
    UndefinedInt,   // one undefined byte -> integer
    UndefinedList,  // undefined bytes -> array of integers
    Degrees,        // three rationals (degrees, minutes, seconds) -> degrees
    GPSTime,        // three rationals -> "HH:mm:ss.SS"
};

// One row of the Exif table: the dictionary section and key on one side, exiv2's key on the other.
// The conversion applies both ways, by convertExif on reading and by exiv2Text and setExif on
// writing, so a change to one side needs its counterpart on the other.
struct ExifTag {
    const char* dictionary;
    const char* key;
    const char* exiv2Key;
    Conversion conversion = Conversion::Auto;
    bool writable = true;  // false for tags that describe a file's own pixel layout
};

// The one table between dictionary keys and Exif tags.
const std::vector<ExifTag>& exifTags() {
    using namespace keys;
    using C = Conversion;
    // Built once, on the first call. The exiv2 names must be ones exiv2 knows: its ExifKey
    // constructor throws on an unknown name, and since readExif builds a key for each row, one
    // misspelt row would make reading fail for files that don't even hold the tag.
    static const std::vector<ExifTag> table = {
        {TIFFDictionary, TIFFDocumentName, "Exif.Image.DocumentName"},
        {TIFFDictionary, TIFFImageDescription, "Exif.Image.ImageDescription"},
        {TIFFDictionary, TIFFDateTime, "Exif.Image.DateTime"},
        {TIFFDictionary, TIFFArtist, "Exif.Image.Artist"},
        {TIFFDictionary, TIFFCopyright, "Exif.Image.Copyright"},
        {TIFFDictionary, TIFFMake, "Exif.Image.Make"},
        {TIFFDictionary, TIFFModel, "Exif.Image.Model"},
        {TIFFDictionary, TIFFHostComputer, "Exif.Image.HostComputer"},
        {TIFFDictionary, TIFFSoftware, "Exif.Image.Software"},
        {TIFFDictionary, TIFFOrientation, "Exif.Image.Orientation"},
        {TIFFDictionary, TIFFXResolution, "Exif.Image.XResolution"},
        {TIFFDictionary, TIFFYResolution, "Exif.Image.YResolution"},
        {TIFFDictionary, TIFFResolutionUnit, "Exif.Image.ResolutionUnit"},
        {TIFFDictionary, TIFFCompression, "Exif.Image.Compression", C::Auto, false},
        {TIFFDictionary, TIFFPhotometricInterpretation, "Exif.Image.PhotometricInterpretation", C::Auto,
         false},
        {TIFFDictionary, TIFFTransferFunction, "Exif.Image.TransferFunction", C::Array},
        {TIFFDictionary, TIFFWhitePoint, "Exif.Image.WhitePoint", C::Array},
        {TIFFDictionary, TIFFPrimaryChromaticities, "Exif.Image.PrimaryChromaticities", C::Array},
        {TIFFDictionary, TIFFTileWidth, "Exif.Image.TileWidth", C::Auto, false},
        {TIFFDictionary, TIFFTileLength, "Exif.Image.TileLength", C::Auto, false},

        {ExifDictionary, ExifDateTimeOriginal, "Exif.Photo.DateTimeOriginal"},
        {ExifDictionary, ExifDateTimeDigitized, "Exif.Photo.DateTimeDigitized"},
        {ExifDictionary, ExifOffsetTime, "Exif.Photo.OffsetTime"},
        {ExifDictionary, ExifOffsetTimeOriginal, "Exif.Photo.OffsetTimeOriginal"},
        {ExifDictionary, ExifOffsetTimeDigitized, "Exif.Photo.OffsetTimeDigitized"},
        {ExifDictionary, ExifSubsecTime, "Exif.Photo.SubSecTime"},
        {ExifDictionary, ExifSubsecTimeOriginal, "Exif.Photo.SubSecTimeOriginal"},
        {ExifDictionary, ExifSubsecTimeDigitized, "Exif.Photo.SubSecTimeDigitized"},
        {ExifDictionary, ExifFileSource, "Exif.Photo.FileSource", C::UndefinedInt},
        {ExifDictionary, ExifImageUniqueID, "Exif.Photo.ImageUniqueID"},
        {ExifDictionary, ExifUserComment, "Exif.Photo.UserComment", C::Comment},
        {ExifDictionary, ExifCameraOwnerName, "Exif.Photo.CameraOwnerName"},
        {ExifDictionary, ExifBodySerialNumber, "Exif.Photo.BodySerialNumber"},
        {ExifDictionary, ExifLensMake, "Exif.Photo.LensMake"},
        {ExifDictionary, ExifLensModel, "Exif.Photo.LensModel"},
        {ExifDictionary, ExifLensSpecification, "Exif.Photo.LensSpecification", C::Array},
        {ExifDictionary, ExifLensSerialNumber, "Exif.Photo.LensSerialNumber"},
        {ExifDictionary, ExifISOSpeed, "Exif.Photo.ISOSpeed"},
        {ExifDictionary, ExifISOSpeedRatings, "Exif.Photo.ISOSpeedRatings", C::Array},
        {ExifDictionary, ExifExposureTime, "Exif.Photo.ExposureTime"},
        {ExifDictionary, ExifFNumber, "Exif.Photo.FNumber"},
        {ExifDictionary, ExifLightSource, "Exif.Photo.LightSource"},
        {ExifDictionary, ExifFlash, "Exif.Photo.Flash"},
        {ExifDictionary, ExifFlashEnergy, "Exif.Photo.FlashEnergy"},
        {ExifDictionary, ExifFocalLength, "Exif.Photo.FocalLength"},
        {ExifDictionary, ExifFocalLenIn35mmFilm, "Exif.Photo.FocalLengthIn35mmFilm"},
        {ExifDictionary, ExifShutterSpeedValue, "Exif.Photo.ShutterSpeedValue"},
        {ExifDictionary, ExifApertureValue, "Exif.Photo.ApertureValue"},
        {ExifDictionary, ExifBrightnessValue, "Exif.Photo.BrightnessValue"},
        {ExifDictionary, ExifExposureProgram, "Exif.Photo.ExposureProgram"},
        {ExifDictionary, ExifMeteringMode, "Exif.Photo.MeteringMode"},
        {ExifDictionary, ExifExposureBiasValue, "Exif.Photo.ExposureBiasValue"},
        {ExifDictionary, ExifMaxApertureValue, "Exif.Photo.MaxApertureValue"},
        {ExifDictionary, ExifExposureIndex, "Exif.Photo.ExposureIndex"},
        {ExifDictionary, ExifSensingMethod, "Exif.Photo.SensingMethod"},
        {ExifDictionary, ExifExposureMode, "Exif.Photo.ExposureMode"},
        {ExifDictionary, ExifWhiteBalance, "Exif.Photo.WhiteBalance"},
        {ExifDictionary, ExifDigitalZoomRatio, "Exif.Photo.DigitalZoomRatio"},
        {ExifDictionary, ExifGainControl, "Exif.Photo.GainControl"},
        {ExifDictionary, ExifContrast, "Exif.Photo.Contrast"},
        {ExifDictionary, ExifSaturation, "Exif.Photo.Saturation"},
        {ExifDictionary, ExifSharpness, "Exif.Photo.Sharpness"},
        {ExifDictionary, ExifSceneType, "Exif.Photo.SceneType", C::UndefinedInt},
        {ExifDictionary, ExifSceneCaptureType, "Exif.Photo.SceneCaptureType"},
        {ExifDictionary, ExifSubjectDistance, "Exif.Photo.SubjectDistance"},
        {ExifDictionary, ExifSubjectDistRange, "Exif.Photo.SubjectDistanceRange"},
        {ExifDictionary, ExifSubjectArea, "Exif.Photo.SubjectArea", C::Array},
        {ExifDictionary, ExifSubjectLocation, "Exif.Photo.SubjectLocation", C::Array},
        {ExifDictionary, ExifSpectralSensitivity, "Exif.Photo.SpectralSensitivity"},
        {ExifDictionary, ExifSensitivityType, "Exif.Photo.SensitivityType"},
        {ExifDictionary, ExifStandardOutputSensitivity, "Exif.Photo.StandardOutputSensitivity"},
        {ExifDictionary, ExifRecommendedExposureIndex, "Exif.Photo.RecommendedExposureIndex"},
        {ExifDictionary, ExifComponentsConfiguration, "Exif.Photo.ComponentsConfiguration", C::UndefinedList},
        {ExifDictionary, ExifCompressedBitsPerPixel, "Exif.Photo.CompressedBitsPerPixel"},
        {ExifDictionary, ExifFocalPlaneXResolution, "Exif.Photo.FocalPlaneXResolution"},
        {ExifDictionary, ExifFocalPlaneYResolution, "Exif.Photo.FocalPlaneYResolution"},
        {ExifDictionary, ExifFocalPlaneResolutionUnit, "Exif.Photo.FocalPlaneResolutionUnit"},
        {ExifDictionary, ExifCustomRendered, "Exif.Photo.CustomRendered"},
        {ExifDictionary, ExifISOSpeedLatitudeyyy, "Exif.Photo.ISOSpeedLatitudeyyy"},
        {ExifDictionary, ExifISOSpeedLatitudezzz, "Exif.Photo.ISOSpeedLatitudezzz"},
        {ExifDictionary, ExifColorSpace, "Exif.Photo.ColorSpace"},
        {ExifDictionary, ExifGamma, "Exif.Photo.Gamma"},
        {ExifDictionary, ExifPixelXDimension, "Exif.Photo.PixelXDimension"},
        {ExifDictionary, ExifPixelYDimension, "Exif.Photo.PixelYDimension"},
        {ExifDictionary, ExifRelatedSoundFile, "Exif.Photo.RelatedSoundFile"},
        {ExifDictionary, ExifVersion, "Exif.Photo.ExifVersion", C::Version},
        {ExifDictionary, ExifFlashPixVersion, "Exif.Photo.FlashpixVersion", C::Version},

        {GPSDictionary, GPSVersion, "Exif.GPSInfo.GPSVersionID", C::ByteVersion},
        {GPSDictionary, GPSLatitudeRef, "Exif.GPSInfo.GPSLatitudeRef"},
        {GPSDictionary, GPSLatitude, "Exif.GPSInfo.GPSLatitude", C::Degrees},
        {GPSDictionary, GPSLongitudeRef, "Exif.GPSInfo.GPSLongitudeRef"},
        {GPSDictionary, GPSLongitude, "Exif.GPSInfo.GPSLongitude", C::Degrees},
        {GPSDictionary, GPSAltitudeRef, "Exif.GPSInfo.GPSAltitudeRef"},
        {GPSDictionary, GPSAltitude, "Exif.GPSInfo.GPSAltitude"},
        {GPSDictionary, GPSTimeStamp, "Exif.GPSInfo.GPSTimeStamp", C::GPSTime},
        {GPSDictionary, GPSSatellites, "Exif.GPSInfo.GPSSatellites"},
        {GPSDictionary, GPSStatus, "Exif.GPSInfo.GPSStatus"},
        {GPSDictionary, GPSMeasureMode, "Exif.GPSInfo.GPSMeasureMode"},
        {GPSDictionary, GPSDOP, "Exif.GPSInfo.GPSDOP"},
        {GPSDictionary, GPSSpeedRef, "Exif.GPSInfo.GPSSpeedRef"},
        {GPSDictionary, GPSSpeed, "Exif.GPSInfo.GPSSpeed"},
        {GPSDictionary, GPSTrackRef, "Exif.GPSInfo.GPSTrackRef"},
        {GPSDictionary, GPSTrack, "Exif.GPSInfo.GPSTrack"},
        {GPSDictionary, GPSImgDirectionRef, "Exif.GPSInfo.GPSImgDirectionRef"},
        {GPSDictionary, GPSImgDirection, "Exif.GPSInfo.GPSImgDirection"},
        {GPSDictionary, GPSMapDatum, "Exif.GPSInfo.GPSMapDatum"},
        {GPSDictionary, GPSDestLatitudeRef, "Exif.GPSInfo.GPSDestLatitudeRef"},
        {GPSDictionary, GPSDestLatitude, "Exif.GPSInfo.GPSDestLatitude", C::Degrees},
        {GPSDictionary, GPSDestLongitudeRef, "Exif.GPSInfo.GPSDestLongitudeRef"},
        {GPSDictionary, GPSDestLongitude, "Exif.GPSInfo.GPSDestLongitude", C::Degrees},
        {GPSDictionary, GPSDestBearingRef, "Exif.GPSInfo.GPSDestBearingRef"},
        {GPSDictionary, GPSDestBearing, "Exif.GPSInfo.GPSDestBearing"},
        {GPSDictionary, GPSDestDistanceRef, "Exif.GPSInfo.GPSDestDistanceRef"},
        {GPSDictionary, GPSDestDistance, "Exif.GPSInfo.GPSDestDistance"},
        {GPSDictionary, GPSProcessingMethod, "Exif.GPSInfo.GPSProcessingMethod", C::Comment},
        {GPSDictionary, GPSAreaInformation, "Exif.GPSInfo.GPSAreaInformation", C::Comment},
        {GPSDictionary, GPSDateStamp, "Exif.GPSInfo.GPSDateStamp"},
        {GPSDictionary, GPSDifferental, "Exif.GPSInfo.GPSDifferential"},
        {GPSDictionary, GPSHPositioningError, "Exif.GPSInfo.GPSHPositioningError"},

        {DNGDictionary, DNGVersion, "Exif.Image.DNGVersion", C::Array, false},
        {DNGDictionary, DNGBackwardVersion, "Exif.Image.DNGBackwardVersion", C::Array, false},
        {DNGDictionary, DNGUniqueCameraModel, "Exif.Image.UniqueCameraModel", C::Auto, false},
        {DNGDictionary, DNGLocalizedCameraModel, "Exif.Image.LocalizedCameraModel", C::Auto, false},
        {DNGDictionary, DNGCameraSerialNumber, "Exif.Image.CameraSerialNumber", C::Auto, false},
    };
    return table;
}

// A row for IPTC and XMP tags, which need no conversion kind because their values travel as text.
struct NamedKey {
    const char* key;
    const char* exiv2Key;
    // True where a record may hold the dataset several times. Just readIptc looks at it, to choose
    // between an array and a single value; the write side goes by whether the dictionary's value
    // is an array.
    bool repeatable = false;
};

const std::vector<NamedKey>& iptcTags() {
    using namespace keys;
    // readIptc compares these names as plain strings, so a misspelt one would silently match
    // nothing on reading, while on writing the IptcKey constructor throws for it.
    static const std::vector<NamedKey> table = {
        {IPTCObjectTypeReference, "Iptc.Application2.ObjectType"},
        {IPTCObjectAttributeReference, "Iptc.Application2.ObjectAttribute", true},
        {IPTCObjectName, "Iptc.Application2.ObjectName"},
        {IPTCEditStatus, "Iptc.Application2.EditStatus"},
        {IPTCEditorialUpdate, "Iptc.Application2.EditorialUpdate"},
        {IPTCUrgency, "Iptc.Application2.Urgency"},
        {IPTCSubjectReference, "Iptc.Application2.Subject", true},
        {IPTCCategory, "Iptc.Application2.Category"},
        {IPTCSupplementalCategory, "Iptc.Application2.SuppCategory", true},
        {IPTCFixtureIdentifier, "Iptc.Application2.FixtureId"},
        {IPTCKeywords, "Iptc.Application2.Keywords", true},
        {IPTCContentLocationCode, "Iptc.Application2.LocationCode", true},
        {IPTCContentLocationName, "Iptc.Application2.LocationName", true},
        {IPTCReleaseDate, "Iptc.Application2.ReleaseDate"},
        {IPTCReleaseTime, "Iptc.Application2.ReleaseTime"},
        {IPTCExpirationDate, "Iptc.Application2.ExpirationDate"},
        {IPTCExpirationTime, "Iptc.Application2.ExpirationTime"},
        {IPTCSpecialInstructions, "Iptc.Application2.SpecialInstructions"},
        {IPTCActionAdvised, "Iptc.Application2.ActionAdvised"},
        {IPTCReferenceService, "Iptc.Application2.ReferenceService", true},
        {IPTCReferenceDate, "Iptc.Application2.ReferenceDate", true},
        {IPTCReferenceNumber, "Iptc.Application2.ReferenceNumber", true},
        {IPTCDateCreated, "Iptc.Application2.DateCreated"},
        {IPTCTimeCreated, "Iptc.Application2.TimeCreated"},
        {IPTCDigitalCreationDate, "Iptc.Application2.DigitizationDate"},
        {IPTCDigitalCreationTime, "Iptc.Application2.DigitizationTime"},
        {IPTCOriginatingProgram, "Iptc.Application2.Program"},
        {IPTCProgramVersion, "Iptc.Application2.ProgramVersion"},
        {IPTCObjectCycle, "Iptc.Application2.ObjectCycle"},
        {IPTCByline, "Iptc.Application2.Byline", true},
        {IPTCBylineTitle, "Iptc.Application2.BylineTitle", true},
        {IPTCCity, "Iptc.Application2.City"},
        {IPTCSubLocation, "Iptc.Application2.SubLocation"},
        {IPTCProvinceState, "Iptc.Application2.ProvinceState"},
        {IPTCCountryPrimaryLocationCode, "Iptc.Application2.CountryCode"},
        {IPTCCountryPrimaryLocationName, "Iptc.Application2.CountryName"},
        {IPTCOriginalTransmissionReference, "Iptc.Application2.TransmissionReference"},
        {IPTCHeadline, "Iptc.Application2.Headline"},
        {IPTCCredit, "Iptc.Application2.Credit"},
        {IPTCSource, "Iptc.Application2.Source"},
        {IPTCCopyrightNotice, "Iptc.Application2.Copyright"},
        {IPTCContact, "Iptc.Application2.Contact", true},
        {IPTCCaptionAbstract, "Iptc.Application2.Caption"},
        {IPTCWriterEditor, "Iptc.Application2.Writer", true},
        {IPTCImageType, "Iptc.Application2.ImageType"},
        {IPTCImageOrientation, "Iptc.Application2.ImageOrientation"},
        {IPTCLanguageIdentifier, "Iptc.Application2.Language"},
    };
    return table;
}

const std::vector<NamedKey>& exifAuxTags() {
    using namespace keys;
    // The names share the "aux" prefix, which exiv2's XMP toolkit must have registered: XmpKey
    // throws on an unknown prefix. That is one reason setUpExiv2 has to run before these rows are
    // used.
    static const std::vector<NamedKey> table = {
        {ExifAuxOwnerName, "Xmp.aux.OwnerName"},
        {ExifAuxFirmware, "Xmp.aux.Firmware"},
        {ExifAuxSerialNumber, "Xmp.aux.SerialNumber"},
        {ExifAuxImageNumber, "Xmp.aux.ImageNumber"},
        {ExifAuxFlashCompensation, "Xmp.aux.FlashCompensation"},
        {ExifAuxImageStabilization, "Xmp.aux.ImageStabilization"},
        {ExifAuxFocusMode, "Xmp.aux.FocusMode"},
        {ExifAuxLensModel, "Xmp.aux.Lens"},
        {ExifAuxLensInfo, "Xmp.aux.LensInfo"},
        {ExifAuxLensID, "Xmp.aux.LensID"},
        {ExifAuxLensSerialNumber, "Xmp.aux.LensSerialNumber"},
    };
    return table;
}

// exiv2 is quiet (errors come back to our callers) and its XMP toolkit is set up once, with a lock.
std::mutex xmpMutex;
// The callback exiv2 calls around its XMP toolkit's shared state, with true to enter and false to
// leave. The calls come in pairs, so nothing in this namespace should hold xmpMutex while calling
// into exiv2; the mutex is not recursive and would deadlock.
void xmpLock(void*, bool lock) {
    if (lock)
        xmpMutex.lock();
    else
        xmpMutex.unlock();
}
// Must run before other exiv2 work, on whichever thread gets here first. XmpParser::initialize is
// not itself thread-safe, so call_once makes later callers wait until the first has finished. The
// log level is process-wide and affects other users of exiv2 too.
void setUpExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize(xmpLock, nullptr);
    });
}

// Covers float and double besides the two rationals, so it really separates values that become
// reals from those that become integers.
bool isRationalType(Exiv2::TypeId type) {
    return type == Exiv2::unsignedRational || type == Exiv2::signedRational || type == Exiv2::tiffFloat ||
           type == Exiv2::tiffDouble;
}

// Reads one component as a double. Rationals are divided here instead of through toFloat, because
// a float's seven or so digits would blur a GPS position, and because a zero denominator needs an
// answer: 0/0 and 1/0 both give 0. The index must be below the value's count.
double realAt(const Exiv2::Value& value, long index) {
    if (value.typeId() == Exiv2::unsignedRational || value.typeId() == Exiv2::signedRational) {
        Exiv2::Rational r = value.toRational(index);
        if (r.second == 0) return 0;
        return double(r.first) / double(r.second);
    }
    return value.toFloat(index);
}

// A rational such as 28/10 becomes the real 2.8, while a short such as 400 becomes the integer
// 400, so the dictionary's number type follows the stored type and not the size of the number.
base::Value numberAt(const Exiv2::Value& value, long index) {
    if (isRationalType(value.typeId())) return realAt(value, index);
    return std::int64_t(value.toLong(index));
}

// Exif text is NUL-terminated and some writers pad it with spaces to a fixed width. Trailing NULs
// and spaces go, in any mix; those at the front or in the middle stay.
std::string trimmedText(std::string text) {
    while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
    return text;
}

// The value's raw bytes, as stored, without exiv2's text form. The byte order passed to copy makes
// no difference to single-byte types, which is what the conversions calling this expect. A value
// of no size gives an empty vector and copy is not called.
std::vector<std::uint8_t> undefinedBytes(const Exiv2::Value& value) {
    std::vector<std::uint8_t> bytes(std::size_t(std::max<long>(0, value.size())));
    if (!bytes.empty()) value.copy(bytes.data(), Exiv2::littleEndian);
    return bytes;
}

// Turns one stored value into a dictionary value. A null result means there is nothing usable, and
// putIn then leaves the key out, so a conversion can give up without an error.
base::Value convertExif(const Exiv2::Value& value, Conversion conversion) {
    const long count = value.count();
    switch (conversion) {
        case Conversion::Version: {
            base::Array digits;
            for (std::uint8_t byte : undefinedBytes(value)) {
                if (byte >= '0' && byte <= '9') {
                    // Zeros are dropped just while no digit has been kept, so later ones survive:
                    // "0100" gives [1, 0, 0]. exiv2Text pads the front back to four digits when
                    // writing.
                    if (digits.empty() && byte == '0') continue;  // "0231" -> 2, 3, 1
                    digits.push_back(std::int64_t(byte - '0'));
                }
            }
            return digits;
        }
        case Conversion::ByteVersion:
        case Conversion::UndefinedList:
        case Conversion::Array: {
            base::Array items;
            // Array reads typed components, so shorts and rationals keep their values, whereas the
            // other two kinds take the raw bytes one by one.
            if (conversion == Conversion::Array) {
                for (long i = 0; i < count; ++i) items.push_back(numberAt(value, i));
            } else {
                for (std::uint8_t byte : undefinedBytes(value)) items.push_back(std::int64_t(byte));
            }
            return items;
        }
        case Conversion::UndefinedInt: {
            auto bytes = undefinedBytes(value);
            // With no byte to read the result is null, so the key stays out of the dictionary
            // instead of showing up as 0.
            if (bytes.empty()) return {};
            return std::int64_t(bytes[0]);
        }
        case Conversion::Comment: {
            auto bytes = undefinedBytes(value);
            // The first eight bytes name the character code and are not part of the text: "ASCII",
            // three NULs and "Hello" make 13 bytes, of which the last five are returned. Reading
            // raw bytes avoids the "charset=" prefix exiv2 may put in the text form. Exactly eight
            // bytes give an empty string, not null.
            if (bytes.size() >= 8) {
                std::string text(bytes.begin() + 8, bytes.end());
                return trimmedText(text);
            }
            return trimmedText(value.toString());
        }
        case Conversion::Degrees: {
            if (count < 1) return {};
            // 48, 51 and 30.24 give 48 + 0.85 + 0.0084 = 48.8584. Minutes and seconds are
            // optional, so a file that stores decimal degrees in one rational also works. The
            // result carries no sign; the hemisphere stays in the separate Ref entry.
            double degrees = realAt(value, 0);
            if (count >= 2) degrees += realAt(value, 1) / 60.0;
            if (count >= 3) degrees += realAt(value, 2) / 3600.0;
            return degrees;
        }
        case Conversion::GPSTime: {
            // Unlike degrees, a time needs its three parts; with fewer the key is left out.
            if (count < 3) return {};
            return gpsTimeFromRationals(realAt(value, 0), realAt(value, 1), realAt(value, 2));
        }
        case Conversion::Auto:
            break;
    }
    // Just Auto gets this far, since the other cases return. Text types must be caught before the
    // count is looked at, because for text the count is a number of characters and would otherwise
    // produce an array of character codes.
    if (value.typeId() == Exiv2::asciiString || value.typeId() == Exiv2::string ||
        value.typeId() == Exiv2::comment || value.typeId() == Exiv2::undefined)
        return trimmedText(value.toString());
    // A lone number is stored bare and several become an array, so for Auto tags the shape depends
    // on the file. Tags whose readers need a fixed shape use Conversion::Array instead.
    if (count == 1) return numberAt(value, 0);
    base::Array items;
    for (long i = 0; i < count; ++i) items.push_back(numberAt(value, i));
    return items;
}

// Stores a value under section and key, creating the section on first use. The null check comes
// first, so a section is not created just to hold nothing. An entry of another type already
// sitting under the section's name is replaced by a dictionary.
void putIn(base::Dictionary& dictionary, const char* section, const char* key, base::Value value) {
    if (value.isNull()) return;
    auto& sub = dictionary[section];
    if (!sub.isDictionary()) sub = base::Value(base::Dictionary{});
    (*sub.dictionaryValue())[key] = std::move(value);
}

// Looks up each table row in the parsed Exif data, then derives the image-wide entries that sit at
// the top level of the dictionary. The same orientation and resolution also stay in the TIFF
// section, there in the form the file stores them.
void readExif(const Exiv2::ExifData& exif, base::Dictionary& result) {
    for (const ExifTag& tag : exifTags()) {
        auto found = exif.findKey(Exiv2::ExifKey(tag.exiv2Key));
        // A tag can be present with no components, and convertExif's numeric paths would then
        // yield an empty array; such a tag counts as absent.
        if (found == exif.end() || found->count() == 0) continue;
        putIn(result, tag.dictionary, tag.key, convertExif(found->value(), tag.conversion));
    }
    // Image-wide entries: orientation and resolution.
    auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
    if (orientation != exif.end() && orientation->count() > 0) {
        long value = orientation->toLong(0);
        // Exif defines orientations 1 to 8. Anything else is kept out of the top-level entry, so
        // users of that entry need not check the range, though the TIFF section still shows the
        // stored number.
        if (value >= 1 && value <= 8) result[keys::Orientation] = std::int64_t(value);
    }
    auto xResolution = exif.findKey(Exiv2::ExifKey("Exif.Image.XResolution"));
    auto yResolution = exif.findKey(Exiv2::ExifKey("Exif.Image.YResolution"));
    auto unit = exif.findKey(Exiv2::ExifKey("Exif.Image.ResolutionUnit"));
    // Unit 3 means pixels per centimetre, so 118 per centimetre becomes 118 * 2.54 = 299.72 per
    // inch. A missing unit, or another number, is taken as inches and leaves the figure as it is.
    double perInch = (unit != exif.end() && unit->count() > 0 && unit->toLong(0) == 3) ? 2.54 : 1.0;
    if (xResolution != exif.end() && xResolution->count() > 0)
        result[keys::DPIWidth] = realAt(xResolution->value(), 0) * perInch;
    if (yResolution != exif.end() && yResolution->count() > 0)
        result[keys::DPIHeight] = realAt(yResolution->value(), 0) * perInch;
}

// Collects the datasets matching a row in file order, since IPTC repeats a dataset to express a
// list. A repeatable tag yields an array even for one value, so readers see one shape; for the
// others the first value wins and later duplicates are ignored.
void readIptc(const Exiv2::IptcData& iptc, base::Dictionary& result) {
    for (const NamedKey& tag : iptcTags()) {
        base::Array values;
        for (const auto& datum : iptc) {
            if (datum.key() == tag.exiv2Key) values.push_back(trimmedText(datum.toString()));
        }
        if (values.empty()) continue;
        putIn(result, keys::IPTCDictionary, tag.key,
              tag.repeatable ? base::Value(std::move(values)) : std::move(values.front()));
    }
}

// Picks out just the auxiliary lens and body properties of the table. Values are stored as the
// text exiv2 gives, so a serial number keeps its leading zeros and a numeric property arrives as a
// string, not a number.
void readXmp(const Exiv2::XmpData& xmp, base::Dictionary& result) {
    for (const NamedKey& tag : exifAuxTags()) {
        auto found = xmp.findKey(Exiv2::XmpKey(tag.exiv2Key));
        if (found == xmp.end()) continue;
        putIn(result, keys::ExifAuxDictionary, tag.key, found->toString());
    }
}

// Wraps an exiv2 exception as the error returned by the read functions, keeping exiv2's own
// message for diagnosis.
base::Error metadataError(const std::exception& exception) {
    return makeError(kErrorCorrupt, std::string("The image's metadata cannot be read: ") + exception.what());
}

// --- writing ---

std::string numberText(const base::Value& value, Exiv2::TypeId type) {
    if (type == Exiv2::unsignedRational) return rationalText(value.toDouble(), false);
    if (type == Exiv2::signedRational) return rationalText(value.toDouble(), true);
    if (value.isReal()) return base::format("%lld", static_cast<long long>(std::llround(value.toDouble())));
    return std::to_string(value.toInt());
}

// The text exiv2 parses for a tag of the given type, or empty when the value does not fit the tag.
std::string exiv2Text(const base::Value& value, Conversion conversion, Exiv2::TypeId type) {
    // The inverse of convertExif. Lists are joined with spaces, the form exiv2 parses, and the
    // separator left at the end is removed by setExif. An empty text tells setExif to skip the
    // tag.
    switch (conversion) {
        case Conversion::Version: {
            std::string digits = "0";
            if (const auto* items = value.arrayValue()) {
                digits.clear();
                // The clamp keeps each item to one digit character. [2, 3, 1] becomes "231", is
                // padded to "0231", and comes out as the character codes "48 50 51 49 ", because
                // an undefined value is read by exiv2 as a list of byte numbers, not as
                // characters.
                for (const auto& item : *items)
                    digits += char('0' + std::clamp<std::int64_t>(item.toInt(), 0, 9));
                while (digits.size() < 4) digits.insert(digits.begin(), '0');
            }
            std::string text;
            for (char c : digits) text += std::to_string(int(c)) + " ";
            return text;
        }
        case Conversion::ByteVersion:
        case Conversion::UndefinedList:
        case Conversion::Array: {
            std::string text;
            if (const auto* items = value.arrayValue()) {
                for (const auto& item : *items) text += numberText(item, type) + " ";
            } else if (value.isNumber()) {
                text = numberText(value, type);
            }
            return text;
        }
        case Conversion::UndefinedInt:
            return std::to_string(value.toInt());
        case Conversion::Comment:
            // The "charset=Ascii " prefix is exiv2's syntax for choosing the eight-byte character
            // code that goes in front of the stored text; it does not end up in the file as such.
            return value.isString() ? "charset=Ascii " + *value.string() : std::string();
        case Conversion::Degrees:
            // Exif coordinates are unsigned, so the sign is dropped here. The hemisphere gets
            // written just when the dictionary also holds the matching Ref key; nothing here
            // derives it from a negative number.
            return value.isNumber() ? degreesText(std::fabs(value.toDouble())) : std::string();
        case Conversion::GPSTime:
            return value.isString() ? gpsTimeText(*value.string()) : std::string();
        case Conversion::Auto:
            break;
    }
    // Text tags also accept numbers, for dictionaries that hold, say, a serial number as an
    // integer. Other kinds of value give an empty text, and so no tag.
    if (type == Exiv2::asciiString || type == Exiv2::string) {
        if (value.isString()) return *value.string();
        if (value.isNumber())
            return value.isReal() ? base::format("%g", value.toDouble()) : std::to_string(value.toInt());
        return {};
    }
    if (const auto* items = value.arrayValue()) {
        std::string text;
        for (const auto& item : *items) text += numberText(item, type) + " ";
        return text;
    }
    if (value.isNumber()) return numberText(value, type);
    // A string for a numeric tag is handed over unchanged, such as "1/250" for a rational; setExif
    // drops the tag if exiv2 cannot parse it.
    if (value.isString()) return *value.string();
    return {};
}

// Null when the section is missing, so a caller must test the pointer before use. It points into
// properties and is valid as long as that dictionary is unchanged.
const base::Dictionary* subDictionary(const base::Dictionary& properties, const char* key) {
    auto found = properties.find(key);
    return found == properties.end() ? nullptr : found->second.dictionaryValue();
}

// Writes one tag by way of exiv2's text parser. A value that doesn't fit leaves the tag out and
// the rest of the metadata is still written. The type starts as exiv2's default for the tag and is
// overridden where the conversion produces byte numbers or a comment prefix, which need the
// matching parser.
void setExif(Exiv2::ExifData& exif, const char* exiv2Key, const base::Value& value, Conversion conversion) {
    Exiv2::ExifKey key(exiv2Key);
    Exiv2::TypeId type = key.defaultTypeId();
    if (conversion == Conversion::Version || conversion == Conversion::UndefinedInt ||
        conversion == Conversion::UndefinedList)
        type = Exiv2::undefined;
    if (conversion == Conversion::ByteVersion) type = Exiv2::unsignedByte;
    if (conversion == Conversion::Comment) type = Exiv2::comment;
    std::string text = exiv2Text(value, conversion, type);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty()) return;
    auto stored = Exiv2::Value::create(type);
    // A non-zero result means the text did not parse for this type, and nothing is added.
    if (stored->read(text) != 0) return;
    // add copies the value, so stored may be freed on return. It appends without looking for an
    // existing entry of the same key, which is why exifFromDictionary erases the orientation
    // before setting it anew.
    exif.add(key, stored.get());
}

// Builds fresh Exif data from the sections of the dictionary. Missing sections and keys are passed
// over, so an empty dictionary gives empty data, which exifBlock relies on to return nothing.
Exiv2::ExifData exifFromDictionary(const base::Dictionary& properties) {
    Exiv2::ExifData exif;
    for (const ExifTag& tag : exifTags()) {
        if (!tag.writable) continue;
        const base::Dictionary* sub = subDictionary(properties, tag.dictionary);
        if (!sub) continue;
        auto found = sub->find(tag.key);
        if (found == sub->end()) continue;
        setExif(exif, tag.exiv2Key, found->second, tag.conversion);
    }
    // The top-level orientation is the image's; it wins over the TIFF entry.
    auto orientation = properties.find(keys::Orientation);
    if (orientation != properties.end() && orientation->second.isNumber()) {
        std::int64_t value = orientation->second.toInt();
        // The TIFF section's entry is removed before the range check. A top-level value outside 1
        // to 8 therefore leaves the result with no orientation at all, instead of letting the
        // overruled one through.
        exif.erase(
            std::remove_if(exif.begin(), exif.end(),
                           [](const Exiv2::Exifdatum& d) { return d.key() == "Exif.Image.Orientation"; }),
            exif.end());
        if (value >= 1 && value <= 8) exif["Exif.Image.Orientation"] = std::uint16_t(value);
    }
    return exif;
}

// The counterpart of readIptc: an array adds one dataset per item, in order, and a single value
// adds one. exiv2's add refuses a second dataset where the standard allows just one, so for such
// tags the first item of an array stays.
Exiv2::IptcData iptcFromDictionary(const base::Dictionary& properties) {
    Exiv2::IptcData iptc;
    const base::Dictionary* sub = subDictionary(properties, keys::IPTCDictionary);
    if (!sub) return iptc;
    for (const NamedKey& tag : iptcTags()) {
        auto found = sub->find(tag.key);
        if (found == sub->end()) continue;
        Exiv2::IptcKey key(tag.exiv2Key);
        auto add = [&](const base::Value& item) {
            std::string text = item.isString() ? *item.string() : item.toString();
            // Numbers are written as whole numbers, since IPTC datasets have no fractional form.
            if (!item.isString() && item.isNumber()) text = std::to_string(item.toInt());
            // The type comes from exiv2's dataset table, so dates and times are parsed as such.
            // Text that does not parse, like a malformed date, is dropped while the other items
            // are still added.
            auto stored = Exiv2::Value::create(Exiv2::IptcDataSets::dataSetType(key.tag(), key.record()));
            if (stored->read(text) == 0) iptc.add(key, stored.get());
        };
        if (const auto* items = found->second.arrayValue()) {
            for (const auto& item : *items) add(item);
        } else {
            add(found->second);
        }
    }
    return iptc;
}

// The counterpart of readXmp. Values are set as text, so a real 0.5 becomes "0.5" and an integer
// its decimal digits.
Exiv2::XmpData xmpFromDictionary(const base::Dictionary& properties) {
    Exiv2::XmpData xmp;
    const base::Dictionary* sub = subDictionary(properties, keys::ExifAuxDictionary);
    if (!sub) return xmp;
    for (const NamedKey& tag : exifAuxTags()) {
        auto found = sub->find(tag.key);
        if (found == sub->end()) continue;
        const base::Value& value = found->second;
        std::string text = value.isString() ? *value.string()
                           : value.isReal() ? base::format("%g", value.toDouble())
                                            : std::to_string(value.toInt());
        xmp[tag.exiv2Key] = text;
    }
    return xmp;
}

}  // namespace

// Finds a readable fraction for a real, trying the simplest form first: a whole number, then one
// over a whole number, then a reduced decimal fraction. 300 gives "300/1", 0.004 gives "1/250" and
// 2.8 gives 2800000/1000000, reduced to "14/5". Values that are not finite become "0/1", and a
// negative one for an unsigned tag becomes zero.
std::string rationalText(double value, bool isSigned) {
    if (!std::isfinite(value)) return isSigned ? "0/1" : "0/1";
    if (!isSigned && value < 0) value = 0;
    // Numerator and denominator are 32-bit in Exif, signed or unsigned. A value beyond the range
    // is pinned to the limit over 1, so the text still fits the tag.
    const double limit = isSigned ? 2147483647.0 : 4294967295.0;
    if (std::fabs(value) >= limit) return base::format("%.0f/1", value < 0 ? -limit : limit);
    double rounded = std::round(value);
    // Besides absorbing rounding noise, this catches values closer to zero than 1e-9. The
    // reciprocal below therefore cannot divide by zero and stays at or under about 10^9, which
    // fits both 32-bit ranges.
    if (std::fabs(value - rounded) < 1e-9) return base::format("%.0f/1", rounded);
    if (std::fabs(value) < 1) {
        double inverse = 1.0 / std::fabs(value);
        double inverseRounded = std::round(inverse);
        // The tolerance is relative, so an exposure stored as 0.3333333 has the inverse 3.0000003
        // and still becomes "1/3". Once the inverse passes 500000 the tolerance exceeds one half
        // and the test holds for whatever value comes, which suits numbers too small for a
        // denominator of a million.
        if (std::fabs(inverse - inverseRounded) < 1e-6 * inverse)
            return base::format("%s1/%.0f", value < 0 ? "-" : "", inverseRounded);
    }
    // A decimal denominator as large as the numerator's range allows (up to 10^6), reduced.
    std::int64_t denominator = 1000000;
    while (denominator > 1 && std::fabs(value) * double(denominator) >= limit) denominator /= 10;
    std::int64_t numerator = std::llround(value * double(denominator));
    std::int64_t divisor = std::gcd(numerator < 0 ? -numerator : numerator, denominator);
    if (divisor > 1) {
        numerator /= divisor;
        denominator /= divisor;
    }
    return base::format("%lld/%lld", static_cast<long long>(numerator), static_cast<long long>(denominator));
}

// Splits degrees into the three rationals Exif stores: 48.8584 gives 48 degrees, 51 minutes and
// 30.24 seconds, written "48/1 51/1 302400/10000". The argument must not be negative, because
// floor would move it away from zero; exiv2Text passes the absolute value.
std::string degreesText(double degrees) {
    if (!std::isfinite(degrees)) degrees = 0;
    double whole = std::floor(degrees);
    double minutes = std::floor((degrees - whole) * 60.0);
    double seconds = (degrees - whole - minutes / 60.0) * 3600.0;
    // Seconds with 1/10000 resolution keep about a millimetre of position.
    return base::format("%.0f/1 %.0f/1 %lld/10000", whole, minutes,
                        static_cast<long long>(std::llround(seconds * 10000)));
}

// Seconds are rounded to whole hundredths before being split, so the fraction carries over
// properly: 12, 30 and 5.999 give 600 hundredths and "12:30:06.00". Splitting first would round
// .999 to a three-digit 100.
std::string gpsTimeFromRationals(double hours, double minutes, double seconds) {
    long long hundredths = std::llround(seconds * 100.0);
    return base::format("%02d:%02d:%02lld.%02lld", int(hours), int(minutes), hundredths / 100,
                        hundredths % 100);
}

// The inverse of gpsTimeFromRationals: "12:30:06.50" becomes "12/1 30/1 650/100". An empty result
// makes setExif skip the tag.
std::string gpsTimeText(const std::string& time) {
    int hours = 0, minutes = 0;
    double seconds = 0;
    // Two matched fields are enough, so "12:30" is accepted with seconds at 0.
    if (std::sscanf(time.c_str(), "%d:%d:%lf", &hours, &minutes, &seconds) < 2) return {};
    // The finite check is needed because %lf also reads "nan" and "inf", and a NaN passes the
    // comparison with zero.
    if (hours < 0 || minutes < 0 || seconds < 0 || !std::isfinite(seconds)) return {};
    return base::format("%d/1 %d/1 %lld/100", hours, minutes,
                        static_cast<long long>(std::llround(seconds * 100)));
}

// Lays source over target, with source winning. Where both hold a dictionary under the same key
// the two are merged entry by entry, so a source with one TIFF entry leaves the target's other
// TIFF entries alone. Everything else, arrays included, is replaced whole.
void merge(base::Dictionary& target, const base::Dictionary& source) {
    for (const auto& [key, value] : source) {
        auto found = target.find(key);
        if (found != target.end() && found->second.isDictionary() && value.isDictionary()) {
            merge(*found->second.dictionaryValue(), *value.dictionaryValue());
        } else {
            target[key] = value;
        }
    }
}

namespace {

// A file's bytes as exiv2 is given them to read its metadata: of a JPEG and a PNG only what the
// metadata is in (its profile aside). Of a PNG only the chunks that metadata
// lives in: exiv2 reads the profile too, and gives up on the whole file when a compressed chunk
// inflates past 128 KB (a large profile, as wide-gamut photographs carry), where libpng reads the
// profile for the picture anyway; the image data is never looked at.
struct MetadataBytes {
    base::Data held;  // what exiv2 reads when it is not the file's own bytes
    // Points either into held or at the caller's own bytes, and owns neither. The struct and the
    // caller's buffer must both stay alive until exiv2 has finished reading.
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// Of a JPEG, its segments up to the first scan's header but the profile's APP2 segments (exiv2 drops
// all the metadata of a file whose profile it finds invalid; libjpeg reads the profile for the
// picture); the file's own bytes when its segments do not lead to a scan.
MetadataBytes jpegMetadataBytes(const std::uint8_t* data, std::size_t size) {
    MetadataBytes bytes;
    // The caller has already matched the three bytes FF D8 FF, so two can be copied and size - at
    // starts at 1 or more.
    bytes.held.assign(data, data + 2);
    std::size_t at = 2;
    static const char kICC[] = "ICC_PROFILE";
    while (size - at >= 4 && data[at] == 0xFF) {
        const std::uint8_t marker = data[at + 1];
        // A segment's big-endian length counts its own two bytes but not the marker. A length
        // below 2 is therefore malformed, and the check against size - at - 2 keeps the copy and
        // the next position inside the file, so size - at cannot wrap round.
        const std::size_t length = (std::size_t(data[at + 2]) << 8) | data[at + 3];
        if (length < 2 || length > size - at - 2) break;
        // sizeof counts the closing NUL, which belongs to the profile's signature, so the length
        // must be at least 14 before twelve bytes are compared. Other APP2 segments are kept.
        const bool profile =
            marker == 0xE2 && length >= 2 + sizeof kICC && std::memcmp(data + at + 4, kICC, sizeof kICC) == 0;
        if (!profile) bytes.held.insert(bytes.held.end(), data + at, data + at + 2 + length);
        at += 2 + length;
        // The scan header is the last segment copied. The compressed data after it is left out and
        // an end-of-image marker takes its place, so exiv2 sees a JPEG that is properly closed.
        if (marker == 0xDA) {
            static const std::uint8_t kEnd[2] = {0xFF, 0xD9};
            bytes.held.insert(bytes.held.end(), kEnd, kEnd + 2);
            bytes.data = bytes.held.data();
            bytes.size = bytes.held.size();
            return bytes;
        }
    }
    return {{}, data, size};
}

// Chooses by signature, not by file name. Formats other than JPEG and PNG, TIFF among them, are
// passed through uncopied.
MetadataBytes metadataBytes(const std::uint8_t* data, std::size_t size) {
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return jpegMetadataBytes(data, size);
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0) return {{}, data, size};
    MetadataBytes bytes;
    bytes.held.assign(data, data + 8);
    std::size_t at = 8;
    bool ended = false;
    // A chunk takes 12 bytes besides its data: four of length, four of type and four of checksum.
    // Chunks are copied with their checksum, so they stay valid, and the bound on length keeps
    // both the copy and the next position within the file.
    while (size - at >= 12) {
        const std::uint64_t length = (std::uint64_t(data[at]) << 24) | (std::uint64_t(data[at + 1]) << 16) |
                                     (std::uint64_t(data[at + 2]) << 8) | std::uint64_t(data[at + 3]);
        if (length > size - at - 12) break;  // cut short (a file's first bytes): what came before is all
        const char* type = reinterpret_cast<const char*>(data + at + 4);
        bool kept = false;
        for (const char* wanted : {"IHDR", "tEXt", "zTXt", "iTXt", "eXIf", "IEND"})
            kept = kept || std::memcmp(type, wanted, 4) == 0;
        if (kept) bytes.held.insert(bytes.held.end(), data + at, data + at + 12 + length);
        if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
            break;
        }
        at += std::size_t(length) + 12;
    }
    // A complete empty IEND chunk, checksum included. It closes the copy when the file ended, or a
    // chunk overran it, before its own IEND was reached, so the metadata found up to there can
    // still be read.
    static const std::uint8_t kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    if (!ended) bytes.held.insert(bytes.held.end(), kEnd, kEnd + 12);
    bytes.data = bytes.held.data();
    bytes.size = bytes.held.size();
    return bytes;
}

}  // namespace

// Reads Exif, IPTC and XMP into one dictionary. A file without metadata gives an empty dictionary,
// not an error; an exception from exiv2 discards what was gathered so far.
base::Result<base::Dictionary> readFromFile(const std::uint8_t* data, std::size_t size) {
    setUpExiv2();
    try {
        // Declared before image so that it is destroyed after it: exiv2 reads these bytes in place
        // and keeps a pointer to them.
        const MetadataBytes bytes = metadataBytes(data, size);
        auto image = Exiv2::ImageFactory::open(bytes.data, long(bytes.size));
        if (!image.get()) return makeError(kErrorUnknownType, "The file holds no image.");
        image->readMetadata();
        base::Dictionary result;
        readExif(image->exifData(), result);
        readIptc(image->iptcData(), result);
        readXmp(image->xmpData(), result);
        return result;
    } catch (const std::exception& exception) {
        return metadataError(exception);
    }
}

// Parses the file's metadata just to learn its colour space. Failures have no error of their own
// and end up as Unspecified, like a file that says nothing.
ExifSpace exifColorSpaceOfFile(const std::uint8_t* data, std::size_t size) {
    setUpExiv2();
    try {
        const MetadataBytes bytes = metadataBytes(data, size);
        auto image = Exiv2::ImageFactory::open(bytes.data, long(bytes.size));
        if (!image.get()) return ExifSpace::Unspecified;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        auto space = exif.findKey(Exiv2::ExifKey("Exif.Photo.ColorSpace"));
        if (space == exif.end() || space->count() == 0) return ExifSpace::Unspecified;
        const long value = long(space->toLong(0));
        if (value == 1) return ExifSpace::SRGB;
        // Exif has a code for sRGB but none for Adobe RGB. Cameras mark that one as 0xFFFF,
        // uncalibrated, together with the interoperability index "R03", so both must be present;
        // 0xFFFF alone is Unspecified.
        auto index = exif.findKey(Exiv2::ExifKey("Exif.Iop.InteroperabilityIndex"));
        if (value == 0xFFFF && index != exif.end() && trimmedText(index->toString()) == "R03")
            return ExifSpace::AdobeRGB;
    } catch (const std::exception&) {
    }
    return ExifSpace::Unspecified;
}

namespace {

// A TIFF's directories and their tags' values at the offsets they hold in the file, in a mapping of
// the file's size whose other pages are never touched (they cost no memory): what exiv2, which parses
// a TIFF in place, reads of the file.
class TiffStructure {
public:
    // 64 MiB, the limit handed to readTiffLayout for what it gathers, separate from the size of
    // the file, which may be far larger.
    static constexpr std::uint64_t kMaxStructureBytes = std::uint64_t(64) << 20;

    // Puts the gathered ranges at their original offsets, since a TIFF's directories refer to each
    // other by position from the start of the file. On failure error_ is set and bytes_ stays
    // null, so a caller must look at error() before data().
    explicit TiffStructure(const ByteSource& file) : size_(file.size()) {
        auto layout = readTiffLayout(file, kMaxStructureBytes);
        if (!layout) {
            error_ = layout.error();
            return;
        }
        // mmap rejects a length of zero, so an empty file goes straight to the error. The
        // anonymous mapping reads as zeros where nothing is copied, and MAP_NORESERVE keeps a huge
        // file's size from being charged against swap in advance.
        void* mapped = size_ == 0 ? MAP_FAILED
                                  : ::mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED) {
            error_ =
                makeError(kErrorCorrupt, "The image's metadata cannot be read: no room for its structure.");
            return;
        }
        bytes_ = static_cast<std::uint8_t*>(mapped);
        // The copy relies on readTiffLayout for ranges that lie within size_. Just the pages
        // written here take up memory.
        for (const auto& range : layout->structure)
            std::memcpy(bytes_ + range.offset, range.bytes.data(), range.bytes.size());
    }
    ~TiffStructure() {
        if (bytes_) ::munmap(bytes_, size_);
    }
    // The mapping has one owner; a copy would unmap it a second time.
    TiffStructure(const TiffStructure&) = delete;
    TiffStructure& operator=(const TiffStructure&) = delete;

    const std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return std::size_t(size_); }
    // Why there is no structure to read, when there is none.
    const std::optional<base::Error>& error() const { return error_; }

private:
    std::uint64_t size_ = 0;
    std::uint8_t* bytes_ = nullptr;
    std::optional<base::Error> error_;
};

}  // namespace

// Reads a TIFF without loading its pixel data. The structure must outlive the call to
// readFromFile, because exiv2 parses the mapping in place; a TIFF's signature is neither JPEG's
// nor PNG's, so metadataBytes passes the mapping on uncopied.
base::Result<base::Dictionary> readFromTiff(const ByteSource& file) {
    TiffStructure structure(file);
    if (structure.error()) return *structure.error();
    return readFromFile(structure.data(), structure.size());
}

// Like readFromTiff, but a structure that cannot be read counts as Unspecified, matching how
// exifColorSpaceOfFile treats its failures.
ExifSpace exifColorSpaceOfTiff(const ByteSource& file) {
    TiffStructure structure(file);
    if (structure.error()) return ExifSpace::Unspecified;
    return exifColorSpaceOfFile(structure.data(), structure.size());
}

// For Exif data that comes apart from a file. The block must begin with the TIFF header, as
// ExifParser::decode expects, and the result holds no IPTC or XMP entries.
base::Result<base::Dictionary> readFromExifBlock(const std::uint8_t* data, std::size_t size) {
    setUpExiv2();
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, data, std::uint32_t(size));
        base::Dictionary result;
        readExif(exif, result);
        return result;
    } catch (const std::exception& exception) {
        return metadataError(exception);
    }
}

base::Result<base::Dictionary> readFromXMPPacket(const std::uint8_t* data, std::size_t size) {
    setUpExiv2();
    try {
        Exiv2::XmpData xmp;
        // decode reports a broken packet by its return code, while other trouble may arrive as an
        // exception, so both paths have to lead to an error.
        if (Exiv2::XmpParser::decode(xmp, std::string(reinterpret_cast<const char*>(data), size)) != 0)
            return makeError(kErrorCorrupt, "The image's XMP packet cannot be read.");
        base::Dictionary result;
        readXmp(xmp, result);
        return result;
    } catch (const std::exception& exception) {
        return metadataError(exception);
    }
}

// Returns a new encoded file with the dictionary's metadata in it and leaves encoded untouched.
// The three kinds are treated differently: Exif is merged into what the file carries, while IPTC
// and XMP are set outright from the dictionary, so entries the dictionary lacks do not survive.
base::Result<base::Data> writeToFile(const base::Data& encoded, const base::Dictionary& properties) {
    setUpExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(encoded.data(), long(encoded.size()));
        if (!image.get()) return makeError(kErrorWrite, "The encoded image cannot be opened for metadata.");
        // Has to come before the Exif data is fetched; without it image->exifData() would be empty
        // and the tags the encoder wrote would be lost on writing.
        image->readMetadata();
        // Tags the file already carries and the dictionary does not name (a DNG's colour matrices, a
        // TIFF's layout) stay; the dictionary's entries replace theirs.
        Exiv2::ExifData exif = image->exifData();
        // Indexing by key finds the existing entry or creates one, so a tag the file already has
        // is overwritten instead of appearing twice.
        for (const auto& datum : exifFromDictionary(properties)) exif[datum.key()].setValue(&datum.value());
        image->setExifData(exif);
        image->setIptcData(iptcFromDictionary(properties));
        image->setXmpData(xmpFromDictionary(properties));
        image->writeMetadata();
        // writeMetadata leaves the finished file in the image's in-memory io, whose size may
        // differ from the input's. It is read back from the start and copied out, as the buffer
        // frees its memory on return.
        Exiv2::BasicIo& io = image->io();
        io.open();
        io.seek(0, Exiv2::BasicIo::beg);
        Exiv2::DataBuf buffer = io.read(long(io.size()));
        io.close();
        return base::Data(buffer.pData_, buffer.pData_ + buffer.size_);
    } catch (const std::exception& exception) {
        return makeError(kErrorWrite,
                         std::string("The image's metadata cannot be written: ") + exception.what());
    }
}

// The Exif data as a bare little-endian block that starts at the TIFF header, the form
// readFromExifBlock takes. An empty result stands both for a dictionary with nothing to write and
// for a failure, so a caller cannot tell the two apart.
base::Data exifBlock(const base::Dictionary& properties) {
    setUpExiv2();
    try {
        Exiv2::ExifData exif = exifFromDictionary(properties);
        if (exif.empty()) return {};
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
        return base::Data(blob.begin(), blob.end());
    } catch (const std::exception&) {
        return {};
    }
}

// The auxiliary properties as a serialized XMP packet, readable again by readFromXMPPacket. As
// with exifBlock, empty means either nothing to write or a failure; the early return also avoids
// producing a packet with no properties in it.
base::Data xmpPacket(const base::Dictionary& properties) {
    setUpExiv2();
    try {
        Exiv2::XmpData xmp = xmpFromDictionary(properties);
        if (xmp.empty()) return {};
        std::string packet;
        if (Exiv2::XmpParser::encode(packet, xmp) != 0) return {};
        return base::Data(packet.begin(), packet.end());
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace imageio::metadata
