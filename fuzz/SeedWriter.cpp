// Writes the starting corpora of the fuzz targets: small files made by our own writers and the GIF,
// JPEG and PNG variants the tests draw, so that a brief run starts inside the formats rather than at
// empty input. Usage: fuzz_seeds <folder>; every target gets <folder>/<target>/<name>.
#include "platform/imageio/Codecs.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/Metadata.h"
#include "platform/imageio/PropertyKeys.h"
#include "platform/imageio/TypeIdentifiers.h"
#include "tests/platform/imageio/TestImages.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace imageio;

// Camera entries every metadata reader has to take apart.
base::Value cameraProperties(int orientation) {
    using namespace keys;
    // The orientation is a parameter so that the seeds carry different values; the callers pass 1,
    // 3, 5, 6 and 8, from the 1 to 8 that Exif defines.
    return base::Value::dictionary({
        {Orientation, orientation},
        {TIFFDictionary, base::Value::dictionary({{TIFFMake, "Maker"}, {TIFFModel, "Model 1"}})},
        {ExifDictionary, base::Value::dictionary({{ExifDateTimeOriginal, "2024:05:06 07:08:09"}})},
        {GPSDictionary, base::Value::dictionary({{GPSLatitude, 48.8584}, {GPSLatitudeRef, "N"}})},
        {ExifAuxDictionary, base::Value::dictionary({{ExifAuxLensModel, "Lens 4.25mm"}})},
    });
}

// Encodes one image through ImageDestination. Empty data stands for any failure, whether the type
// has no destination or finalize fails, and main turns it into an error that names the seed. The
// data is taken only after finalize succeeds.
base::Data written(const char* type, const Bitmap& image, const base::Value& properties) {
    auto destination = ImageDestination::createWithData(type);
    if (!destination) return {};
    destination->addImage(image, properties);
    return destination->finalize() ? destination->data() : base::Data();
}

// The compression is added to the TIFF dictionary that cameraProperties already filled, so the
// make and model stay. The callers pass TIFF's own codes: 1 for none, 5 for LZW and 8 for deflate.
base::Data tiffWithCompression(const Bitmap& image, int compression) {
    base::Value properties = cameraProperties(1);
    properties[keys::TIFFDictionary][keys::TIFFCompression] = compression;
    return written(types::TIFF, image, properties);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    // Small pictures keep the seeds short, which lets a fuzzer mutate them quickly; the 3 by 2 one
    // covers images smaller than a JPEG block of 8 by 8.
    const Bitmap opaque = testing::drawnImage(32, 24);
    const Bitmap translucent = testing::drawnImage(24, 16, true);
    const Bitmap tiny = testing::drawnImage(3, 2);

    std::map<std::string, base::Data> jpeg = {
        {"plain.jpg", written(types::JPEG, opaque, {})},
        {"camera.jpg", written(types::JPEG, opaque, cameraProperties(6))},
        {"tiny.jpg", written(types::JPEG, tiny, cameraProperties(8))},
    };
    std::map<std::string, base::Data> png = {
        {"opaque.png", written(types::PNG, opaque, {})},
        {"alpha.png", written(types::PNG, translucent, cameraProperties(3))},
    };
    std::map<std::string, base::Data> tiff = {
        {"none.tif", tiffWithCompression(opaque, 1)},
        {"lzw.tif", tiffWithCompression(translucent, 5)},
        {"deflate.tif", tiffWithCompression(tiny, 8)},
    };
    // Without an encoder this map stays empty, so the HEIF folder is created with no files.
    // Calling written regardless would give empty data and end the whole run with an error.
    std::map<std::string, base::Data> heif;
    if (codec::heifHasEncoder()) {
        heif["opaque.heic"] = written(types::HEIC, opaque, cameraProperties(6));
        heif["alpha.heic"] = written(types::HEIC, translucent, {});
    }
    std::map<std::string, base::Data> raw = {
        {"camera.dng", written(types::DNG, opaque, cameraProperties(1))},
    };
    using testing::GifTestFrame;
    // The second animation mixes disposal modes, so that a reader has to restore or clear earlier
    // frames as well as draw over them.
    std::map<std::string, base::Data> gif = {
        {"three.gif", testing::makeGif({0, 1, 2}, {10, 0, 25}, 0)},
        {"disposal.gif",
         testing::makeGifFrames({GifTestFrame{}, GifTestFrame{2, 2, 3, 2, 1, 0, DISPOSE_PREVIOUS},
                                 GifTestFrame{0, 0, 2, 2, 2, 0, DISPOSE_BACKGROUND},
                                 GifTestFrame{0, 0, 8, 6, 0, 0, DISPOSAL_UNSPECIFIED, 0}},
                                3)},
    };
    // Kept in a named value because both block writers below take the dictionary held inside it.
    const base::Value camera = cameraProperties(5);
    std::map<std::string, base::Data> blocks = {
        {"exif.bin", metadata::exifBlock(*camera.dictionaryValue())},
        {"xmp.xml", metadata::xmpPacket(*camera.dictionaryValue())},
    };

    // Joins sets by file name. Map insertion keeps the first entry of a repeated name, so a seed
    // added to two sets needs a name of its own or it is dropped here.
    auto merged = [](std::initializer_list<const std::map<std::string, base::Data>*> sets) {
        std::map<std::string, base::Data> all;
        for (const auto* set : sets) all.insert(set->begin(), set->end());
        return all;
    };
    // The keys are the folder names. The bare Exif and XMP blocks go only to the metadata target,
    // whose entry point also parses its input as each of those; they are not image files, so the
    // image source target does without them.
    const std::map<std::string, std::map<std::string, base::Data>> corpora = {
        {"fuzz_jpeg", jpeg},
        {"fuzz_png", png},
        {"fuzz_tiff", tiff},
        {"fuzz_heif", heif},
        {"fuzz_gif", gif},
        {"fuzz_raw", raw},
        {"fuzz_metadata", merged({&jpeg, &png, &tiff, &raw, &blocks})},
        {"fuzz_image_source", merged({&jpeg, &png, &tiff, &heif, &gif, &raw})},
    };
    int count = 0;
    for (const auto& [target, files] : corpora) {
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / target;
        // An existing folder is fine, so the tool can be run again on the same place; this
        // overload throws when a folder cannot be made.
        std::filesystem::create_directories(folder);
        for (const auto& [name, bytes] : files) {
            // A seed that could not be encoded stops the run, so that a broken writer is noticed
            // instead of quietly thinning a corpus. Files written before it stay.
            if (bytes.empty()) {
                std::fprintf(stderr, "fuzz_seeds: %s/%s could not be made\n", target.c_str(), name.c_str());
                return 1;
            }
            // Binary mode keeps newline bytes untouched on platforms that translate them, and
            // truncation replaces the seed of an earlier run.
            std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            if (!out) return 1;
            ++count;
        }
    }
    // Counts files, not distinct seeds, since several go to more than one target: 37 with a HEIF
    // encoder, 33 without, because its two seeds are used by two targets.
    std::printf("fuzz_seeds: %d seed files in %s\n", count, argv[1]);
    return 0;
}
