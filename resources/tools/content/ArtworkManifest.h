// The list of the bundle's named images and sounds (resources/Artwork/Manifest.txt), read by the
// bundle build, which renders and synthesises them, and by the tests, which check that each resolves.
#pragma once

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace artwork {

struct ImageEntry {
    std::string name;
    int width = 0, height = 0;  // points
    bool isTemplate = true;     // a white drawing the interface may tint; else drawn in its own colours
};

struct Manifest {
    std::vector<ImageEntry> images;
    std::vector<std::string> sounds;
};

// The scales every image is rendered at: Images/<name>.png, <name>@2x.png, <name>@3x.png.
inline constexpr int kScales[] = {1, 2, 3};

inline std::string imageFileName(const std::string& name, int scale) {
    return scale == 1 ? name + ".png" : name + "@" + std::to_string(scale) + "x.png";
}

// The parsed manifest, or nullopt with `error` set for an unreadable file or a malformed line.
inline std::optional<Manifest> readManifest(const std::string& path, std::string* error = nullptr) {
    auto fail = [&](const std::string& message) -> std::optional<Manifest> {
        if (error) *error = path + ": " + message;
        return std::nullopt;
    };
    std::ifstream in(path);
    if (!in) return fail("cannot be read");
    Manifest manifest;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string kind, name, mode;
        fields >> kind >> name;
        if (kind == "image") {
            ImageEntry entry{name};
            fields >> entry.width >> entry.height >> mode;
            if (!fields || name.empty() || entry.width <= 0 || entry.height <= 0 ||
                (mode != "template" && mode != "original"))
                return fail("line " + std::to_string(number) + " is not an image entry");
            entry.isTemplate = mode == "template";
            manifest.images.push_back(entry);
        } else if (kind == "sound" && !name.empty()) {
            manifest.sounds.push_back(name);
        } else {
            return fail("line " + std::to_string(number) + " is neither an image nor a sound");
        }
    }
    return manifest;
}

}  // namespace artwork
