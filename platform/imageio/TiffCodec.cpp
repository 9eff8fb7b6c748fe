// TIFF through libtiff over memory buffers; libtiff's messages are silenced, its failures returned.
#include "platform/imageio/Codecs.h"
#include "platform/imageio/TiffMemory.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace imageio::codec {
namespace {

base::Error tiffError(const char* what) {
    return makeError(kErrorCorrupt, std::string("The TIFF data cannot be decoded: ") + what);
}

// An index above 65535 is refused before the cast: where tdir_t is 16 bits wide, page 65536 would
// wrap round to page 0 and the wrong picture would be returned.
bool selectPage(TIFF* tiff, std::size_t index) {
    if (index > 0xFFFF) return false;
    return TIFFSetDirectory(tiff, tdir_t(index)) == 1;
}

// Takes the profile of the directory selected now, so it has to be called after selectPage. The
// bytes belong to libtiff, hence the copy, which outlives the handle. A missing or oversized
// profile gives an empty vector and the picture is still decoded.
std::vector<std::uint8_t> embeddedProfile(TIFF* tiff) {
    std::uint32_t length = 0;
    void* bytes = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &bytes) != 1 || !bytes ||
        length > kMaxICCProfileBytes)
        return {};
    auto* begin = static_cast<const std::uint8_t*>(bytes);
    return {begin, begin + length};
}

// 16-bit grey or RGB samples, interleaved, with or without alpha: read as stored, at full depth.
// False when the page is of another kind (the 8-bit RGBA reader takes it).
base::Result<bool> readDeep(TIFF* tiff, Bitmap& bitmap) {
    // TIFFGetField leaves its variable alone when the tag is absent, so these starting values are
    // what such a page is judged by: a width or height of 0 goes to checkDimensions, and a
    // photometric of 0 matches neither kind taken here.
    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 1, bits = 8, photometric = 0, planar = PLANARCONFIG_CONTIG, extraCount = 0;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    std::uint16_t* extra = nullptr;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    // White-is-zero grey is not taken, since the copy below inverts nothing; that page goes to the
    // RGBA reader.
    const bool rgb = photometric == PHOTOMETRIC_RGB && (samples == 3 || samples == 4);
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK && (samples == 1 || samples == 2);
    // Tiled pages are turned away because the loop below reads scanlines, which libtiff offers for
    // strips only. The bitmap has not been touched at this point, so the caller can go on with the
    // other reader.
    if (bits != 16 || planar != PLANARCONFIG_CONTIG || sampleFormat != SAMPLEFORMAT_UINT || (!rgb && !grey) ||
        TIFFIsTiled(tiff))
        return false;
    if (auto check = checkDimensions(width, height); !check) return check.error();
    // A second grey sample or a fourth RGB one is taken as alpha whatever its declared kind; only
    // one declared as associated has its colour divided below.
    const bool alpha = samples == 2 || samples == 4;
    const bool premultiplied = alpha && extraCount > 0 && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    const tmsize_t lineBytes = TIFFScanlineSize(tiff);
    // The copy loop indexes width * samples values in the line, so a shorter scanline would be
    // read past its end: 100 RGB pixels need 600 bytes. The extra element in the buffer covers an
    // odd byte count, as 601 / 2 + 1 gives 301 values, or 602 bytes.
    if (lineBytes < tmsize_t(std::size_t(width) * samples * 2)) return tiffError("bad scanline size");
    std::vector<std::uint16_t> line(std::size_t(lineBytes) / 2 + 1);
    bitmap = Bitmap(int(width), int(height));
    bitmap.pixels16.assign(std::size_t(width) * height * 4, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Rows are asked for in ascending order, as compressed strips can only be unpacked
        // forwards. One bad row fails the whole page.
        if (TIFFReadScanline(tiff, line.data(), y, 0) < 0) return tiffError("bad image data");
        std::uint16_t* out = bitmap.pixel16(0, int(y));
        for (std::uint32_t x = 0; x < width; ++x, out += 4) {
            const std::uint16_t* in = line.data() + std::size_t(x) * samples;
            out[0] = in[0];
            out[1] = rgb ? in[1] : in[0];
            out[2] = rgb ? in[2] : in[0];
            out[3] = alpha ? in[samples - 1] : 65535;
            // Divides the colour by alpha with rounding: 16384 under an alpha of 32768 becomes
            // 32768. The largest product, 65535 * 65535 plus half the alpha, still fits 32 bits.
            // Colour above its alpha is clamped to 65535, and an alpha of 0 is skipped as it
            // cannot divide.
            if (premultiplied && out[3] != 0 && out[3] != 65535)
                for (int c = 0; c < 3; ++c)
                    out[c] = std::uint16_t(std::min<std::uint32_t>(
                        65535, (std::uint32_t(out[c]) * 65535 + out[3] / 2) / out[3]));
        }
    }
    bitmap.updatePixelsFrom16();
    return true;
}

}  // namespace

