// JPEG through libjpeg-turbo: errors leave through longjmp to the caller's frame, never exit().
#include "platform/base/File.h"
#include "platform/imageio/Codecs.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imaging/ColorProfile.h"

#include <jerror.h>
#include <jpeglib.h>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace imageio::codec {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

void errorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    info->err->format_message(info, manager->message);
    std::longjmp(manager->jump, 1);
}

void emitMessage(j_common_ptr info, int level) {
    // A premature end of data is a truncated file: an error, not a grey-filled image.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) errorExit(info);
}

void silentOutput(j_common_ptr) {}

void installErrorManager(ErrorManager& manager) {
    jpeg_std_error(&manager.base);
    manager.base.error_exit = errorExit;
    manager.base.emit_message = emitMessage;
    manager.base.output_message = silentOutput;
}

// A decompressor that is destroyed on every path out.
struct Decompressor {
    jpeg_decompress_struct info{};
    ErrorManager errors;
    Decompressor() {
        installErrorManager(errors);
        info.err = &errors.base;
        jpeg_create_decompress(&info);
    }
    ~Decompressor() { jpeg_destroy_decompress(&info); }
};

base::Error jpegError(const ErrorManager& manager) {
    return makeError(kErrorCorrupt, std::string("The JPEG data cannot be decoded: ") + manager.message);
}

void fillInfo(const jpeg_decompress_struct& info, Info& result) {
    result.width = int(info.image_width);
    result.height = int(info.image_height);
    result.gray = info.jpeg_color_space == JCS_GRAYSCALE;
    result.depth = 8;
    base::Dictionary jfif;
    if (info.saw_JFIF_marker) {
        jfif[keys::JFIFVersion] =
            base::Value::array({int(info.JFIF_major_version), int(info.JFIF_minor_version)});
        jfif[keys::JFIFDensityUnit] = int(info.density_unit);
        jfif[keys::JFIFXDensity] = int(info.X_density);
        jfif[keys::JFIFYDensity] = int(info.Y_density);
    }
    jfif[keys::JFIFIsProgressive] = bool(info.progressive_mode);
    result.properties[keys::JFIFDictionary] = std::move(jfif);
}

}  // namespace

base::Result<Info> jpegInfo(const std::uint8_t* data, std::size_t size) {
    Decompressor decompressor;
    Info result;
    if (setjmp(decompressor.errors.jump)) return jpegError(decompressor.errors);
    jpeg_mem_src(&decompressor.info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&decompressor.info, TRUE);
    fillInfo(decompressor.info, result);
    if (auto check = checkDimensions(std::uint64_t(result.width), std::uint64_t(result.height)); !check)
        return check.error();
    return result;
}

namespace {

// The bytes of a file handed to the decoder a piece at a time, as it asks for them: what follows the
// image's end is never read. The end of the file before the image's end is the same error as the end
// of data in memory.
struct FileSource {
    static constexpr std::size_t kPiece = std::size_t(1) << 16;
    // What the first read after a step takes; the pieces grow back to kPiece.
    static constexpr std::size_t kStepPiece = 16;

    jpeg_source_mgr base{};
    const ByteSource* file = nullptr;
    std::uint64_t position = 0;
    std::size_t nextPiece = kPiece;
    base::Data piece;
    // The end of data's stand-in (what libjpeg's own readers insert): the warning stops the decode.
    static constexpr JOCTET kEnd[2] = {0xFF, JPEG_EOI};

    static void attach(j_decompress_ptr info, FileSource& source, const ByteSource& file) {
        source.file = &file;
        source.base.init_source = [](j_decompress_ptr) {};
        source.base.fill_input_buffer = fill;
        source.base.skip_input_data = skip;
        source.base.resync_to_restart = jpeg_resync_to_restart;
        source.base.term_source = [](j_decompress_ptr) {};
        info->src = &source.base;
    }

