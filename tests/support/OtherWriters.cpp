/*
 * Makes picture files by calling the codec libraries directly, with noise for pixels and with
 * profiles, XMP packets or extensions big enough to strain a reader's buffers. Most functions
 * return the file's bytes or write it to a path; the profile and packet builders supply the
 * metadata they embed. writeFilesOfOtherWriters() runs the large-metadata ones into a folder and
 * returns a description of each file written. The DNG is the exception: the platform's own
 * ImageDestination writes it, and libtiff then adds the large tag.
 */
#include "support/OtherWriters.h"

#include <gif_lib.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>

#include "platform/base/File.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/TypeIdentifiers.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <stdexcept>

namespace testsupport::writers {
namespace {

// The generator's output is fixed by the C++ standard, so a seed gives the same bytes on every
// machine. Noise hardly compresses, which keeps the files large.
Bytes noise(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& byte : bytes) byte = std::uint8_t(random());
    return bytes;
}

void require(bool condition, const char* what) {
    if (!condition) throw std::runtime_error(what);
}

}  // namespace

// The size comes from padding the description with atLeast letters. A v4 profile stores them as
// 16-bit characters, so asking for 102400 gives more than 204800 bytes.
Bytes iccProfileV4(std::size_t atLeast) {
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    cmsSetProfileVersion(profile, 4.3);
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    const std::string text = "sRGB as a large profile " + std::string(atLeast, 'x');
    cmsMLUsetASCII(description, "en", "US", text.c_str());
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
    // The profile keeps its own copy of a written tag, so the text can be freed before saving.
    cmsMLUfree(description);
    cmsUInt32Number length = 0;
    // Called first without a buffer to learn the length, then again to fill one of that size.
    cmsSaveProfileToMem(profile, nullptr, &length);
    Bytes bytes(length);
    cmsSaveProfileToMem(profile, bytes.data(), &length);
    cmsCloseProfile(profile);
    require(bytes.size() >= atLeast, "the profile is smaller than asked");
    return bytes;
}

// Pads with lines of 99 blanks and a newline, placed between the metadata and the closing mark
// where XMP allows white space. When padding is added, the result is less than 100 bytes over the
// size asked; a small request returns the bare packet.
std::string xmpPacket(std::size_t atLeast) {
    std::string packet =
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
        "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
        "xmlns:aux=\"http://ns.adobe.com/exif/1.0/aux/\" aux:Lens=\"Lens\"/></rdf:RDF></x:xmpmeta>\n";
    while (packet.size() + 20 < atLeast) packet += std::string(99, ' ') + "\n";
    return packet + "<?xpacket end=\"w\"?>";
}

