// The bundle's named images and sounds: every name the code loads by string resolves at every scale; each
// image is drawn at its size in the set's one style (white on transparent unless it keeps its own
// colours); each sound is a short, clean, normalised PCM file the sound output plays as it is. Contact
// sheets of the whole set go to $PIXQUA_SNAPSHOT_DIR/artwork.
#include "platform/ui/Image.h"
#include "resources/tools/content/ArtworkManifest.h"
#include "support/TestSupport.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The source tree gives the manifest, the SVG drawings and the code to scan; the bundle gives the
// image and sound files that are checked. Comparing the two catches an entry that was never built
// into the bundle.
const fs::path kSource = PIXQUA_SOURCE_DIR;
const fs::path kBundle = PIXQUA_TEST_BUNDLE_DIR;

// Read once, on the first call, and shared by the tests of the process. A failed read is reported
// in the test that asks first and leaves an empty manifest, so the tests that loop over it first
// check that it has entries.
const artwork::Manifest& manifest() {
    static const artwork::Manifest loaded = [] {
        std::string error;
        auto read = artwork::readManifest((kSource / "resources/Artwork/Manifest.txt").string(), &error);
        if (!read) ADD_FAILURE() << error;
        return read.value_or(artwork::Manifest{});
    }();
    return loaded;
}

std::set<std::string> manifestImageNames() {
    std::set<std::string> names;
    for (const auto& entry : manifest().images) names.insert(entry.name);
    return names;
}

// The image names the code passes by string, each with the first place it occurs ("file:line"): the
// literals handed to the image-by-name look-ups (skipping localised titles and name prefixes that are
// completed at run time), and the literals of the tables of image names (buttons, badges, icons,
// overlays, tabs, menu and share images, mode icons, white-balance icons, text handles, the information
// drawer's rows).
std::map<std::string, std::string> imageNamesInCode() {
    // Walked recursively. A folder that does not exist makes the iterator throw, so a renamed
    // folder fails the test instead of quietly dropping out of the scan.
    static const char* const kFolders[] = {"app",       "browser",     "viewer",     "editor", "tools",
                                           "editmodel", "decorations", "effects",    "engine", "library",
                                           "camera",    "common",      "platform/ui", "compose"};
    // The scan goes line by line, so a name is tied to its call only when both stand on the same
    // line. Comments are not stripped: a call quoted in one counts too.
    static const char* const kCalls[] = {"Image::named(", "sharedImage(", "ViewerGlyphs::named(",
                                         "makeButton("};
    // Group 1 is the text between the quotes; an escaped quote inside does not end the literal.
    static const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
    // Has to match the whole literal: "Info-News" passes, while text with a space, a dot or a
    // slash does not count as an image name.
    static const std::regex plainName(R"([A-Za-z][A-Za-z0-9_-]*)");
    // Recognises a name by its form alone, wherever it stands, with the quotes on both sides so
    // that part of a longer string does not match. "MapButton" fits by its ending; "ModeIconFocus"
    // has none of the endings and needs its own alternative. A new family of table names has to be
    // added here to be checked.
    static const std::regex tableName(
        R"re("([A-Z][A-Za-z0-9]*(?:Button|Badge|Icon|Overlay|Tab|Action|Activity|ActivityImage|GroupItem|FrameItem)|ModeIcon[A-Za-z]+|WB[A-Z][a-z]+|[A-Z][A-Za-z]*-12)")re");
    // Takes the middle string of a row of three whose last ends in a colon: {"x", "Info-News",
    // "News:"} gives Info-News.
    static const std::regex drawerRow(R"re(\{"[^"]*", "([^"]+)", "[A-Za-z]+:"\})re");

    std::map<std::string, std::string> names;
    for (const char* folder : kFolders) {
        for (const auto& file : fs::recursive_directory_iterator(kSource / folder)) {
            const auto extension = file.path().extension();
            if (!file.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
            std::ifstream in(file.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                const std::string where =
                    fs::relative(file.path(), kSource).string() + ":" + std::to_string(number);
                for (const char* call : kCalls) {
                    const auto start = line.find(call);
                    if (start == std::string::npos) continue;
                    // Searching from the call to the end of the line takes in each literal after
                    // it, so both names of a conditional argument are found, and literals before
                    // the call are left alone.
                    for (auto it = std::sregex_iterator(line.begin() + long(start), line.end(), literal);
                         it != std::sregex_iterator(); ++it) {
                        const std::string value = (*it)[1];
                        // Match positions count from the call, so its offset is added back to get
                        // positions in the line.
                        const std::string before = line.substr(0, std::size_t(it->position(0) + long(start)));
                        const auto after = line.find_first_not_of(
                            ' ', std::size_t(it->position(0) + long(start) + it->length(0)));
                        // In makeButton(localized("Done"), "DoneButton") the first literal is
                        // dropped as a title and the second is kept.
                        const bool localised = before.size() >= 10 && before.ends_with("localized(");
                        // A literal followed by a plus sign, as in named("Mode" + kind), is only
                        // the start of a name and could not be found in the set.
                        const bool prefix = after != std::string::npos && line[after] == '+';
                        if (localised || prefix || !std::regex_match(value, plainName)) continue;
                        // emplace leaves an existing entry alone, so the place reported stays the
                        // first one met.
                        names.emplace(value, where);
                    }
                }
                // The table patterns run over the whole line, whether or not it holds a call; a
                // name already found above is simply not added again.
                for (const auto* pattern : {&tableName, &drawerRow})
                    for (auto it = std::sregex_iterator(line.begin(), line.end(), *pattern);
                         it != std::sregex_iterator(); ++it) {
                        const std::string value = (*it)[1];
                        if (!value.starts_with("CI")) names.emplace(value, where);  // filter names
                    }
            }
        }
    }
    return names;
}

