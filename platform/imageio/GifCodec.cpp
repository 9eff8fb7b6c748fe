// GIF through giflib, record by record, so that every frame's size is checked before it is read.
// Frames are composed on one running canvas; a frame asked for alone keeps no earlier frame, and the
// canvas of the last such request is kept so that reading the frames in order costs each frame once.
#include "platform/imageio/Codecs.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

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
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

base::Error gifError(int code) {
    const char* text = GifErrorString(code);
    return makeError(kErrorCorrupt,
                     std::string("The GIF data cannot be decoded: ") + (text ? text : "unknown error"));
}

base::Error tooLarge() {
    return makeError(kErrorTooLarge, "The image is too large to decode.");
}

// The screen after a number of frames, and where in the file the next record starts.
struct Composition {
    std::size_t framesDone = 0;
    std::size_t position = 0;       // 0: the file has not been opened yet
    std::uint64_t framePixels = 0;  // the frames' own areas so far (bounded like one image)
    Bitmap canvas;
};

struct Header {
    int width = 0;
    int height = 0;
    bool hasGlobalColorMap = false;
};

// What to do after a frame has been seen.
enum class Next { Continue, Stop, StopAfterDisposal };

// Reads the file from `state`'s position. Every frame is composed on state.canvas when compose is set
// (its data is skipped otherwise) and handed to visit with its delay, before its disposal is applied.
// loopCount, when given, receives the loop extension's count.
base::Result<void> readFrames(const std::uint8_t* data, std::size_t size, Header& header, Composition& state,
                              bool compose, int* loopCount, const std::function<Next(double delay)>& visit) {
    MemoryInput input{data, size};
    int error = 0;
    GifFile gif(DGifOpen(&input, readInput, &error));
    if (!gif) return gifError(error);
    header.width = gif->SWidth;
    header.height = gif->SHeight;
    header.hasGlobalColorMap = gif->SColorMap != nullptr;
    if (auto check = checkDimensions(std::uint64_t(std::max(0, header.width)),
                                     std::uint64_t(std::max(0, header.height)));
        !check)
        return check.error();
    // A composition to go on with has this screen's canvas; anything else starts from the beginning.
    const std::size_t canvasBytes = std::size_t(header.width) * std::size_t(header.height) * 4;
    if (compose && (state.canvas.width != header.width || state.canvas.height != header.height ||
                    state.canvas.pixels.size() != canvasBytes)) {
        state = Composition();
        state.canvas = Bitmap(header.width, header.height);
    }
    if (state.position != 0) input.position = std::min(state.position, size);
    Bitmap& canvas = state.canvas;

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
                    if (loopCount) *loopCount = extension[2] | (extension[3] << 8);
                    netscape = false;
                }
            }
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return gifError(gif->Error);
            const GifImageDesc& desc = gif->Image;
            if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0)
                return makeError(kErrorCorrupt, "The GIF data cannot be decoded: bad frame size.");
            state.framePixels += std::uint64_t(desc.Width) * std::uint64_t(desc.Height);
            if (state.framePixels > kMaxPixels || std::uint64_t(desc.Width) > kMaxDimension)
                return tooLarge();
            if (!compose) {
                int codeSize = 0;
                GifByteType* block = nullptr;
                if (DGifGetCode(gif.get(), &codeSize, &block) == GIF_ERROR) return gifError(gif->Error);
                while (block)
                    if (DGifGetCodeNext(gif.get(), &block) == GIF_ERROR) return gifError(gif->Error);
                ++state.framesDone;
                state.position = input.position;
                Next next = visit(control.DelayTime / 100.0);
                control = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
                if (next != Next::Continue) return {};
                continue;
            }
            // The part of the canvas under the frame, clipped to the screen.
            const int left = desc.Left, top = desc.Top;
            const int right = std::max(left, std::min(canvas.width, left + desc.Width));
            const int bottom = std::max(top, std::min(canvas.height, top + desc.Height));
            // "Restore to previous" keeps only what the frame covers.
            std::vector<std::uint8_t> covered;
            if (control.DisposalMode == DISPOSE_PREVIOUS && right > left)
                for (int y = top; y < bottom; ++y)
                    covered.insert(covered.end(), canvas.pixel(left, y), canvas.pixel(right, y));
            const ColorMapObject* colors = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
            line.assign(std::size_t(desc.Width), 0);
            // Interlaced images come in four passes.
            const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
            const int passes = desc.Interlace ? 4 : 1;
            for (int pass = 0; pass < passes; ++pass) {
                const int start = desc.Interlace ? starts[pass] : 0, step = desc.Interlace ? steps[pass] : 1;
                for (int row = start; row < desc.Height; row += step) {
                    if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR)
                        return gifError(gif->Error);
                    const int y = top + row;
                    if (!colors || y >= bottom) continue;
                    for (int x = left; x < right; ++x) {
                        int index = line[std::size_t(x - left)];
                        if (index == control.TransparentColor || index >= colors->ColorCount) continue;
                        std::uint8_t* out = canvas.pixel(x, y);
                        out[0] = colors->Colors[index].Red;
                        out[1] = colors->Colors[index].Green;
                        out[2] = colors->Colors[index].Blue;
                        out[3] = 255;
                    }
                }
            }
            ++state.framesDone;
            state.position = input.position;
            const Next next = visit(control.DelayTime / 100.0);
            if (next == Next::Stop) return {};
            if (control.DisposalMode == DISPOSE_BACKGROUND) {
                for (int y = top; y < bottom; ++y)
                    std::fill(canvas.pixel(left, y), canvas.pixel(right, y), std::uint8_t(0));
            } else if (control.DisposalMode == DISPOSE_PREVIOUS && !covered.empty()) {
                const std::size_t rowBytes = std::size_t(right - left) * 4;
                for (int y = top; y < bottom; ++y)
                    std::memcpy(canvas.pixel(left, y), covered.data() + std::size_t(y - top) * rowBytes,
                                rowBytes);
            }
            control = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
            if (next == Next::StopAfterDisposal) return {};
        }
    } while (record != TERMINATE_RECORD_TYPE);
    return {};
}