    static boolean fill(j_decompress_ptr info) {
        auto& source = *reinterpret_cast<FileSource*>(info->src);
        const std::size_t size = source.nextPiece;
        source.nextPiece = std::min(kPiece, size * 2);
        source.piece.resize(size);
        bool ended = false;
        {
            auto count = source.file->read(source.position, source.piece.data(), size);
            ended = !count || *count == 0;
            source.piece.resize(count ? *count : 0);
            source.position += source.piece.size();
        }
        if (ended) {
            // Nothing with a destructor is alive here: the warning leaves through longjmp.
            WARNMS(info, JWRN_JPEG_EOF);
            source.base.next_input_byte = kEnd;
            source.base.bytes_in_buffer = 2;
            return TRUE;
        }
        source.base.next_input_byte = source.piece.data();
        source.base.bytes_in_buffer = source.piece.size();
        return TRUE;
    }

    // A segment the decoder does not use is stepped over in the file, never read: the next piece is
    // read where it ends.
    static void skip(j_decompress_ptr info, long count) {
        auto& source = *reinterpret_cast<FileSource*>(info->src);
        if (count <= 0) return;
        if (std::size_t(count) <= source.base.bytes_in_buffer) {
            source.base.next_input_byte += count;
            source.base.bytes_in_buffer -= std::size_t(count);
            return;
        }
        source.position += std::uint64_t(count) - source.base.bytes_in_buffer;
        source.base.next_input_byte = nullptr;
        source.base.bytes_in_buffer = 0;
        // The next marker is read alone: its segment may be stepped over too.
        source.nextPiece = kStepPiece;
    }
};

// Decodes what the decompressor's source holds (attached by the caller, inside its setjmp frame).
// What has a destructor is the caller's, declared before its setjmp: an error leaves through longjmp.
void decodeFromSource(jpeg_decompress_struct& info, int targetSize, Bitmap& bitmap,
                      std::vector<std::uint8_t>& profile, std::optional<imaging::CMYKConverter>& converter,
                      base::Error& refused) {
    jpeg_save_markers(&info, JPEG_APP0 + 2, 0xFFFF);  // the ICC profile's chunks
    jpeg_read_header(&info, TRUE);
    if (auto check = checkDimensions(info.image_width, info.image_height); !check) {
        refused = check.error();
        return;
    }
    {
        JOCTET* bytes = nullptr;
        unsigned int length = 0;
        if (jpeg_read_icc_profile(&info, &bytes, &length) && bytes && length <= kMaxICCProfileBytes)
            profile.assign(bytes, bytes + length);
        std::free(bytes);
    }
    // Print workflows and scanners write inks (CMYK, or YCCK, which libjpeg gives back as CMYK); an
    // Adobe marker says they are stored inverted, 255 for no ink. They become sRGB through the file's
    // profile, or plainly without one.
    const bool inks = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = inks ? JCS_CMYK : JCS_EXT_RGBA;
    if (targetSize > 0) {
        unsigned longer = std::max(info.image_width, info.image_height);
        unsigned denominator = 1;
        while (denominator < 8 && (longer + denominator * 2 - 1) / (denominator * 2) >= unsigned(targetSize))
            denominator *= 2;
        info.scale_num = 1;
        info.scale_denom = denominator;
        // A decode the decoder itself reduces is reduced again afterwards: its fast paths cost nothing
        // visible. One at the stored size is the exact decode, whatever size was asked for: the fast
        // inverse transform strays by several steps of a colour (more once a profile matches it into
        // sRGB), and a picture decoded so would not show the colours of the same photo decoded whole.
        if (denominator > 1) {
            info.dct_method = JDCT_IFAST;
            info.do_fancy_upsampling = FALSE;
            info.do_block_smoothing = FALSE;
        }
    }
    jpeg_start_decompress(&info);
    // Every row is written below: the rows are not cleared first.
    bitmap = Bitmap::uninitialized(int(info.output_width), int(info.output_height));
    if (inks) converter.emplace(profile, bool(info.saw_Adobe_marker));
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = bitmap.pixel(0, int(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
        if (inks) converter->convert(row, info.output_width);
    }
    jpeg_finish_decompress(&info);
    if (inks)
        bitmap.iccProfile = imaging::iccProfileData(imaging::ColorSpace::SRGB);
    else
        bitmap.iccProfile = std::move(profile);
}

}  // namespace

base::Result<Bitmap> jpegDecode(const std::uint8_t* data, std::size_t size, int targetSize) {
    Decompressor decompressor;
    // Declared before setjmp: the error path destroys them.
    Bitmap bitmap;
    std::vector<std::uint8_t> profile;
    std::optional<imaging::CMYKConverter> converter;
    base::Error refused;
    if (setjmp(decompressor.errors.jump)) return jpegError(decompressor.errors);
    jpeg_mem_src(&decompressor.info, data, static_cast<unsigned long>(size));
    decodeFromSource(decompressor.info, targetSize, bitmap, profile, converter, refused);
    if (!refused.domain.empty()) return refused;
    return bitmap;
}

base::Result<Bitmap> jpegDecodeFile(const ByteSource& file, int targetSize) {
    Decompressor decompressor;
    FileSource source;
    Bitmap bitmap;
    std::vector<std::uint8_t> profile;
    std::optional<imaging::CMYKConverter> converter;
    base::Error refused;
    if (setjmp(decompressor.errors.jump)) return jpegError(decompressor.errors);
    FileSource::attach(&decompressor.info, source, file);
    decodeFromSource(decompressor.info, targetSize, bitmap, profile, converter, refused);
    if (!refused.domain.empty()) return refused;
    return bitmap;
}

base::Result<base::Data> jpegEncode(const Bitmap& bitmap, double quality) {
    if (bitmap.empty()) return makeError(kErrorWrite, "There is no image to write.");
    return jpegEncodeRows(
        PixelRows{bitmap.pixels.data(), bitmap.width, bitmap.height, std::size_t(bitmap.width) * 4, false},
        quality, bitmap.iccProfile);
}

base::Result<base::Data> jpegEncodeRows(const PixelRows& rows, double quality,
                                        const std::vector<std::uint8_t>& iccProfile) {
    if (!rows.base || rows.width <= 0 || rows.height <= 0 || rows.bytesPerRow < std::size_t(rows.width) * 4)
        return makeError(kErrorWrite, "There is no image to write.");
    JpegRowWriter writer(rows.width, rows.height, quality, iccProfile, rows.bgra);
    writer.write(rows.base, rows.bytesPerRow, rows.height);
    return writer.finish();
}

struct JpegRowWriter::State {
    jpeg_compress_struct info{};
    ErrorManager errors;
    bool created = false;
    bool finished = false;
    base::Error error;
    bool failed = false;
    int quality = 75;
    bool bgra = false;
    // Rows with a pixel that is not opaque, flattened over black before libjpeg reads them.
    std::vector<std::uint8_t> flattened;
    // libjpeg replaces a buffer that runs out with one of its own and leaves the first to its owner.
    unsigned char* initial = nullptr;
    unsigned char* buffer = nullptr;
    unsigned long length = 0;