Bytes pngInOneChunk(int width, int height, int bitDepth, const Bytes& iccProfile, const std::string& xmp) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            // The pointer handed to png_set_write_fn(), that is, `out`; libpng may call this many
            // times, so each piece is appended.
            auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + length);
        },
        nullptr);
    // Three channels of one or two bytes: 512 pixels at 16 bits make 3072 bytes a row. For 512
    // rows the buffer set next is 3211264 bytes, twice the raw pixels plus 65536, because noise
    // can come out slightly larger than it went in.
    const std::size_t rowBytes = std::size_t(width) * 3 * std::size_t(bitDepth / 8);
    // A compression buffer larger than the compressed picture: libpng writes it as one chunk.
    png_set_compression_buffer_size(png, rowBytes * std::size_t(height) * 2 + 65536);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bitDepth, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The profile and the text have to be set before png_write_info(), which writes the chunks
    // that stand ahead of the pixels.
    if (!iccProfile.empty())
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, iccProfile.data(),
                     png_uint_32(iccProfile.size()));
    png_text text{};
    if (!xmp.empty()) {
        // Stored uncompressed, since the blanks that pad the packet would otherwise shrink to
        // almost nothing.
        text.compression = PNG_ITXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("XML:com.adobe.xmp");
        text.text = const_cast<char*>(xmp.c_str());
        text.itxt_length = xmp.size();
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    // Noise has no byte order, so 16-bit samples need no swapping to the big-endian order of PNG.
    const Bytes pixels = noise(rowBytes * std::size_t(height), 11);
    for (int y = 0; y < height; ++y) png_write_row(png, pixels.data() + rowBytes * std::size_t(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// `grey` holds width x height bytes, top row first with no padding between rows. The profile is
// embedded without a check for an empty one, unlike in pngInOneChunk().
Bytes greyPng(int width, int height, const Bytes& grey, const Bytes& iccProfile) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, iccProfile.data(), png_uint_32(iccProfile.size()));
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, grey.data() + std::size_t(width) * std::size_t(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {
// A JPEG made in memory: `configure` runs once the defaults are set, `segments` once it has started;
// `row` gives each row of pixels.
Bytes compressJpeg(int width, int height, int components, J_COLOR_SPACE space,
                   const std::function<void(jpeg_compress_struct&)>& configure,
                   const std::function<void(jpeg_compress_struct&)>& segments,
                   const std::function<const std::uint8_t*(int y)>& row) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // libjpeg's standard handler prints its message and exits the process on an error, so the
    // calls below return no status to check.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = space;
    // Reads the input colour space, so that is set first; `configure` follows because the defaults
    // would overwrite its choices.
    jpeg_set_defaults(&info);
    if (configure) configure(info);
    jpeg_start_compress(&info, TRUE);
    // Markers can be written only between the start of compression and the first row.
    if (segments) segments(info);
    while (info.next_scanline < info.image_height) {
        // libjpeg takes a non-const pointer but only reads the row. The pointer has to stay valid
        // just until this call returns, so `row` may reuse one buffer.
        JSAMPROW rows[] = {const_cast<JSAMPROW>(row(int(info.next_scanline)))};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Flushes the last data and sets the final `buffer` and `size`, so the copy is taken only
    // afterwards. The buffer came from malloc and is the caller's to free.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}
}  // namespace

Bytes jpegWithLargeSegments(int width, int height, const Bytes& iccProfile, const std::string& xmp) {
    // The length is given so that the closing zero byte, part of the XMP segment's signature,
    // stays in the string: 28 characters and the zero make 29.
    const std::string xmpHeader("http://ns.adobe.com/xap/1.0/\0", 29);
    std::string app1 = xmpHeader + xmp;
    // A segment's 16-bit length counts its own two bytes, which leaves 65533 for the data. A
    // packet asked at 61440 bytes fits with its 29-byte signature.
    require(app1.size() <= 65533, "the XMP packet does not fit one segment");
    const Bytes pixels = noise(std::size_t(width) * std::size_t(height) * 3, 5);
    return compressJpeg(
        width, height, 3, JCS_RGB, {},
        [&](jpeg_compress_struct& info) {
            jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(app1.data()),
                              unsigned(app1.size()));
            // Splits the profile over as many APP2 segments as it needs, so it has no limit of one
            // segment as the XMP has.
            jpeg_write_icc_profile(&info, iccProfile.data(), unsigned(iccProfile.size()));
        },
        [&](int y) { return pixels.data() + std::size_t(y) * width * 3; });
}

// `cmyk` holds four bytes a pixel. For JpegInks::CMYK they are stored as given and without the
// APP14 marker; for the other kinds they are inverted and the marker is written, so an ink of 200
// goes in as 55.
Bytes inkJpeg(int width, int height, const Bytes& cmyk, JpegInks inks, const Bytes& iccProfile) {
    Bytes row(std::size_t(width) * 4);
    return compressJpeg(
        width, height, 4, JCS_CMYK,
        [&](jpeg_compress_struct& info) {
            jpeg_set_quality(&info, 100, TRUE);
            // Resets the sampling factors and the marker flag, so both are set after it. Factors
            // of 1 keep every component at full resolution; YCCK would otherwise have its colour
            // channels halved.
            jpeg_set_colorspace(&info, inks == JpegInks::YCCK ? JCS_YCCK : JCS_CMYK);
            for (int c = 0; c < info.num_components; ++c)
                info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
            info.write_Adobe_marker = inks != JpegInks::CMYK;
        },
        [&](jpeg_compress_struct& info) {
            if (!iccProfile.empty()) jpeg_write_icc_profile(&info, iccProfile.data(), unsigned(iccProfile.size()));
        },
        [&](int y) {
            const std::uint8_t* source = cmyk.data() + std::size_t(y) * width * 4;
            // The same row buffer serves each line, as libjpeg has taken the last one before it
            // asks for the next.
            for (std::size_t i = 0; i < row.size(); ++i)
                row[i] = inks == JpegInks::CMYK ? source[i] : std::uint8_t(255 - source[i]);
            return row.data();
        });
}

// One byte a pixel without padding, at quality 100 to keep the greys close to those given; no
// profile is embedded.
Bytes greyJpeg(int width, int height, const Bytes& grey) {
    return compressJpeg(
        width, height, 1, JCS_GRAYSCALE, [](jpeg_compress_struct& info) { jpeg_set_quality(&info, 100, TRUE); }, {},
        [&](int y) { return grey.data() + std::size_t(y) * width; });
}

namespace {
// CMYK (16 bits a channel) to Lab: the plain conversion with red and blue exchanged, as sRGB.
int swappedInks(const cmsUInt16Number in[], cmsUInt16Number out[], void* toLab) {
    double left[4];
    // The share of light each ink lets through: 0 is no ink and gives 1.0, 65535 is full ink and
    // gives 0.
    for (int c = 0; c < 4; ++c) left[c] = 1.0 - in[c] / 65535.0;
    // The plain conversion takes red from cyan, at index 0; here red comes from yellow, at index
    // 2. Full cyan alone leaves {0, 1, 1, 1}, so rgb is {1, 1, 0}: yellow is seen, and a reader
    // that ignores the profile shows cyan instead.
    const double rgb[3] = {left[2] * left[3], left[1] * left[3], left[0] * left[3]};
    cmsCIELab lab;
    cmsDoTransform(toLab, rgb, &lab, 1);
    cmsFloat2LabEncoded(out, &lab);
    // Zero would stop the sampling and make cmsStageSampleCLut16bit() fail.
    return TRUE;
}
}  // namespace

// Builds a CMYK output profile whose colours are plainly unlike the usual ones, so that a test can
// tell whether the profile was applied. Only the device-to-Lab direction is written, so it serves
// to read CMYK, not to convert into it.
Bytes cmykProfile() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    require(toLab != nullptr, "cannot make the sRGB to Lab transform");
    // Starts out empty: version, class and colour spaces are set by hand before the tags.
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline* table = cmsPipelineAlloc(nullptr, 4, 3);
    // Nine points along each of four inks make 6561 nodes with three Lab values each. The null
    // table leaves them to be filled by the sampler on the next line.
    cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
    require(cmsStageSampleCLut16bit(grid, swappedInks, toLab, 0), "cannot fill the profile's table");
    // A v4 table is saved with curves on both sides of its grid.
    cmsPipelineInsertStage(table, cmsAT_BEGIN, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(table, cmsAT_END, grid);
    // Null curves mean identity curves, so these stages leave the values unchanged.
    cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    require(cmsWriteTag(profile, cmsSigAToB0Tag, table), "cannot write the profile's table");
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", "Swapped inks");
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    cmsUInt32Number length = 0;
    require(cmsSaveProfileToMem(profile, nullptr, &length), "cannot size the profile");
    Bytes bytes(length);
    require(cmsSaveProfileToMem(profile, bytes.data(), &length), "cannot write the profile");
    // The profile wrote its own copy, so the pipeline is still ours to free; it takes its stages,
    // `grid` included, with it.
    cmsPipelineFree(table);
    cmsCloseProfile(profile);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return bytes;
}

Bytes gifWithLargeExtension(int width, int height, std::size_t extensionBytes) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* file, const GifByteType* data, int length) {
            // UserData is the first argument of EGifOpen(), here `out`. Returning the full length
            // tells giflib that all of it was written.
            auto* bytes = static_cast<Bytes*>(file->UserData);
            bytes->insert(bytes->end(), data, data + length);
            return length;
        },
        &error);
    require(gif, "EGifOpen");
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // giflib accepts only a power of two as the number of colours.
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // Extensions belong to GIF89a, and the version goes out with the screen descriptor, so it is
    // chosen before that.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, 2, 0, map);
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    // Eight bytes of application identifier and three of authentication code, the 11 that an
    // application extension opens with. The blocks after it hold noise, not a real packet.
    EGifPutExtensionBlock(gif, 11, "XMP DataXMP");
    const Bytes payload = noise(extensionBytes, 3);
    // A GIF sub-block carries at most 255 bytes: 204800 bytes go out as 803 full blocks and one of
    // 35.
    for (std::size_t at = 0; at < payload.size(); at += 255)
        EGifPutExtensionBlock(gif, int(std::min<std::size_t>(255, payload.size() - at)), payload.data() + at);
    EGifPutExtensionTrailer(gif);
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    std::vector<GifPixelType> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        // Squares of 4 x 4 pixels in diagonal bands; the remainder keeps each index within the
        // four colours.
        for (int x = 0; x < width; ++x) row[std::size_t(x)] = GifPixelType((x / 4 + y / 4) % 4);
        EGifPutLine(gif, row.data(), width);
    }
    EGifCloseFile(gif, &error);
    // The screen descriptor took a copy of the map, so this one is freed separately.
    GifFreeMapObject(map);
    return out;
}

