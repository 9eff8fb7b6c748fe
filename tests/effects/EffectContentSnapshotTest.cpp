// The shipped effect packs' thumbnails and look-up tables as contact sheets under $PIXQUA_SNAPSHOT_DIR.
#include "decorations/ContentTestSupport.h"
#include "editmodel/core/FilterConfigurationSet.h"
#include "effects/core/ZOVEffectTemplatesManager.h"

#include <gtest/gtest.h>

// Each effect's settings go into a fresh document and the table path is read back from there, so a
// table counts only if it arrives through applySettings, and nothing carries over from the effect
// before.
TEST(EffectContent, PackThumbnailsAndLookUpTables) {
    std::vector<ui::Image> thumbnails, tables;
    for (const auto& pack : ZOVEffectTemplatesManager::sharedManager().packs()) {
        thumbnails.push_back(pack->thumbnailImage());
        for (const auto& effect : pack->templates()) {
            FilterConfigurationSet document;
            document.applySettings(effect->filterSettings());
            std::string lut =
                document.parameterConfigurationNamed("ColorCube.LUTImage")->propertyValue().toString();
            // An empty path means the effect uses no table, so it adds no tile to the sheet.
            if (lut.empty()) continue;
            ui::Image table = ui::Image::namedAtPath(lut);
            // The colour-cube layout: a square of side c^3.
            int c = int(std::lround(std::cbrt(table.pixelWidth())));
            // Rounding the cube root gives the nearest candidate and the product confirms it: a
            // width of 125 gives c = 5 and passes, while 100 also rounds to 5 and fails against
            // 125.
            EXPECT_EQ(table.pixelWidth(), c * c * c) << lut;
            EXPECT_EQ(table.pixelHeight(), table.pixelWidth()) << lut;
            tables.push_back(table);
        }
    }
    EXPECT_EQ(thumbnails.size(), 5u);
    for (const ui::Image& thumbnail : thumbnails) EXPECT_FALSE(thumbnail.isNull());
    contenttest::writeContactSheet("effect-pack-thumbnails", thumbnails, 120, 3);
    contenttest::writeContactSheet("effect-look-up-tables", tables, 125);
}
