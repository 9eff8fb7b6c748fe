// DNG writing through libtiff: RGB pixels as 16-bit linear raw data in linear sRGB primaries, and a
// camera's Bayer mosaic as colour filter array data.
#include "platform/imageio/DngWriter.h"

#include "platform/imageio/Codecs.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TiffMemory.h"

#include <array>
#include <cmath>

namespace imageio::codec {
namespace {

// Builds DNG files with libtiff in two forms. dngEncode treats a picture's 8-bit values as sRGB
// and stores them as linear 16-bit RGB, looked up in linearTable, in a single directory.
// dngEncodeMosaic stores a sensor's samples unchanged, optionally behind an RGB preview that comes
// first and has the mosaic as its sub-image. Both call setCameraFields once per file, for the
// first directory. In each directory the layout tags are set before the first scanline, because
// libtiff fixes the layout once pixels are written.
constexpr std::uint16_t kPhotometricLinearRaw = 34892;

// The sRGB decoding curve for each 8-bit value, scaled to 16 bits. Values up to 10 take the
// straight segment: 10 / 255 = 0.0392, divided by 12.92 and scaled, gives 199. From 11 on the
// power applies: 128 becomes 14146 and 255 becomes 65535. The table is built on the first call and
// shared afterwards.
const std::array<std::uint16_t, 256>& linearTable() {
    static const std::array<std::uint16_t, 256> table = [] {
        std::array<std::uint16_t, 256> values{};
        for (int i = 0; i < 256; ++i) {
            double v = i / 255.0;
            double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            values[std::size_t(i)] = std::uint16_t(std::lround(linear * 65535.0));
        }
        return values;
    }();
    return table;
}

// A missing section or a value that is not a string gives an empty string, which setCameraFields
// takes as no name.
std::string stringEntry(const base::Dictionary& properties, const char* section, const char* key) {
    auto found = properties.find(section);
    if (found == properties.end()) return {};
    const base::Value& value = found->second[key];
    return value.isString() ? *value.string() : std::string();
}

constexpr std::uint16_t kPhotometricCFA = 32803;

// The DNG version, the camera's names, its colour matrix and neutral, the orientation and resolution.
void setCameraFields(TIFF* tiff, const base::Dictionary& properties, const float* colorMatrix,
                     const float* neutral) {
    std::string make = stringEntry(properties, keys::TIFFDictionary, keys::TIFFMake);
    std::string model = stringEntry(properties, keys::TIFFDictionary, keys::TIFFModel);
    std::string uniqueModel = make.empty() && model.empty() ? std::string("Pixqua") : make + " " + model;
    static const std::uint8_t dngVersion[4] = {1, 4, 0, 0};
    static const std::uint8_t backwardVersion[4] = {1, 1, 0, 0};
    TIFFSetField(tiff, TIFFTAG_DNGVERSION, dngVersion);
    TIFFSetField(tiff, TIFFTAG_DNGBACKWARDVERSION, backwardVersion);
    TIFFSetField(tiff, TIFFTAG_UNIQUECAMERAMODEL, uniqueModel.c_str());
    // Passed as a bare pointer with a count: colorMatrix must hold nine floats, and neutral,
    // below, three.
    TIFFSetField(tiff, TIFFTAG_COLORMATRIX1, 9, colorMatrix);
    TIFFSetField(tiff, TIFFTAG_CALIBRATIONILLUMINANT1, std::uint16_t(21));  // D65
    TIFFSetField(tiff, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    if (!make.empty()) TIFFSetField(tiff, TIFFTAG_MAKE, make.c_str());
    if (!model.empty()) TIFFSetField(tiff, TIFFTAG_MODEL, model.c_str());
    // Kept 64 bits wide until the range test: narrowed first, 65537 would wrap to 1 and pass.
    // Without an entry it stays 1; a number outside 1 to 8 leaves the tag out.
    std::int64_t orientation = 1;
    if (auto found = properties.find(keys::Orientation); found != properties.end())
        orientation = found->second.toInt(1);
    if (orientation >= 1 && orientation <= 8)
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, std::uint16_t(orientation));
    tiffmemory::setResolution(tiff, properties);
}

}  // namespace

base::Result<base::Data> dngEncode(const Bitmap& bitmap, const base::Dictionary& properties) {
    if (bitmap.empty()) return makeError(kErrorWrite, "There is no image to write.");
    tiffmemory::Writer writer;
    TIFF* tiff = writer.tiff();
    if (!tiff) return makeError(kErrorWrite, "The DNG data cannot be written.");
    // The camera space is linear sRGB: ColorMatrix1 maps D65 XYZ to it.
    static const float colorMatrix[9] = {3.2404542f, -1.5371385f, -0.4985314f, -0.9692660f, 1.8760108f,
                                         0.0415560f, 0.0556434f,  -0.2040259f, 1.0572252f};
    // Equal values say that R = G = B is already neutral in this data.
    static const float neutral[3] = {1.0f, 1.0f, 1.0f};
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, std::uint32_t(0));
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(bitmap.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(bitmap.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(3));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(16));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, kPhotometricLinearRaw);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // Must follow the size, sample and compression fields, from which libtiff works out the strip
    // height.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    setCameraFields(tiff, properties, colorMatrix, neutral);
    const auto& table = linearTable();
    std::vector<std::uint16_t> row(std::size_t(bitmap.width) * 3);
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* in = bitmap.pixel(0, y);
        // Alpha is dropped, not blended: an RGBA pixel of 255, 128, 10, 0 is stored as 65535,
        // 14146, 199.
        for (int x = 0; x < bitmap.width; ++x)
            for (int c = 0; c < 3; ++c) row[std::size_t(x) * 3 + c] = table[in[x * 4 + c]];
        if (TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0) < 0)
            return makeError(kErrorWrite, "The DNG data cannot be written.");
    }
    return writer.finish();
}

}  // namespace imageio::codec