struct Coverage {
    double opaque = 0;         // share of pixels at least half opaque
    bool darkInk = false;      // some well opaque pixel is not light (a template should be white)
    bool transparent = false;  // some pixel is clear
};

// Expects an image with pixels: for an empty one the share would be zero divided by zero. The
// callers assert that the image is not null first.
Coverage coverage(const QImage& image) {
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    Coverage result;
    int opaque = 0;
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor colour = pixels.pixelColor(x, y);
            if (colour.alpha() >= 128) ++opaque;
            if (colour.alpha() < 8) result.transparent = true;
            // The darkest channel decides, so a saturated colour counts as dark ink as well: pure
            // red has a minimum of 0. Requiring an alpha of 230 keeps soft, half-covered edge
            // pixels out of the judgement.
            if (colour.alpha() >= 230 && std::min({colour.red(), colour.green(), colour.blue()}) < 200)
                result.darkInk = true;
        }
    result.opaque = double(opaque) / (pixels.width() * pixels.height());
    return result;
}

// Each byte goes through uint8_t because char may be signed, and a byte such as 0x80 would
// otherwise spread ones over the higher bits. The bytes 80 BB 00 00 give 48000. The caller makes
// sure that four bytes exist at the offset.
std::uint32_t le32(const std::vector<char>& bytes, std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) | std::uint32_t(std::uint8_t(bytes[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 3])) << 24;
}

// The result is unsigned; samples are cast to int16_t by the caller, so the bytes 00 80 become
// -32768.
std::uint16_t le16(const std::vector<char>& bytes, std::size_t at) {
    return std::uint16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8);
}