// The canvas kept between single-frame reads: one, and only of a moderate screen.
constexpr std::uint64_t kMaxKeptCanvasPixels = 4096ull * 4096ull;

struct KeptComposition {
    std::size_t dataSize = 0;
    std::size_t prefixHash = 0;  // of the bytes before the composition's position
    Composition composition;
};

std::mutex keptMutex;
KeptComposition kept;

std::size_t hashPrefix(const std::uint8_t* data, std::size_t length) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data), length));
}

// The kept composition when it belongs to these bytes and stands at or before frame `index`.
Composition takeKept(const std::uint8_t* data, std::size_t size, std::size_t index) {
    std::lock_guard lock(keptMutex);
    const Composition& candidate = kept.composition;
    if (candidate.position == 0 || kept.dataSize != size || candidate.framesDone > index ||
        candidate.position > size || kept.prefixHash != hashPrefix(data, candidate.position))
        return {};
    Composition taken = std::move(kept.composition);
    kept = KeptComposition();
    return taken;
}

void keep(const std::uint8_t* data, std::size_t size, Composition composition) {
    std::size_t hash = hashPrefix(data, composition.position);
    std::lock_guard lock(keptMutex);
    kept = KeptComposition{size, hash, std::move(composition)};
}

}  // namespace

base::Result<GifAnimation> gifDecode(const std::uint8_t* data, std::size_t size, bool decodePixels) {
    GifAnimation animation;
    Header header;
    Composition structure;
    std::vector<double> delays;
    if (auto read = readFrames(data, size, header, structure, false, &animation.loopCount,
                               [&](double delay) {
                                   delays.push_back(delay);
                                   return Next::Continue;
                               });
        !read)
        return read.error();
    if (delays.empty()) return makeError(kErrorCorrupt, "The GIF data holds no image.");
    animation.width = header.width;
    animation.height = header.height;
    animation.hasGlobalColorMap = header.hasGlobalColorMap;
    for (double delay : delays) animation.frames.push_back(GifFrame{Bitmap(), delay});
    if (!decodePixels) return animation;

    // Every frame is a whole screen: together they stay within the pixel limit of one image.
    const std::uint64_t screen = std::uint64_t(header.width) * std::uint64_t(header.height);
    if (screen * delays.size() > kMaxPixels) return tooLarge();
    Composition composition;
    std::size_t index = 0;
    if (auto read = readFrames(data, size, header, composition, true, nullptr,
                               [&](double) {
                                   if (index + 1 == animation.frames.size()) {
                                       animation.frames[index++].bitmap = std::move(composition.canvas);
                                       return Next::Stop;
                                   }
                                   animation.frames[index++].bitmap = composition.canvas;
                                   return Next::Continue;
                               });
        !read)
        return read.error();
    return animation;
}

base::Result<Bitmap> gifDecodeFrame(const std::uint8_t* data, std::size_t size, std::size_t index) {
    Composition composition = takeKept(data, size, index);
    Header header;
    Bitmap frame;
    bool found = false, keepCanvas = false;
    auto read = readFrames(data, size, header, composition, true, nullptr, [&](double) {
        if (composition.framesDone <= index) return Next::Continue;
        found = true;
        // A later frame is read faster from this canvas, unless this was the last one.
        const std::uint64_t pixels = std::uint64_t(header.width) * std::uint64_t(header.height);
        keepCanvas = pixels <= kMaxKeptCanvasPixels && composition.position < size &&
                     data[composition.position] != ';';
        if (keepCanvas) {
            frame = composition.canvas;
            return Next::StopAfterDisposal;
        }
        frame = std::move(composition.canvas);
        return Next::Stop;
    });
    if (!read) return read.error();
    if (!found) return makeError(kErrorIndex, "The GIF has no such frame.");
    if (keepCanvas) keep(data, size, std::move(composition));
    return frame;
}

}  // namespace imageio::codec