// Opening the file has already read the first directory, so counting starts at 1. A next directory
// that cannot be read ends the count without an error, and the cap bounds a very long chain: 5000
// pages are reported as 4096.
base::Result<std::size_t> tiffPageCount(const ByteSource& bytes) {
    tiffmemory::Reader reader(bytes);
    if (!reader.tiff()) return tiffError("not a TIFF file");
    std::size_t count = 0;
    do {
        ++count;
    } while (count < 4096 && TIFFReadDirectory(reader.tiff()) == 1);
    return count;
}

// Answers from the tags of one page without decoding pixels. Width and height are as stored; the
// orientation is handed over beside them, not applied.
base::Result<Info> tiffInfo(const ByteSource& bytes, std::size_t index) {
    tiffmemory::Reader reader(bytes);
    TIFF* tiff = reader.tiff();
    if (!tiff) return tiffError("not a TIFF file");
    if (!selectPage(tiff, index)) return makeError(kErrorIndex, "The TIFF file has no such page.");
    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 1, bits = 8, orientation = 1, photometric = 0, extraCount = 0;
    std::uint16_t* extra = nullptr;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    // Checked while still unsigned, before the sizes are narrowed to int.
    if (auto check = checkDimensions(width, height); !check) return check.error();
    Info info;
    info.width = int(width);
    info.height = int(height);
    // Only 1 to 8 are valid orientations; a stored 0 or 9 is reported as 1, upright.
    info.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    // An extra sample of whatever kind counts as alpha here.
    info.hasAlpha = extraCount > 0;
    info.gray = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    info.depth = bits;
    return info;
}

// libtiff's packed ABGR (premultiplied colour) as straight RGBA.
static void unpremultipliedRow(const std::uint32_t* raster, int width, std::uint8_t* out) {
    for (int x = 0; x < width; ++x, out += 4) {
        std::uint32_t value = raster[x];
        std::uint8_t alpha = std::uint8_t(TIFFGetA(value));
        out[0] = std::uint8_t(TIFFGetR(value));
        out[1] = std::uint8_t(TIFFGetG(value));
        out[2] = std::uint8_t(TIFFGetB(value));
        out[3] = alpha;
        // Same rounding as at 16 bits: colour 64 under alpha 128 gives (64 * 255 + 64) / 128 =
        // 128. Alpha 255 needs no division and alpha 0 allows none; both keep the colour as it
        // came.
        if (alpha != 255 && alpha != 0)
            for (int c = 0; c < 3; ++c)
                out[c] = std::uint8_t(std::min(255, (out[c] * 255 + alpha / 2) / alpha));
    }
}