// The set on one background, each image at 2x with its name under it; on white, templates are shown
// as the interface tints them on light ground (dark).
void writeContactSheet(const std::string& name, QColor background, bool tintTemplates) {
    const fs::path folder = testsupport::snapshotDir();
    // Without a snapshot folder no sheet is made, and the checks of the calling test are
    // unaffected.
    if (folder.empty()) return;
    // The names are drawn with Qt's text, which needs an application object.
    static int argc = 1;
    // Qt keeps referring to argc and argv for as long as the application object lives, so they are
    // static too.
    static char name0[] = "test_resources";
    static char* argv[] = {name0, nullptr};
    // Made only when there is no application yet, and kept until the process ends, so the second
    // sheet uses the same one.
    static QGuiApplication* application = QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
    (void)application;
    constexpr int kCell = 150, kColumns = 10, kScale = 2;
    const auto& images = manifest().images;
    // Rounded up, so that a last row that is not full still gets its space: 101 images take 11
    // rows.
    const int rows = int((images.size() + kColumns - 1) / kColumns);
    QImage sheet(kColumns * kCell, rows * kCell, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(background);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QFont font;
    font.setPixelSize(11);
    painter.setFont(font);
    const QColor text = background.lightness() > 128 ? QColor(60, 60, 60) : QColor(200, 200, 200);
    for (std::size_t index = 0; index < images.size(); ++index) {
        const auto& entry = images[index];
        QImage pixels =
            QImage(QString::fromStdString(
                       (kBundle / "Images" / artwork::imageFileName(entry.name, kScale)).string()))
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // A missing file gives a null image, which cannot be painted on. Its cell then shows the
        // name alone.
        if (tintTemplates && entry.isTemplate && !pixels.isNull()) {
            QPainter tint(&pixels);
            // SourceIn keeps the alpha of the drawing and replaces its colour, so the soft edges
            // survive the tint.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(pixels.rect(), QColor(28, 28, 30));
        }
        // The picture gets 130 by 114 pixels, starting 10 below the top of the cell, and so ends
        // above the name, which starts at 126.
        const QSize box(kCell - 20, kCell - 36);
        // Large images are shrunk and small ones stay at their own size: 260 by 114 becomes 130 by
        // 57.
        const QSize fitted = pixels.width() > box.width() || pixels.height() > box.height()
                                 ? pixels.size().scaled(box, Qt::KeepAspectRatio)
                                 : pixels.size();
        // Filled row by row: index 23 lands in column 3 of row 2, at (450, 300).
        const int x = int(index % kColumns) * kCell, y = int(index / kColumns) * kCell;
        painter.drawImage(
            QRect(QPoint(x + (kCell - fitted.width()) / 2, y + 10 + (kCell - 36 - fitted.height()) / 2),
                  fitted),
            pixels);
        painter.setPen(text);
        painter.drawText(QRect(x + 2, y + kCell - 24, kCell - 4, 20), Qt::AlignCenter,
                         QString::fromStdString(entry.name));
    }
    // Painting has to be finished before the image is saved.
    painter.end();
    // Saving does not create folders, so this comes first.
    fs::create_directories(folder / "artwork");
    EXPECT_TRUE(sheet.save(QString::fromStdString((folder / "artwork" / (name + ".png")).string())));
}

}  // namespace

// Checks one direction only: a name in the set that the code does not use is no failure. The files
// are only looked for here; the next test decodes them.
TEST(Artwork, EveryImageNameInTheCodeIsInTheSetAndResolvesAtEveryScale) {
    const auto inSet = manifestImageNames();
    const auto names = imageNamesInCode();
    // The scan finds the known kinds of call and table (a scan that finds nothing checks nothing).
    for (const char* known :
         {"MapButton", "SelectedStateOverlay", "ModeIconFocus", "Info-News", "NewGroupItem",
          "InvertedCircularGradientButton", "RepeatAdjustmentsAction", "ShowOriginalButton"})
        EXPECT_TRUE(names.count(known)) << known;
    for (const auto& [name, where] : names) {
        EXPECT_TRUE(inSet.count(name))
            << name << " (" << where << ") is not in resources/Artwork/Manifest.txt";
        for (int scale : artwork::kScales)
            EXPECT_TRUE(fs::is_regular_file(kBundle / "Images" / artwork::imageFileName(name, scale)))
                << name << " (" << where << ") at " << scale << "x";
    }
}

TEST(Artwork, EveryImageIsDrawnAtItsSizeInTheSetsStyle) {
    // An empty or cut-short manifest would let the loop below pass with little or nothing checked.
    ASSERT_GT(manifest().images.size(), 100u);
    ui::Image::setBundleImageFolder((kBundle / "Images").string());
    for (const auto& entry : manifest().images) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(fs::is_regular_file(kSource / "resources/Artwork" / (entry.name + ".svg")));
        for (int scale : artwork::kScales) {
            const ui::Image image = ui::Image::fromFile(
                (kBundle / "Images" / artwork::imageFileName(entry.name, scale)).string());
            ASSERT_FALSE(image.isNull()) << scale << "x";
            // The manifest gives the size at 1x: an entry 44 wide has to be 88 pixels wide at 2x.
            EXPECT_EQ(image.pixelWidth(), entry.width * scale);
            EXPECT_EQ(image.pixelHeight(), entry.height * scale);
            EXPECT_EQ(image.scale(), scale);
            const Coverage drawn = coverage(image.qimage());
            // For a 44 by 44 image at 1x, 2% means at least 39 of its 1936 pixels.
            EXPECT_GT(drawn.opaque, 0.02) << scale << "x: (nearly) blank";
            EXPECT_TRUE(drawn.transparent) << scale << "x: no transparent ground";
            if (entry.isTemplate) {
                EXPECT_FALSE(drawn.darkInk) << scale << "x: a template drawn in a dark colour";
            }
        }
        const ui::Image named = ui::Image::namedIfPresent(entry.name);
        ASSERT_FALSE(named.isNull());
        // An image looked up by name reports its size in points, the same whichever scale was
        // loaded.
        EXPECT_EQ(named.size(), (base::Size{double(entry.width), double(entry.height)}));
    }
    ui::Image::setBundleImageFolder("");
    writeContactSheet("contact-sheet-dark", QColor(28, 28, 30), false);
    // White templates would vanish on white, so only this sheet tints them.
    writeContactSheet("contact-sheet-white", QColor(255, 255, 255), true);
}