void writeTiffWithLargeTags(const std::string& path, int width, int height, const Bytes& iccProfile,
                            const std::string& xmp) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    require(tiff, "TIFFOpen");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The whole picture is one strip, which is why a single write to strip 0 is enough.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    // The count travels as a variable argument and libtiff reads 32 bits, so the cast from size_t
    // is needed.
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, std::uint32_t(iccProfile.size()), iccProfile.data());
    TIFFSetField(tiff, TIFFTAG_XMLPACKET, std::uint32_t(xmp.size()), xmp.data());
    const Bytes pixels = noise(std::size_t(width) * std::size_t(height) * 3, 9);
    TIFFWriteEncodedStrip(tiff, 0, const_cast<std::uint8_t*>(pixels.data()), tmsize_t(pixels.size()));
    TIFFClose(tiff);
}

// Changes the first directory of an existing TIFF-based file. The grown directory is written at
// the end of the file, and the pixel data stays where it was.
void addLargeXmpTag(const std::string& path, const std::string& xmp) {
    TIFF* tiff = TIFFOpen(path.c_str(), "r+");
    require(tiff, "TIFFOpen");
    TIFFSetField(tiff, TIFFTAG_XMLPACKET, std::uint32_t(xmp.size()), xmp.data());
    require(TIFFRewriteDirectory(tiff), "TIFFRewriteDirectory");
    TIFFClose(tiff);
}

