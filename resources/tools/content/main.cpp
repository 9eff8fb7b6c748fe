// Writes the bundle content that is computed rather than stored: look-up tables, textures, frame, sticker and
// pattern images, thumbnails. Usage: pixqua_content <bundle folder>
#include "Content.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <bundle folder>\n", argv[0]);
        return 2;
    }
    content::setOutputRoot(argv[1]);
    content::generateEffects();
    content::generateFilterSplash();
    content::generateFrames();
    content::generateStickers();
    content::generatePatterns();
    content::generateImages();
    content::generateModeIcons();
    return 0;
}
