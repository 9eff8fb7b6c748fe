// GIF through giflib, record by record, so that every frame's size is checked before it is read.
#include "platform/imageio/Codecs.h"

#include <gif_lib.h>

#include <memory>

#include <algorithm>
#include <cstring>

namespace imageio::codec {
namespace {

struct MemoryInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position = 0;
};

int readInput(GifFileType* gif, GifByteType* buffer, int length) {
    auto* input = static_cast<MemoryInput*>(gif->UserData);
    if (length <= 0) return 0;
    std::size_t count = std::min(std::size_t(length), input->size - input->position);
    std::memcpy(buffer, input->data + input->position, count);
    input->position += count;
    return int(count);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

base::Error gifError(int code) {
    const char* text = GifErrorString(code);
    return makeError(kErrorCorrupt,
                     std::string("The GIF data cannot be decoded: ") + (text ? text : "unknown error"));
}

// The frames of all images together may not exceed the pixel limit either.
constexpr std::uint64_t kMaxFramePixels = kMaxPixels;

}  // namespace

base::Result<GifAnimation> gifDecode(const std::uint8_t* data, std::size_t size, bool decodePixels) {
    MemoryInput input{data, size};
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, readInput, &error));
    if (!gif) return gifError(error);
    GifAnimation animation;
    animation.width = gif->SWidth;
    animation.height = gif->SHeight;
    animation.hasGlobalColorMap = gif->SColorMap != nullptr;
    if (auto check = checkDimensions(std::uint64_t(std::max(0, animation.width)),
                                     std::uint64_t(std::max(0, animation.height)));
        !check)
        return check.error();

    Bitmap canvas;
    if (decodePixels) canvas = Bitmap(animation.width, animation.height);
    std::uint64_t totalPixels = 0;
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    std::vector<GifPixelType> line;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    do {
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return gifError(gif->Error);
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* extension = nullptr;
            if (DGifGetExtension(gif.get(), &code, &extension) == GIF_ERROR) return gifError(gif->Error);
            bool netscape = false;
            if (code == GRAPHICS_EXT_FUNC_CODE && extension && extension[0] >= 4) {
                DGifExtensionToGCB(extension[0], extension + 1, &control);
            } else if (code == APPLICATION_EXT_FUNC_CODE && extension && extension[0] >= 11) {
                netscape = std::memcmp(extension + 1, "NETSCAPE2.0", 11) == 0 ||
                           std::memcmp(extension + 1, "ANIMEXTS1.0", 11) == 0;
            }
            while (extension) {
                if (DGifGetExtensionNext(gif.get(), &extension) == GIF_ERROR) return gifError(gif->Error);
                if (netscape && extension && extension[0] >= 3 && extension[1] == 1) {
                    animation.loopCount = extension[2] | (extension[3] << 8);
                    netscape = false;
                }
            }
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gifError(gif->Error);
            const GifImageDesc& desc = gif->Image;
            if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0)
                return makeError(kErrorCorrupt, "The GIF data cannot be decoded: bad frame size.");
            totalPixels += std::uint64_t(desc.Width) * std::uint64_t(desc.Height);
            if (totalPixels > kMaxFramePixels || std::uint64_t(desc.Width) > kMaxDimension)
                return makeError(kErrorTooLarge, "The image is too large to decode.");
            GifFrame frame;
            frame.delayTime = control.DelayTime / 100.0;
            Bitmap previous;
            if (decodePixels && control.DisposalMode == DISPOSE_PREVIOUS) previous = canvas;
            const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
            line.assign(std::size_t(desc.Width), 0);
            // Interlaced images come in four passes.
            std::vector<int> rows;
            if (desc.Interlace) {
                const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4; ++pass)
                    for (int y = starts[pass]; y < desc.Height; y += steps[pass]) rows.push_back(y);
            } else {
                for (int y = 0; y < desc.Height; ++y) rows.push_back(y);
            }
            for (int row : rows) {
                if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) return gifError(gif->Error);
                if (!decodePixels || !colors) continue;
                int y = desc.Top + row;
                if (y >= canvas.height) continue;
                for (int x = 0; x < desc.Width && desc.Left + x < canvas.width; ++x) {
                    int index = line[std::size_t(x)];
                    if (index == control.TransparentColor || index >= colors->ColorCount) continue;
                    std::uint8_t* out = canvas.pixel(desc.Left + x, y);
                    out[0] = colors->Colors[index].Red;
                    out[1] = colors->Colors[index].Green;
                    out[2] = colors->Colors[index].Blue;
                    out[3] = 255;
                }
            }
            if (decodePixels) {
                frame.bitmap = canvas;
                if (control.DisposalMode == DISPOSE_BACKGROUND) {
                    for (int y = desc.Top; y < std::min(canvas.height, desc.Top + desc.Height); ++y)
                        for (int x = desc.Left; x < std::min(canvas.width, desc.Left + desc.Width); ++x)
                            std::memset(canvas.pixel(x, y), 0, 4);
                } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
                    canvas = std::move(previous);
                }
            }
            animation.frames.push_back(std::move(frame));
            control = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        }
    } while (record != TERMINATE_RECORD_TYPE);
    if (animation.frames.empty()) return makeError(kErrorCorrupt, "The GIF data holds no image.");
    return animation;
}

}  // namespace imageio::codec