// Returns false, with no file written, when libheif has no HEVC encoder, which depends on how it
// was built and on its plugins.
bool writeHeifWithLargeBoxes(const std::string& path, int width, int height, const Bytes& iccProfile,
                             const std::string& xmp) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
        heif_context_free(context);
        return false;
    }
    heif_image* image = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    const Bytes pixels = noise(std::size_t(width) * std::size_t(height) * 3, 13);
    // libheif may pad its rows, so `stride` can be more than width x 3 and each row is copied on
    // its own.
    for (int y = 0; y < height; ++y)
        std::memcpy(plane + std::size_t(y) * std::size_t(stride), pixels.data() + std::size_t(y) * width * 3,
                    std::size_t(width) * 3);
    // Attached before encoding, which takes the profile from the image; the XMP goes on afterwards
    // because it needs the handle of the encoded picture.
    heif_image_set_raw_color_profile(image, "prof", iccProfile.data(), iccProfile.size());
    heif_image_handle* handle = nullptr;
    heif_context_encode_image(context, image, encoder, nullptr, &handle);
    heif_context_add_XMP_metadata(context, handle, xmp.data(), int(xmp.size()));
    const bool written = heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
    heif_image_handle_release(handle);
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return written;
}

// Fills the picture with the single colour `rgb`. False means there is no AV1 encoder, or that
// encoding or writing failed.
bool writeAvif(const std::string& path, int width, int height, const std::uint8_t rgb[3]) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (heif_context_get_encoder_for_format(context, heif_compression_AV1, &encoder).code != heif_error_Ok) {
        heif_context_free(context);
        return false;
    }
    heif_encoder_set_lossy_quality(encoder, 95);
    heif_image* image = nullptr;
    heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) std::memcpy(plane + std::size_t(y) * std::size_t(stride) + std::size_t(x) * 3, rgb, 3);
    // The file is written only when the encoding has succeeded.
    const bool written = heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok &&
                         heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
    heif_image_release(image);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return written;
}