namespace imageio {

// The samples are taken as width x height 16-bit values with no padding between rows. A null or
// empty preview is left out, and the mosaic then becomes the first directory.
base::Result<base::Data> dngEncodeMosaic(const BayerMosaic& mosaic, const base::Dictionary& properties,
                                         const Bitmap* preview) {
    if (mosaic.width <= 0 || mosaic.height <= 0 || !mosaic.samples)
        return makeError(kErrorWrite, "There is no image to write.");
    if (auto allowed = checkDimensions(std::uint64_t(mosaic.width), std::uint64_t(mosaic.height));
        !allowed.ok())
        return allowed.error();
    // The pattern repeats every 2 x 2; libtiff wants even sizes for it to line up with the cells.
    tiffmemory::Writer writer;
    TIFF* tiff = writer.tiff();
    if (!tiff) return makeError(kErrorWrite, "The DNG data cannot be written.");
    const base::Error writeError = makeError(kErrorWrite, "The DNG data cannot be written.");
    bool withPreview = preview && !preview->empty();
    if (withPreview) {
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, std::uint32_t(FILETYPE_REDUCEDIMAGE));
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(preview->width));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(preview->height));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(3));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(8));
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
        codec::setCameraFields(tiff, properties, mosaic.colorMatrix.data(), mosaic.asShotNeutral.data());
        // One sub-image follows: the mosaic.
        toff_t subImageOffset = 0;
        // The zero is a placeholder: libtiff makes the next directory written the sub-image and
        // fills in its real offset.
        TIFFSetField(tiff, TIFFTAG_SUBIFD, std::uint16_t(1), &subImageOffset);
        std::vector<std::uint8_t> row(std::size_t(preview->width) * 3);
        for (int y = 0; y < preview->height; ++y) {
            const std::uint8_t* in = preview->pixel(0, y);
            for (int x = 0; x < preview->width; ++x)
                for (int c = 0; c < 3; ++c) row[std::size_t(x) * 3 + c] = in[x * 4 + c];
            if (TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0) < 0) return writeError;
        }
        // Closes the preview's directory and begins a blank one, so the mosaic's fields are all
        // set afresh below, even those with the same value.
        if (!TIFFWriteDirectory(tiff)) return writeError;
    }
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, std::uint32_t(0));
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(mosaic.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(mosaic.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(1));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(16));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, codec::kPhotometricCFA);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    static const std::uint16_t repeat[2] = {2, 2};
    TIFFSetField(tiff, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
    // One colour index for each cell of the 2 x 2 pattern. Unlike the fixed-size dimension tag
    // above, this one takes a count.
    TIFFSetField(tiff, TIFFTAG_CFAPATTERN, std::uint16_t(4), mosaic.cfaPattern.data());
    static const std::uint8_t planeColors[3] = {0, 1, 2};
    TIFFSetField(tiff, TIFFTAG_CFAPLANECOLOR, std::uint16_t(3), planeColors);
    TIFFSetField(tiff, TIFFTAG_CFALAYOUT, std::uint16_t(1));
    // TIFFSetField is variadic, so the compiler cannot convert a wrong pointer type: the black
    // level has to be given as floats and the white level as 32-bit integers, here one of each.
    float black = mosaic.blackLevel;
    TIFFSetField(tiff, TIFFTAG_BLACKLEVEL, std::uint16_t(1), &black);
    std::uint32_t white = mosaic.whiteLevel;
    TIFFSetField(tiff, TIFFTAG_WHITELEVEL, std::uint16_t(1), &white);
    // With a preview these tags are already in the first directory, where DNG readers look for
    // them.
    if (!withPreview)
        codec::setCameraFields(tiff, properties, mosaic.colorMatrix.data(), mosaic.asShotNeutral.data());
    for (int y = 0; y < mosaic.height; ++y) {
        // The product is taken in size_t so that a large mosaic does not overflow int; at width
        // 6000, row 2 starts at sample 12000. The cast is needed because TIFFWriteScanline takes a
        // non-const buffer.
        auto* row = const_cast<std::uint16_t*>(mosaic.samples + std::size_t(y) * std::size_t(mosaic.width));
        if (TIFFWriteScanline(tiff, row, std::uint32_t(y), 0) < 0) return writeError;
    }
    return writer.finish();
}

}  // namespace imageio
