// Pixqua Pro: hands control to the application.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--version") == 0) {
            std::printf("Pixqua Pro %s\n", PIXQUA_VERSION);
            return 0;
        }
        if (std::strcmp(argv[index], "--help") == 0) {
            std::printf(
                "Usage: pixqua [--version] [--help]\n"
                "Pixqua Pro: camera, photo library, non-destructive editor, effects, frames,\n"
                "collage and fusion for Linux.\n");
            return 0;
        }
    }
    std::printf("Pixqua Pro %s: a photography application. The application window arrives with the app shell.\n",
                PIXQUA_VERSION);
    return 0;
}
