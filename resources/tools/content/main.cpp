// Writes the bundle content that is computed rather than stored: look-up tables, textures, frame, sticker and
// pattern images, thumbnails, the named images rendered from their drawings, the named sounds and the
// application icon. Usage: pixqua_content <bundle folder> <resources folder>
#include "Content.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <bundle folder> <resources folder>\n", argv[0]);
        return 2;
    }
    const std::string resources = argv[2];
    content::setOutputRoot(argv[1]);
    content::generateEffects();
    content::generateFilterSplash();
    content::generateFrames();
    content::generateStickers();
    content::generatePatterns();
    content::generateArtwork(resources + "/Artwork");
    content::generateSounds(resources + "/Artwork");
    content::generateApplicationIcon(resources + "/desktop/pixqua.svg");
    return 0;
}