    void fail(base::Error reason) {
        failed = true;
        error = std::move(reason);
        destroy();
    }
    void failWithLibraryMessage() {
        fail(makeError(kErrorWrite, std::string("The JPEG data cannot be written: ") + errors.message));
    }
    void destroy() {
        if (created) jpeg_destroy_compress(&info);
        created = false;
        if (buffer != initial) std::free(buffer);
        std::free(initial);
        buffer = initial = nullptr;
    }
    ~State() { destroy(); }
};

JpegRowWriter::JpegRowWriter(int width, int height, double quality,
                             const std::vector<std::uint8_t>& iccProfile, bool bgra)
    : state_(std::make_unique<State>()) {
    State& state = *state_;
    if (width <= 0 || height <= 0) {
        state.fail(makeError(kErrorWrite, "There is no image to write."));
        return;
    }
    // Everything read after setjmp lives in the state, which a longjmp leaves intact.
    state.quality = std::isfinite(quality) ? std::clamp(int(std::lround(quality * 100.0)), 1, 100) : 75;
    state.bgra = bgra;
    installErrorManager(state.errors);
    state.info.err = &state.errors.base;
    // The output buffer starts at a size most photos fit in, so that it is rarely grown and copied.
    state.length = std::max<unsigned long>(64 << 10, std::size_t(width) * std::size_t(height) / 4);
    state.initial = static_cast<unsigned char*>(std::malloc(state.length));
    if (!state.initial) {
        state.fail(makeError(kErrorWrite, "There is no memory for the JPEG data."));
        return;
    }
    state.buffer = state.initial;
    if (setjmp(state.errors.jump)) {
        state.failWithLibraryMessage();
        return;
    }
    jpeg_create_compress(&state.info);
    state.created = true;
    jpeg_mem_dest(&state.info, &state.buffer, &state.length);
    state.info.image_width = JDIMENSION(width);
    state.info.image_height = JDIMENSION(height);
    state.info.input_components = 4;
    // libjpeg-turbo reads either channel order itself: no conversion pass and no copy of the pixels.
    state.info.in_color_space = state.bgra ? JCS_EXT_BGRA : JCS_EXT_RGBA;
    jpeg_set_defaults(&state.info);
    jpeg_set_quality(&state.info, state.quality, TRUE);
    jpeg_start_compress(&state.info, TRUE);
    if (!iccProfile.empty() && iccProfile.size() <= kMaxICCProfileBytes)
        jpeg_write_icc_profile(&state.info, iccProfile.data(), unsigned(iccProfile.size()));
}

JpegRowWriter::~JpegRowWriter() = default;

const base::Error& JpegRowWriter::error() const {
    return state_->error;
}

bool JpegRowWriter::write(const std::uint8_t* rows, std::size_t bytesPerRow, int count) {
    State& state = *state_;
    if (state.failed || state.finished) return false;
    if (!rows || count <= 0 || bytesPerRow < std::size_t(state.info.image_width) * 4 ||
        JDIMENSION(count) > state.info.image_height - state.info.next_scanline) {
        state.fail(makeError(kErrorWrite, "The rows do not fit the JPEG image."));
        return false;
    }
    if (setjmp(state.errors.jump)) {
        state.failWithLibraryMessage();
        return false;
    }
    constexpr int kRowsAtOnce = 16;
    JSAMPROW batch[kRowsAtOnce];
    for (int first = 0; first < count; first += kRowsAtOnce) {
        const int batchRows = std::min(kRowsAtOnce, count - first);
        for (int i = 0; i < batchRows; ++i)
            batch[i] = const_cast<JSAMPROW>(rows + std::size_t(first + i) * bytesPerRow);
        // A JPEG has no alpha: straight-alpha colour written as it is would show a pixel's full colour
        // however transparent it is (a bright fringe along a soft edge); such rows go over black.
        const std::size_t rowBytes = std::size_t(state.info.image_width) * 4;
        for (int i = 0; i < batchRows; ++i) {
            const std::uint8_t* row = batch[i];
            bool opaque = true;
            for (std::size_t x = 3; x < rowBytes && opaque; x += 4) opaque = row[x] == 255;
            if (opaque) continue;
            state.flattened.resize(rowBytes * kRowsAtOnce);
            std::uint8_t* out = state.flattened.data() + rowBytes * std::size_t(i);
            for (std::size_t x = 0; x < rowBytes; x += 4) {
                const unsigned alpha = row[x + 3];
                for (int c = 0; c < 3; ++c) out[x + c] = std::uint8_t((row[x + c] * alpha + 127) / 255);
                out[x + 3] = 255;
            }
            batch[i] = out;
        }
        jpeg_write_scanlines(&state.info, batch, JDIMENSION(batchRows));
    }
    return true;
}

base::Result<base::Data> JpegRowWriter::finish() {
    State& state = *state_;
    if (state.failed) return state.error;
    if (state.finished || state.info.next_scanline < state.info.image_height) {
        state.fail(makeError(kErrorWrite, "The JPEG image is missing rows."));
        return state.error;
    }
    if (setjmp(state.errors.jump)) {
        state.failWithLibraryMessage();
        return state.error;
    }
    jpeg_finish_compress(&state.info);
    state.finished = true;
    base::Data result(state.buffer, state.buffer + state.length);
    state.destroy();
    return result;
}

}  // namespace imageio::codec