std::vector<WrittenFile> writeFilesOfOtherWriters(const std::string& folder) {
    std::vector<WrittenFile> files;
    const Bytes profile = iccProfileV4(100 << 10);  // two APP2 segments in a JPEG
    // 61440 bytes, kept below what one JPEG segment holds because this packet also goes into the
    // JPEG; the TIFF, DNG and HEIF get one of 307200.
    const std::string xmp = xmpPacket(60 << 10);
    auto write = [&](WrittenFile file, const Bytes& bytes) {
        // A failed write throws, so a file is listed only once it is on disk.
        require(base::File::writeAtomically(file.path, bytes).ok(), "write");
        files.push_back(std::move(file));
    };
    write({"8-bit PNG in one chunk", folder + "/one-chunk.png", 256, 256, {}, false},
          pngInOneChunk(256, 256, 8, {}));
    write({"16-bit PNG with a v4 profile in one chunk", folder + "/deep-one-chunk.png", 512, 512, profile,
           true},
          pngInOneChunk(512, 512, 16, profile, xmp));
    write({"JPEG with large APP segments", folder + "/segments.jpg", 320, 240, profile, true},
          jpegWithLargeSegments(320, 240, profile, xmp));
    write({"GIF with a large extension", folder + "/extension.gif", 64, 48, {}, false},
          gifWithLargeExtension(64, 48, 200 << 10));
    WrittenFile tiff{"TIFF with large tags", folder + "/tags.tif", 200, 150, profile, true};
    writeTiffWithLargeTags(tiff.path, tiff.width, tiff.height, profile, xmpPacket(300 << 10));
    files.push_back(tiff);
    {
        imageio::Bitmap bitmap(96, 64);
        // Wraps at 256, so byte 37 is 259 - 256 = 3: a repeating ramp rather than a flat picture.
        for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) bitmap.pixels[i] = std::uint8_t(i * 7);
        WrittenFile dng{"DNG with a large tag", folder + "/tag.dng", 96, 64, {}, true};
        auto destination = imageio::ImageDestination::createWithURL(dng.path, imageio::types::DNG);
        destination->addImage(bitmap, {});
        // The DNG has to be complete on disk before addLargeXmpTag() opens it again.
        require(destination->finalize(), "DNG");
        addLargeXmpTag(dng.path, xmpPacket(300 << 10));
        files.push_back(dng);
    }
    WrittenFile heif{"HEIF with large boxes", folder + "/boxes.heic", 128, 96, profile, true};
    // Left out of the list when it cannot be written, so callers must not count on a fixed number
    // of files.
    if (writeHeifWithLargeBoxes(heif.path, heif.width, heif.height, profile, xmpPacket(300 << 10)))
        files.push_back(heif);
    return files;
}

}  // namespace testsupport::writers
