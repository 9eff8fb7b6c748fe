// The image-property dictionary keys: one table of names shared by every reader, writer and caller.
#pragma once

namespace imageio::keys {

// Sub-dictionaries of a property dictionary.
inline constexpr const char* TIFFDictionary = "{TIFF}";
// The braces are part of the key, so a lookup of "Exif" without them misses this entry.
inline constexpr const char* ExifDictionary = "{Exif}";
inline constexpr const char* GPSDictionary = "{GPS}";
// A sibling of "{Exif}", not nested in its name. Both groups have a "LensModel" and a
// "LensSerialNumber", so the dictionary a value sits in tells the two apart.
inline constexpr const char* ExifAuxDictionary = "{ExifAux}";
inline constexpr const char* IPTCDictionary = "{IPTC}";
inline constexpr const char* JFIFDictionary = "{JFIF}";
inline constexpr const char* GIFDictionary = "{GIF}";
inline constexpr const char* PNGDictionary = "{PNG}";
inline constexpr const char* CIFFDictionary = "{CIFF}";
// A C++ identifier cannot start with a digit, so the constant spells out the 8 while the string
// keeps it.
inline constexpr const char* EightBIMDictionary = "{8BIM}";
inline constexpr const char* DNGDictionary = "{DNG}";
// infoOf in RawCodec.cpp stores an empty dictionary here, so for its results the presence of the
// key carries the meaning, not the contents.
inline constexpr const char* RawDictionary = "{Raw}";
// This table names the maker dictionaries but lists no entry keys for them, unlike "{TIFF}" or
// "{Exif}".
inline constexpr const char* MakerCanonDictionary = "{MakerCanon}";
inline constexpr const char* MakerNikonDictionary = "{MakerNikon}";
inline constexpr const char* MakerMinoltaDictionary = "{MakerMinolta}";
inline constexpr const char* MakerFujiDictionary = "{MakerFuji}";
inline constexpr const char* MakerOlympusDictionary = "{MakerOlympus}";
inline constexpr const char* MakerPentaxDictionary = "{MakerPentax}";
inline constexpr const char* MakerAppleDictionary = "{MakerApple}";

// Top level (image-wide entries).
inline constexpr const char* FileSize = "FileSize";
inline constexpr const char* PixelWidth = "PixelWidth";
inline constexpr const char* PixelHeight = "PixelHeight";
// The same text as TIFFOrientation and ExifOrientation. The three are told apart by the dictionary
// they are looked up in, so changing one string leaves the other two behind.
inline constexpr const char* Orientation = "Orientation";
// Dots per inch, with no unit entry beside it. The format dictionaries state density in their own
// units, so a value copied from them has to be converted first.
inline constexpr const char* DPIWidth = "DPIWidth";
inline constexpr const char* DPIHeight = "DPIHeight";
inline constexpr const char* Depth = "Depth";
inline constexpr const char* IsFloat = "IsFloat";
inline constexpr const char* IsIndexed = "IsIndexed";
inline constexpr const char* HasAlpha = "HasAlpha";
inline constexpr const char* ColorModel = "ColorModel";
inline constexpr const char* ProfileName = "ProfileName";
// This and the next constant are values for the ColorModel entry, not keys of their own.
inline constexpr const char* ColorModelRGB = "RGB";
inline constexpr const char* ColorModelGray = "Gray";

// {TIFF}
inline constexpr const char* TIFFDocumentName = "DocumentName";
inline constexpr const char* TIFFImageDescription = "ImageDescription";
// TIFF writes this as fixed-width text with colons in the date too, as in "2024:03:09 14:05:00",
// so comparing strings also orders times. It carries no time zone.
inline constexpr const char* TIFFDateTime = "DateTime";
inline constexpr const char* TIFFArtist = "Artist";
inline constexpr const char* TIFFCopyright = "Copyright";
inline constexpr const char* TIFFMake = "Make";
inline constexpr const char* TIFFModel = "Model";
inline constexpr const char* TIFFHostComputer = "HostComputer";
inline constexpr const char* TIFFSoftware = "Software";
inline constexpr const char* TIFFOrientation = "Orientation";
// Pixels per ResolutionUnit, so the number means nothing without that entry: 2 is the inch and 3
// the centimetre. A value of 118.11 with unit 3 is 300 dots per inch.
inline constexpr const char* TIFFXResolution = "XResolution";
inline constexpr const char* TIFFYResolution = "YResolution";
inline constexpr const char* TIFFResolutionUnit = "ResolutionUnit";
inline constexpr const char* TIFFCompression = "Compression";
inline constexpr const char* TIFFPhotometricInterpretation = "PhotometricInterpretation";
inline constexpr const char* TIFFTransferFunction = "TransferFunction";
// A pair of CIE x and y values. PrimaryChromaticities holds three such pairs for red, green and
// blue, whereas PNG's Chromaticities covers white and primaries together.
inline constexpr const char* TIFFWhitePoint = "WhitePoint";
inline constexpr const char* TIFFPrimaryChromaticities = "PrimaryChromaticities";
inline constexpr const char* TIFFTileWidth = "TileWidth";
// TIFF says length where other formats say height.
inline constexpr const char* TIFFTileLength = "TileLength";

// {Exif}
inline constexpr const char* ExifOrientation = "Orientation";
// The moment of capture, while DateTimeDigitized is when the image became digital. For a scanned
// print the two can be years apart, and the "{TIFF}" DateTime speaks of the file's last change.
inline constexpr const char* ExifDateTimeOriginal = "DateTimeOriginal";
inline constexpr const char* ExifDateTimeDigitized = "DateTimeDigitized";
// A zone offset such as "+02:00" for the "{TIFF}" DateTime. The next two belong to
// DateTimeOriginal and DateTimeDigitized, so an offset must not be paired with the wrong time.
inline constexpr const char* ExifOffsetTime = "OffsetTime";
inline constexpr const char* ExifOffsetTimeOriginal = "OffsetTimeOriginal";
inline constexpr const char* ExifOffsetTimeDigitized = "OffsetTimeDigitized";
// Digits after the decimal point, kept as text because leading zeros count: "5" is half a second
// and "05" a twentieth. The string has a small s in "Subsec", where Exif itself writes "SubSec".
inline constexpr const char* ExifSubsecTime = "SubsecTime";
inline constexpr const char* ExifSubsecTimeOriginal = "SubsecTimeOriginal";
inline constexpr const char* ExifSubsecTimeDigitized = "SubsecTimeDigitized";
inline constexpr const char* ExifFileSource = "FileSource";
inline constexpr const char* ExifImageUniqueID = "ImageUniqueID";
inline constexpr const char* ExifUserComment = "UserComment";
// The maker decides the layout of this block, so its bytes cannot be read without knowing the
// camera make.
inline constexpr const char* ExifMakerNote = "MakerNote";
inline constexpr const char* ExifCameraOwnerName = "CameraOwnerName";
inline constexpr const char* ExifBodySerialNumber = "BodySerialNumber";
inline constexpr const char* ExifLensMake = "LensMake";
inline constexpr const char* ExifLensModel = "LensModel";
// Four numbers: shortest and longest focal length, then the smallest F number at each. A 24-70 mm
// f/2.8 lens gives 24, 70, 2.8, 2.8. Exif writes an unknown F number as 0/0, so check the
// denominator before dividing.
inline constexpr const char* ExifLensSpecification = "LensSpecification";
inline constexpr const char* ExifLensSerialNumber = "LensSerialNumber";
inline constexpr const char* ExifISOSpeed = "ISOSpeed";
// The older Exif tag is 16 bits wide and tops out at 65535, so higher speeds need ISOSpeed or one
// of the other sensitivity entries.
inline constexpr const char* ExifISOSpeedRatings = "ISOSpeedRatings";
// Plain seconds, while ShutterSpeedValue is the same quantity on a logarithmic APEX scale: 1/128 s
// becomes 7.
inline constexpr const char* ExifExposureTime = "ExposureTime";
// The plain F number. ApertureValue is twice its base-2 logarithm, so f/4 is 4 on both scales but
// f/8 is 6 there.
inline constexpr const char* ExifFNumber = "FNumber";
inline constexpr const char* ExifLightSource = "LightSource";
// A bit field in which the lowest bit says whether the flash fired. The value 16 means switched
// off and not fired, so a test for nonzero would be wrong.
inline constexpr const char* ExifFlash = "Flash";
inline constexpr const char* ExifFlashEnergy = "FlashEnergy";
inline constexpr const char* ExifFocalLength = "FocalLength";
// Shorter than Exif's own "FocalLengthIn35mmFilm"; a lookup by the standard's name misses it. Zero
// means unknown.
inline constexpr const char* ExifFocalLenIn35mmFilm = "FocalLenIn35mmFilm";
inline constexpr const char* ExifShutterSpeedValue = "ShutterSpeedValue";
inline constexpr const char* ExifApertureValue = "ApertureValue";
inline constexpr const char* ExifBrightnessValue = "BrightnessValue";
inline constexpr const char* ExifExposureProgram = "ExposureProgram";
inline constexpr const char* ExifMeteringMode = "MeteringMode";
// Signed, unlike most Exif fractions: -1/3 is a third of a stop under.
inline constexpr const char* ExifExposureBiasValue = "ExposureBiasValue";
inline constexpr const char* ExifMaxApertureValue = "MaxApertureValue";
inline constexpr const char* ExifExposureIndex = "ExposureIndex";
inline constexpr const char* ExifSensingMethod = "SensingMethod";
inline constexpr const char* ExifExposureMode = "ExposureMode";
inline constexpr const char* ExifWhiteBalance = "WhiteBalance";
// Exif uses a zero numerator to say that digital zoom was not used, so zero is not a scale factor.
inline constexpr const char* ExifDigitalZoomRatio = "DigitalZoomRatio";
inline constexpr const char* ExifGainControl = "GainControl";
inline constexpr const char* ExifContrast = "Contrast";
inline constexpr const char* ExifSaturation = "Saturation";
inline constexpr const char* ExifSharpness = "Sharpness";
inline constexpr const char* ExifDeviceSettingDescription = "DeviceSettingDescription";
inline constexpr const char* ExifSceneType = "SceneType";
inline constexpr const char* ExifSceneCaptureType = "SceneCaptureType";
inline constexpr const char* ExifSubjectDistance = "SubjectDistance";
inline constexpr const char* ExifSubjectDistRange = "SubjectDistRange";
// The number of values picks the shape: two are a point, three a centre and diameter, four a
// centre with width and height. SubjectLocation is a point.
inline constexpr const char* ExifSubjectArea = "SubjectArea";
inline constexpr const char* ExifSubjectLocation = "SubjectLocation";
inline constexpr const char* ExifSpectralSensitivity = "SpectralSensitivity";
inline constexpr const char* ExifOECF = "OECF";
// Tells which of the sensitivity measures ISOSpeedRatings holds: standard output sensitivity,
// recommended exposure index, ISO speed or a combination of them.
inline constexpr const char* ExifSensitivityType = "SensitivityType";
inline constexpr const char* ExifStandardOutputSensitivity = "StandardOutputSensitivity";
inline constexpr const char* ExifRecommendedExposureIndex = "RecommendedExposureIndex";
inline constexpr const char* ExifComponentsConfiguration = "ComponentsConfiguration";
inline constexpr const char* ExifCompressedBitsPerPixel = "CompressedBitsPerPixel";
inline constexpr const char* ExifSpatialFrequencyResponse = "SpatialFrequencyResponse";
// Pixels per FocalPlaneResolutionUnit on the sensor itself. It describes the camera and must not
// be taken for the print density in DPIWidth.
inline constexpr const char* ExifFocalPlaneXResolution = "FocalPlaneXResolution";
inline constexpr const char* ExifFocalPlaneYResolution = "FocalPlaneYResolution";
inline constexpr const char* ExifFocalPlaneResolutionUnit = "FocalPlaneResolutionUnit";
inline constexpr const char* ExifCFAPattern = "CFAPattern";
inline constexpr const char* ExifCustomRendered = "CustomRendered";
// The endings yyy and zzz are the tag names of the Exif standard, not placeholders to fill in.
inline constexpr const char* ExifISOSpeedLatitudeyyy = "ISOSpeedLatitudeyyy";
inline constexpr const char* ExifISOSpeedLatitudezzz = "ISOSpeedLatitudezzz";
// Exif writes 1 for sRGB and 65535 for uncalibrated, so the latter means look elsewhere for the
// profile.
inline constexpr const char* ExifColorSpace = "ColorSpace";
inline constexpr const char* ExifGamma = "Gamma";
// The size as the metadata states it. Software that resizes an image without updating its Exif
// data leaves this out of step with the real pixels.
inline constexpr const char* ExifPixelXDimension = "PixelXDimension";
inline constexpr const char* ExifPixelYDimension = "PixelYDimension";
inline constexpr const char* ExifRelatedSoundFile = "RelatedSoundFile";
// The string keeps its "Exif", where the other keys of this group drop the prefix. Exif stores the
// version as four digits, so "0230" is 2.30.
inline constexpr const char* ExifVersion = "ExifVersion";
// Exif writes "Flashpix"; the capital P here is part of the key.
inline constexpr const char* ExifFlashPixVersion = "FlashPixVersion";

// {GPS}
inline constexpr const char* GPSVersion = "GPSVersion";
inline constexpr const char* GPSLatitude = "Latitude";
// Exif stores latitude and longitude without a sign and puts the hemisphere in the Ref entry. A
// Latitude of 33.5 with "S" is -33.5, so losing the Ref moves the place across the equator.
inline constexpr const char* GPSLatitudeRef = "LatitudeRef";
inline constexpr const char* GPSLongitude = "Longitude";
inline constexpr const char* GPSLongitudeRef = "LongitudeRef";
inline constexpr const char* GPSAltitude = "Altitude";
// A number rather than a letter, unlike the latitude and longitude refs: 0 is above sea level and
// 1 below it.
inline constexpr const char* GPSAltitudeRef = "AltitudeRef";
inline constexpr const char* GPSSatellites = "Satellites";
inline constexpr const char* GPSStatus = "Status";
inline constexpr const char* GPSMeasureMode = "MeasureMode";
// Depends on MeasureMode: the horizontal figure for a two-dimensional fix, the positional one for
// three dimensions.
inline constexpr const char* GPSDOP = "DOP";
inline constexpr const char* GPSSpeed = "Speed";
// The unit of Speed: "K" for kilometres per hour, "M" for miles per hour, "N" for knots.
inline constexpr const char* GPSSpeedRef = "SpeedRef";
inline constexpr const char* GPSTrack = "Track";
// "T" counts from true north and "M" from magnetic north; ImgDirectionRef and DestBearingRef use
// the same letters.
inline constexpr const char* GPSTrackRef = "TrackRef";
inline constexpr const char* GPSImgDirection = "ImgDirection";
inline constexpr const char* GPSImgDirectionRef = "ImgDirectionRef";
inline constexpr const char* GPSMapDatum = "MapDatum";
inline constexpr const char* GPSDestLatitude = "DestLatitude";
inline constexpr const char* GPSDestLatitudeRef = "DestLatitudeRef";
inline constexpr const char* GPSDestLongitude = "DestLongitude";
inline constexpr const char* GPSDestLongitudeRef = "DestLongitudeRef";
inline constexpr const char* GPSDestBearing = "DestBearing";
inline constexpr const char* GPSDestBearingRef = "DestBearingRef";
inline constexpr const char* GPSDestDistance = "DestDistance";
inline constexpr const char* GPSDestDistanceRef = "DestDistanceRef";
inline constexpr const char* GPSProcessingMethod = "ProcessingMethod";
inline constexpr const char* GPSAreaInformation = "AreaInformation";
// GPS date and time are in UTC, unlike DateTimeOriginal, which is the camera's local time. Both
// halves are needed: near midnight the UTC date can differ from the local one.
inline constexpr const char* GPSDateStamp = "DateStamp";
inline constexpr const char* GPSTimeStamp = "TimeStamp";
inline constexpr const char* GPSDifferental = "Differental";  // spelled so by readers of these dictionaries
inline constexpr const char* GPSHPositioningError = "HPositioningError";

// {ExifAux}
inline constexpr const char* ExifAuxOwnerName = "OwnerName";
inline constexpr const char* ExifAuxFirmware = "Firmware";
inline constexpr const char* ExifAuxSerialNumber = "SerialNumber";
inline constexpr const char* ExifAuxImageNumber = "ImageNumber";
inline constexpr const char* ExifAuxFlashCompensation = "FlashCompensation";
inline constexpr const char* ExifAuxImageStabilization = "ImageStabilization";
inline constexpr const char* ExifAuxFocusMode = "FocusMode";
// The same text as ExifLensModel, in another dictionary.
inline constexpr const char* ExifAuxLensModel = "LensModel";
inline constexpr const char* ExifAuxLensInfo = "LensInfo";
inline constexpr const char* ExifAuxLensID = "LensID";
inline constexpr const char* ExifAuxLensSerialNumber = "LensSerialNumber";

// {IPTC}
inline constexpr const char* IPTCObjectTypeReference = "ObjectTypeReference";
inline constexpr const char* IPTCObjectAttributeReference = "ObjectAttributeReference";
inline constexpr const char* IPTCObjectName = "ObjectName";
inline constexpr const char* IPTCEditStatus = "EditStatus";
inline constexpr const char* IPTCEditorialUpdate = "EditorialUpdate";
// IPTC counts from 1, the most urgent, to 8, the least, so a larger number matters less.
inline constexpr const char* IPTCUrgency = "Urgency";
inline constexpr const char* IPTCSubjectReference = "SubjectReference";
inline constexpr const char* IPTCCategory = "Category";
inline constexpr const char* IPTCSupplementalCategory = "SupplementalCategory";
inline constexpr const char* IPTCFixtureIdentifier = "FixtureIdentifier";
// IPTC lets this field occur many times in one record, so one image can have several keywords.
// SupplementalCategory and By-line may repeat too.
inline constexpr const char* IPTCKeywords = "Keywords";
inline constexpr const char* IPTCContentLocationCode = "ContentLocationCode";
inline constexpr const char* IPTCContentLocationName = "ContentLocationName";
// IPTC keeps date and time in separate fields and writes the date without separators, as in
// "20240309". Exif's colon form does not fit here.
inline constexpr const char* IPTCReleaseDate = "ReleaseDate";
inline constexpr const char* IPTCReleaseTime = "ReleaseTime";
inline constexpr const char* IPTCExpirationDate = "ExpirationDate";
inline constexpr const char* IPTCExpirationTime = "ExpirationTime";
inline constexpr const char* IPTCSpecialInstructions = "SpecialInstructions";
inline constexpr const char* IPTCActionAdvised = "ActionAdvised";
inline constexpr const char* IPTCReferenceService = "ReferenceService";
inline constexpr const char* IPTCReferenceDate = "ReferenceDate";
inline constexpr const char* IPTCReferenceNumber = "ReferenceNumber";
inline constexpr const char* IPTCDateCreated = "DateCreated";
inline constexpr const char* IPTCTimeCreated = "TimeCreated";
inline constexpr const char* IPTCDigitalCreationDate = "DigitalCreationDate";
inline constexpr const char* IPTCDigitalCreationTime = "DigitalCreationTime";
inline constexpr const char* IPTCOriginatingProgram = "OriginatingProgram";
inline constexpr const char* IPTCProgramVersion = "ProgramVersion";
inline constexpr const char* IPTCObjectCycle = "ObjectCycle";
// The hyphen belongs to the key but cannot stand in the constant's name; the same goes for the
// next one.
inline constexpr const char* IPTCByline = "By-line";
inline constexpr const char* IPTCBylineTitle = "By-lineTitle";
inline constexpr const char* IPTCCity = "City";
inline constexpr const char* IPTCSubLocation = "SubLocation";
// The slash is an ordinary character of a single key, not a path into a nested dictionary.
inline constexpr const char* IPTCProvinceState = "Province/State";
inline constexpr const char* IPTCCountryPrimaryLocationCode = "Country/PrimaryLocationCode";
inline constexpr const char* IPTCCountryPrimaryLocationName = "Country/PrimaryLocationName";
inline constexpr const char* IPTCOriginalTransmissionReference = "OriginalTransmissionReference";
inline constexpr const char* IPTCHeadline = "Headline";
inline constexpr const char* IPTCCredit = "Credit";
inline constexpr const char* IPTCSource = "Source";
inline constexpr const char* IPTCCopyrightNotice = "CopyrightNotice";
inline constexpr const char* IPTCContact = "Contact";
inline constexpr const char* IPTCCaptionAbstract = "Caption/Abstract";
inline constexpr const char* IPTCWriterEditor = "Writer/Editor";
inline constexpr const char* IPTCImageType = "ImageType";
// A letter for the layout, such as "P" for portrait or "L" for landscape. It is no rotation and
// cannot stand in for the Orientation entry.
inline constexpr const char* IPTCImageOrientation = "ImageOrientation";
inline constexpr const char* IPTCLanguageIdentifier = "LanguageIdentifier";
inline constexpr const char* IPTCStarRating = "StarRating";
inline constexpr const char* IPTCCreatorContactInfo = "CreatorContactInfo";
inline constexpr const char* IPTCRightsUsageTerms = "RightsUsageTerms";
inline constexpr const char* IPTCScene = "Scene";

// {JFIF}
inline constexpr const char* JFIFXDensity = "XDensity";
inline constexpr const char* JFIFYDensity = "YDensity";
// JFIF numbers its units differently from TIFF: 1 is the inch and 2 the centimetre, while 0 means
// that the densities give just the pixel aspect ratio. Copying the number into ResolutionUnit
// would turn centimetres into inches.
inline constexpr const char* JFIFDensityUnit = "DensityUnit";
// Not part of the JFIF header: whether a JPEG is progressive shows in its frame marker.
inline constexpr const char* JFIFIsProgressive = "IsProgressive";
inline constexpr const char* JFIFVersion = "JFIFVersion";

// {GIF}
inline constexpr const char* GIFLoopCount = "LoopCount";
inline constexpr const char* GIFDelayTime = "DelayTime";
inline constexpr const char* GIFImageColorMap = "ImageColorMap";
inline constexpr const char* GIFHasGlobalColorMap = "HasGlobalColorMap";
// GIF counts delays in hundredths of a second, so a stored 4 is 0.04 s. This key is for the delay
// as stored, DelayTime for one that may have been raised to a minimum.
inline constexpr const char* GIFUnclampedDelayTime = "UnclampedDelayTime";

// {PNG}
inline constexpr const char* PNGAuthor = "Author";
inline constexpr const char* PNGCopyright = "Copyright";
inline constexpr const char* PNGCreationTime = "CreationTime";
inline constexpr const char* PNGDescription = "Description";
inline constexpr const char* PNGModificationTime = "ModificationTime";
inline constexpr const char* PNGSoftware = "Software";
inline constexpr const char* PNGTitle = "Title";
// A PNG file stores gamma as an integer scaled by 100000, so 45455 stands for about 1/2.2.
inline constexpr const char* PNGGamma = "Gamma";
// PNG defines 0 for no interlacing and 1 for Adam7.
inline constexpr const char* PNGInterlaceType = "InterlaceType";
// Per metre, not per inch: 300 dots per inch is about 11811 here.
inline constexpr const char* PNGXPixelsPerMeter = "XPixelsPerMeter";
inline constexpr const char* PNGYPixelsPerMeter = "YPixelsPerMeter";
inline constexpr const char* PNGsRGBIntent = "sRGBIntent";
// Eight numbers: x and y for the white point, then for red, green and blue.
inline constexpr const char* PNGChromaticities = "Chromaticities";

// {DNG}
inline constexpr const char* DNGVersion = "DNGVersion";
// The oldest DNG version a reader must support to open the file, which may be lower than
// DNGVersion.
inline constexpr const char* DNGBackwardVersion = "DNGBackwardVersion";
inline constexpr const char* DNGUniqueCameraModel = "UniqueCameraModel";
inline constexpr const char* DNGLocalizedCameraModel = "LocalizedCameraModel";
inline constexpr const char* DNGCameraSerialNumber = "CameraSerialNumber";

// Image source options.
inline constexpr const char* SourceTypeIdentifierHint = "kCGImageSourceTypeIdentifierHint";
// The option strings spell out whole constant names, which keeps them from colliding with the
// short property names above.
inline constexpr const char* SourceShouldCache = "kCGImageSourceShouldCache";
// With this option a thumbnail embedded in the file is preferred, and one is made from the full
// image when there is none. The next option makes one from the full image even when a thumbnail is
// embedded.
inline constexpr const char* SourceCreateThumbnailFromImageIfAbsent =
    "kCGImageSourceCreateThumbnailFromImageIfAbsent";
inline constexpr const char* SourceCreateThumbnailFromImageAlways =
    "kCGImageSourceCreateThumbnailFromImageAlways";
// Limits the longer side and keeps the proportions: 4000 by 3000 with a limit of 200 gives 200 by
// 150.
inline constexpr const char* SourceThumbnailMaxPixelSize = "kCGImageSourceThumbnailMaxPixelSize";
// Turns the thumbnail upright by the image's orientation; with orientation 6 its width and height
// change places.
inline constexpr const char* SourceCreateThumbnailWithTransform =
    "kCGImageSourceCreateThumbnailWithTransform";

// Image destination options.
inline constexpr const char* DestinationLossyCompressionQuality =
    "kCGImageDestinationLossyCompressionQuality";
// A TIFF destination takes its compression from the image's "{TIFF}" "Compression" entry
// (1 none, 5 LZW, 8 deflate; LZW when absent).

}  // namespace imageio::keys
