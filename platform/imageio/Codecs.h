// The format codecs behind ImageSource and ImageDestination: header reading, decoding and encoding.
#pragma once

#include "platform/base/Error.h"
#include "platform/base/Value.h"
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace base::File {
class Reader;
}

namespace imageio::rawsupport {
struct RawBytes;
}

namespace imageio::codec {

// What a header tells without decoding pixels.
struct Info {
    int width = 0;
    int height = 0;
    int orientation = 1;  // EXIF numbering, from the container where the format has one
    bool hasAlpha = false;
    bool gray = false;
    int depth = 8;
    // Entries of the image's property dictionary that come from the container ("{JFIF}", "{PNG}", ...).
    base::Dictionary properties;
};

// JPEG (libjpeg-turbo). targetSize > 0 decodes with the largest DCT reduction that keeps the longer
// side at or above targetSize (a fast thumbnail path); 0 decodes at full size.
base::Result<Info> jpegInfo(const std::uint8_t* data, std::size_t size);
base::Result<Bitmap> jpegDecode(const std::uint8_t* data, std::size_t size, int targetSize = 0);
// The same decode reading `file` from its start a piece at a time, as the decoder asks: only the
// image's own bytes are read and none is held beyond its piece.
base::Result<Bitmap> jpegDecodeFile(const ByteSource& file, int targetSize = 0);
base::Result<base::Data> jpegEncode(const Bitmap& bitmap, double quality);
// 8-bit pixels of four channels (RGBA, or BGRA as cameras give them) read in place, row by row.
struct PixelRows {
    const std::uint8_t* base = nullptr;
    int width = 0, height = 0;
    std::size_t bytesPerRow = 0;
    bool bgra = false;
};
base::Result<base::Data> jpegEncodeRows(const PixelRows& rows, double quality,
                                        const std::vector<std::uint8_t>& iccProfile);
// A JPEG compressed as its rows arrive, top row first, in strips of any height; each strip is read
// where it is and may be reused once write returns.
class JpegRowWriter {
public:
    JpegRowWriter(int width, int height, double quality, const std::vector<std::uint8_t>& iccProfile,
                  bool bgra = false);
    ~JpegRowWriter();
    JpegRowWriter(const JpegRowWriter&) = delete;
    JpegRowWriter& operator=(const JpegRowWriter&) = delete;
    // Compresses the next `count` rows, `bytesPerRow` apart. False, with error(), when they cannot be
    // compressed, go past the last row or an earlier step failed; the writer then takes no more rows.
    bool write(const std::uint8_t* rows, std::size_t bytesPerRow, int count);
    // The JPEG once every row has been written; the error otherwise.
    base::Result<base::Data> finish();
    const base::Error& error() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// PNG (libpng).
base::Result<Info> pngInfo(const std::uint8_t* data, std::size_t size);
// With targetSize > 0, an image larger than that is reduced to fit it (scaledToFit) as its rows are
// read, so that the whole image is never in memory (8 bits per channel; interlaced files, whose rows
// arrive in seven passes, are decoded whole first).
base::Result<Bitmap> pngDecode(const std::uint8_t* data, std::size_t size, int targetSize = 0);
base::Result<base::Data> pngEncode(const Bitmap& bitmap);

// TIFF (libtiff); index is the directory (page). Compression: 1 none, 5 LZW, 8 deflate. libtiff
// reads `bytes` where it seeks: a file's directories and the strips or tiles of the page it decodes,
// nothing else.
base::Result<std::size_t> tiffPageCount(const ByteSource& bytes);
base::Result<Info> tiffInfo(const ByteSource& bytes, std::size_t index);
// With targetSize > 0, an image larger than that is reduced to fit it (scaledToFit, 8 bits a
// channel) band by band as its strips or tiles are read.
base::Result<Bitmap> tiffDecode(const ByteSource& bytes, std::size_t index, int targetSize = 0);
// The resolution fields come from the dictionary's "{TIFF}" (exiv2 leaves a TIFF's own fields alone).
base::Result<base::Data> tiffEncode(const Bitmap& bitmap, int compression,
                                    const base::Dictionary& properties);
// Whether a TIFF-structured file is a DNG or another camera RAW (CFA or linear raw data).
bool tiffIsRaw(const ByteSource& bytes);

// BMP (Qt's reader), read only.
bool isBmp(const std::uint8_t* data, std::size_t size);
base::Result<Info> bmpInfo(const std::uint8_t* data, std::size_t size);
base::Result<Bitmap> bmpDecode(const std::uint8_t* data, std::size_t size);

// HEIF/HEIC (libheif). Pixels come as stored; the orientation comes from the Exif block.
struct HeifImage {
    Info info;
    base::Data exif;  // the bare Exif block (TIFF header onwards), empty when none
    base::Data xmp;
};
base::Result<std::size_t> heifImageCount(const std::uint8_t* data, std::size_t size);
base::Result<HeifImage> heifInfo(const std::uint8_t* data, std::size_t size, std::size_t index);
base::Result<Bitmap> heifDecode(const std::uint8_t* data, std::size_t size, std::size_t index,
                                int targetSize = 0);
// The pixels are stored as given and the orientation travels in the Exif block (no irot/imir
// transformation is written), as in every other format here.
base::Result<base::Data> heifEncode(const Bitmap& bitmap, double quality, const base::Data& exif,
                                    const base::Data& xmp);
bool heifHasEncoder();
// Whether the HEIF reader can decode AV1 pictures (AVIF).
bool heifHasAV1Decoder();
// Moves the file offsets that a HEIF's item locations (the "iloc" box of `meta`, its meta box whole)
// hold for items in the file: each becomes moved(offset). False, with nothing changed, when one
// cannot be moved (moved gives none, or the new value does not fit its field) or the box does not
// read as one.
bool heifMoveItemOffsets(std::uint8_t* meta, std::size_t size,
                         const std::function<std::optional<std::uint64_t>(std::uint64_t)>& moved);

// GIF (giflib): every frame composed onto the logical screen, with its delay.
struct GifFrame {
    Bitmap bitmap;
    double delayTime = 0;  // seconds, as stored
};
struct GifAnimation {
    int width = 0;
    int height = 0;
    int loopCount = 1;  // 0 loops forever; 1 when the file has no loop extension
    bool hasGlobalColorMap = false;
    std::vector<GifFrame> frames;
};
// decodePixels false reads the frame structure only (bitmaps stay empty) and skips the compressed pixels.
// With pixels, every frame is a whole screen, so the screen times the frames may not exceed kMaxPixels.
base::Result<GifAnimation> gifDecode(const std::uint8_t* data, std::size_t size, bool decodePixels);
// One frame as shown (composed over the frames before it) without keeping the earlier ones: the
// screen is the only canvas. The canvas is kept between calls, so asking for the frames in order
// reads the file once.
base::Result<Bitmap> gifDecodeFrame(const std::uint8_t* data, std::size_t size, std::size_t index);

// Camera RAW and DNG (LibRaw). Pixels come as stored (no rotation); the orientation is reported.
base::Result<Info> rawInfo(const std::uint8_t* data, std::size_t size);
// The same read from a file where it is (its headers alone).
base::Result<Info> rawInfo(const ByteSource& file);
// The pixels are the RAW filter's develop at its defaults, at full or half size: the picture the editor
// opens, so that the grid, the viewer and exports show an unedited RAW as the editor does (an embedded
// preview is the camera's own rendering, which that develop does not match, and is not used).
base::Result<Bitmap> rawDecode(const std::uint8_t* data, std::size_t size, bool halfSize);
// The same of bytes held with the key their develops are kept by.
base::Result<Bitmap> rawDecode(const rawsupport::RawBytes& bytes, bool halfSize);

// DNG (libtiff): an RGB image stored as 16-bit linear raw data with sRGB colour matrices, and the
// dictionary's camera entries (make, model, software, date, orientation).
base::Result<base::Data> dngEncode(const Bitmap& bitmap, const base::Dictionary& properties);

}  // namespace imageio::codec