// Tries the 16-bit reader first when the full size is wanted, then falls back to libtiff's RGBA
// reader, which converts the other layouts it supports to 8 bits. That second road decodes either
// straight into the bitmap or, for a smaller target, band by band through a RowReducer.
base::Result<Bitmap> tiffDecode(const ByteSource& bytes, std::size_t index, int targetSize) {
    tiffmemory::Reader reader(bytes);
    TIFF* tiff = reader.tiff();
    if (!tiff) return tiffError("not a TIFF file");
    if (!selectPage(tiff, index)) return makeError(kErrorIndex, "The TIFF file has no such page.");
    // A reduced decode is 8 bits a channel: the 16-bit road reads the whole image.
    Bitmap deep;
    auto readAsDeep = targetSize > 0 ? base::Result<bool>(false) : readDeep(tiff, deep);
    // An error here is final: the page was of the 16-bit kind but damaged or too large. Only a
    // false result moves on to the RGBA reader.
    if (!readAsDeep) return readAsDeep.error();
    if (*readAsDeep) {
        deep.iccProfile = embeddedProfile(tiff);
        return deep;
    }
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff, message)) return tiffError(message);
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageBegin(&image, tiff, 0, message)) return tiffError(message);
    // Releases the RGBA state on every return after Begin has succeeded. It is declared after the
    // reader and so destroyed before it, while the TIFF handle is still there.
    struct End {
        TIFFRGBAImage* image;
        ~End() { TIFFRGBAImageEnd(image); }
    } end{&image};
    if (auto check = checkDimensions(image.width, image.height); !check) return check.error();
    // Rows as stored: the orientation is the caller's to apply.
    image.req_orientation = image.orientation;
    const int width = int(image.width), height = int(image.height);
    // Read in bands of whole strips (or tiles): a reduced decode holds one band, never the image.
    bool reduce = targetSize > 0 && std::max(width, height) > targetSize;
    std::uint32_t stripRows = 0;
    if (!TIFFGetField(tiff, TIFFIsTiled(tiff) ? TIFFTAG_TILELENGTH : TIFFTAG_ROWSPERSTRIP, &stripRows))
        stripRows = std::uint32_t(height);
    // Clamped as unsigned before the cast, since a strip height may be as large as 0xFFFFFFFF.
    // Strips of 64 rows give bands of 64, single-row strips bands of 16, and a strip of 4000 rows
    // is read 512 at a time. Without reduction the one band is the full height and the loop runs
    // once.
    int band = reduce ? int(std::clamp<std::uint32_t>(stripRows, 16, 512)) : height;
    std::optional<RowReducer> reducer;
    Bitmap bitmap;
    if (reduce)
        reducer.emplace(width, height, targetSize);
    else
        bitmap = Bitmap(width, height);
    // Sized for the tallest band that occurs: a picture 10 rows high needs 10 rows even when the
    // band is 16.
    std::vector<std::uint32_t> raster(std::size_t(width) * std::size_t(std::min(band, height)));
    std::vector<std::uint8_t> row(reduce ? std::size_t(width) * 4 : 0);
    for (int top = 0; top < height; top += band) {
        int rows = std::min(band, height - top);
        // Tells libtiff which image row the raster starts at; without it each band would repeat
        // the top of the picture. For 100 rows in bands of 64 the passes are 0 to 63 and then 64
        // to 99, the second with 36 rows.
        image.row_offset = top;
        if (!TIFFRGBAImageGet(&image, raster.data(), image.width, std::uint32_t(rows)))
            return tiffError("bad image data");
        for (int y = 0; y < rows; ++y) {
            // A reduced decode reuses one row buffer, handed to the reducer before the next row
            // overwrites it; otherwise the row is written to its final place.
            std::uint8_t* out = reduce ? row.data() : bitmap.pixel(0, top + y);
            unpremultipliedRow(raster.data() + std::size_t(y) * width, width, out);
            if (reduce) reducer->addRow(out);
        }
    }
    if (reduce) bitmap = reducer->finish();
    bitmap.iccProfile = embeddedProfile(tiff);
    return bitmap;
}