TEST(Artwork, EverySoundIsShortCleanNormalisedPcm) {
    ASSERT_FALSE(manifest().sounds.empty());
    for (const char* required :
         {"Tick", "FocusBeep", "short_double_high", "short_double_low", "short_low_high"})
        EXPECT_NE(std::find(manifest().sounds.begin(), manifest().sounds.end(), required),
                  manifest().sounds.end())
            << required;
    for (const auto& name : manifest().sounds) {
        SCOPED_TRACE(name);
        std::ifstream in(kBundle / "Sounds" / (name + ".wav"), std::ios::binary);
        ASSERT_TRUE(in) << "missing";
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Covers the fixed header offsets read below, the last of which ends at byte 43.
        ASSERT_GE(bytes.size(), 44u);
        ASSERT_EQ(std::string(bytes.data(), 4), "RIFF");
        ASSERT_EQ(std::string(bytes.data() + 8, 8), "WAVEfmt ");
        EXPECT_EQ(le16(bytes, 20), 1);       // PCM
        EXPECT_EQ(le16(bytes, 22), 2);       // stereo
        EXPECT_EQ(le32(bytes, 24), 48000u);  // the sound output's rate
        EXPECT_EQ(le16(bytes, 34), 16);
        // The data has to follow the format fields directly, so a file with another chunk in
        // between fails here.
        ASSERT_EQ(std::string(bytes.data() + 36, 4), "data");
        const std::uint32_t dataBytes = le32(bytes, 40);
        // Nothing may follow the samples. This also keeps the reads in the loop inside the file.
        ASSERT_EQ(dataBytes + 44, bytes.size());
        // A frame is two channels of two bytes. A sound of 0.1 s has 4800 frames, 19200 bytes of
        // data and 19244 in the file.
        const std::size_t frames = dataBytes / 4;
        EXPECT_GE(frames, 48000u / 100) << "shorter than 10 ms";
        EXPECT_LE(frames, 48000u / 2) << "longer than half a second";
        std::vector<double> left;
        for (std::size_t frame = 0; frame < frames; ++frame) {
            const auto l = std::int16_t(le16(bytes, 44 + frame * 4)),
                       r = std::int16_t(le16(bytes, 46 + frame * 4));
            // Both channels have to be the same, which is why the level checks below look at the
            // left one only.
            EXPECT_EQ(l, r);
            left.push_back(l / 32768.0);
        }
        double peak = 0;
        for (double sample : left) peak = std::max(peak, std::abs(sample));
        // Together with the next check this leaves peaks from 16385 to 31129 of 32768.
        EXPECT_GT(peak, 0.5) << "not normalised";
        EXPECT_LT(peak, 0.95) << "no headroom";
        // Smooth edges: no click when the sound starts or stops.
        EXPECT_LT(std::abs(left.front()), 0.01);
        // An edge sample may be at most 327 of 32768 away from silence.
        EXPECT_LT(std::abs(left.back()), 0.01);
    }
}

TEST(Artwork, ApplicationIconAtTheIconThemeSizes) {
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const QImage icon(QString::fromStdString(
            (kBundle / "desktop/icons/hicolor" / folder / "apps/pixqua.png").string()));
        ASSERT_FALSE(icon.isNull()) << folder;
        EXPECT_EQ(icon.size(), QSize(size, size)) << folder;
        // At least half of the icon has to be solid, far more than the 2% asked of the interface
        // images, and no clear ground is required.
        EXPECT_GT(coverage(icon).opaque, 0.5) << folder;
    }
}
