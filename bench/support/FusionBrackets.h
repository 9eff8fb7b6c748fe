// Three exposure brackets of one synthetic scene (a sky band, a smooth colour field and, when asked, a
// fine texture) written once per run, for the fusion benchmarks that read files as enfuse does.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/File.h"
#include "platform/imageio/Bitmap.h"
#include "platform/imageio/Codecs.h"

namespace benchsupport {

struct FusionBrackets {
    enum class Format { PNG, JPEG };

    std::filesystem::path folder;
    std::vector<std::string> files;

    // Brackets at gains 0.4, 1 and 2.2 of `width` x `height` pixels in `folderName` under the temporary
    // folder; `detail` adds a fine checker of +-0.04 to the red and blue channels.
    FusionBrackets(const std::string& folderName, int width, int height, Format format, bool detail)
        : folder(std::filesystem::temp_directory_path() / folderName) {
        std::filesystem::create_directories(folder);
        const float offset = detail ? 0.1f : 0.2f;
        for (float gain : {0.4f, 1.0f, 2.2f}) {
            imageio::Bitmap encoded(width, height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const float u = float(x) / width, v = float(y) / height;
                    const float texture = detail ? (((x / 7 + y / 5) % 2) ? 0.04f : -0.04f) : 0.0f;
                    const float base[3] = {offset + 0.6f * u * v + texture,
                                           0.5f * std::sin(9 * u) * std::sin(7 * v) + 0.5f,
                                           v < 0.3f ? 0.9f : 0.3f * u + texture};
                    std::uint8_t* out = encoded.pixel(x, y);
                    for (int c = 0; c < 3; ++c)
                        out[c] = std::uint8_t(std::clamp(base[c] * gain, 0.0f, 1.0f) * 255);
                    out[3] = 255;
                }
            const bool jpeg = format == Format::JPEG;
            const std::string file =
                (folder / ("bracket-" + std::to_string(files.size()) + (jpeg ? ".jpg" : ".png"))).string();
            auto data = jpeg ? imageio::codec::jpegEncode(encoded, 0.9) : imageio::codec::pngEncode(encoded);
            if (data) (void)base::File::writeAtomically(file, *data);
            files.push_back(file);
        }
    }
};

}  // namespace benchsupport