// Writes one RGB or RGBA page, at 16 bits when the bitmap is deep and at 8 otherwise. The tags are
// set before the first scanline because libtiff fixes the directory's layout once pixel data is
// written.
base::Result<base::Data> tiffEncode(const Bitmap& bitmap, int compression,
                                    const base::Dictionary& properties) {
    if (bitmap.empty()) return makeError(kErrorWrite, "There is no image to write.");
    // A compression other than these five is replaced by LZW, so an unsupported request still
    // yields a file.
    if (compression != COMPRESSION_NONE && compression != COMPRESSION_LZW &&
        compression != COMPRESSION_ADOBE_DEFLATE && compression != COMPRESSION_DEFLATE &&
        compression != COMPRESSION_PACKBITS)
        compression = COMPRESSION_LZW;
    tiffmemory::Writer writer;
    TIFF* tiff = writer.tiff();
    if (!tiff) return makeError(kErrorWrite, "The TIFF data cannot be written.");
    bool alpha = bitmap.hasAlpha();
    std::uint16_t samples = alpha ? 4 : 3;
    const bool deep = bitmap.isDeep();
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, std::uint32_t(bitmap.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, std::uint32_t(bitmap.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(deep ? 16 : 8));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, std::uint16_t(compression));
    // The predictor tag belongs to the codec, so it can be set only after the compression. It
    // stores differences between neighbouring pixels, which these two pack better.
    if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE)
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // Photometric RGB accounts for three samples; the fourth has to be declared, here as straight
    // alpha, or readers would not know whether the colour is premultiplied.
    if (alpha) {
        std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, std::uint16_t(1), extra);
    }
    // libtiff derives the default strip height from the bytes in a scanline, so width, sample
    // count and depth must be set by now.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    tiffmemory::setResolution(tiff, properties);
    // A profile over the limit is left out and the picture is written without it; embeddedProfile
    // would refuse it on reading anyway.
    if (!bitmap.iccProfile.empty() && bitmap.iccProfile.size() <= kMaxICCProfileBytes)
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, std::uint32_t(bitmap.iccProfile.size()),
                     bitmap.iccProfile.data());
    // Bitmap rows hold four channels a pixel, the file three when there is no alpha, so each row
    // is packed first: pixel 2 is read at index 8 and written at index 6.
    if (deep) {
        std::vector<std::uint16_t> row16(std::size_t(bitmap.width) * samples);
        for (int y = 0; y < bitmap.height; ++y) {
            const std::uint16_t* in = bitmap.pixel16(0, y);
            for (int x = 0; x < bitmap.width; ++x)
                std::copy_n(in + std::size_t(x) * 4, samples, row16.data() + std::size_t(x) * samples);
            if (TIFFWriteScanline(tiff, row16.data(), std::uint32_t(y), 0) < 0)
                return makeError(kErrorWrite, "The TIFF data cannot be written.");
        }
        return writer.finish();
    }
    std::vector<std::uint8_t> row(std::size_t(bitmap.width) * samples);
    for (int y = 0; y < bitmap.height; ++y) {
        const std::uint8_t* in = bitmap.pixel(0, y);
        for (int x = 0; x < bitmap.width; ++x)
            std::memcpy(row.data() + std::size_t(x) * samples, in + std::size_t(x) * 4, samples);
        if (TIFFWriteScanline(tiff, row.data(), std::uint32_t(y), 0) < 0)
            return makeError(kErrorWrite, "The TIFF data cannot be written.");
    }
    return writer.finish();
}

// Goes from the cheapest test to the dearest: a signature in the first ten bytes, then the DNG
// version tag, then the kind of pixel data in the first directory and its sub-directories. A short
// or failed read of the head only skips the first test.
bool tiffIsRaw(const ByteSource& bytes) {
    std::uint8_t head[10] = {};
    auto count = bytes.read(0, head, sizeof head);
    if (count && *count == sizeof head && head[8] == 'C' && head[9] == 'R') return true;  // Canon CR2
    tiffmemory::Reader reader(bytes);
    TIFF* tiff = reader.tiff();
    if (!tiff) return false;
    void* dngVersion = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_DNGVERSION, &dngVersion) == 1) return true;
    auto isRawData = [](TIFF* t) {
        std::uint16_t photometric = 0;
        TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
        // Colour filter array (32803) or linear raw (34892) data.
        return photometric == 32803 || photometric == 34892;
        ;
    };
    if (isRawData(tiff)) return true;
    std::uint16_t subCount = 0;
    std::uint64_t* subOffsets = nullptr;
    // RAW files often keep a preview in the main directory and the sensor data in a sub-directory,
    // so an ordinary first directory does not settle it.
    if (TIFFGetField(tiff, TIFFTAG_SUBIFD, &subCount, &subOffsets) == 1 && subCount > 0) {
        // Copied because the array belongs to the current directory, which TIFFSetSubDirectory
        // replaces; reading it in the loop would use freed memory. At most 16 are tried, and one
        // that cannot be opened is passed over.
        std::vector<std::uint64_t> offsets(subOffsets, subOffsets + std::min<std::uint16_t>(subCount, 16));
        for (std::uint64_t offset : offsets) {
            if (TIFFSetSubDirectory(tiff, offset) == 1 && isRawData(tiff)) return true;
        }
    }
    return false;
}

}  // namespace imageio::codec
