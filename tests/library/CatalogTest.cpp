// The catalog: the application's container, AssetMap and its records, the value transformers.
#include "app/core/AppCatalog.h"
#include "library/core/AssetInfoMO.h"
#include "library/core/AssetMap.h"
#include "library/core/CatalogModel.h"
#include "library/core/ValueTransformers.h"
#include "platform/base/Log.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Stands in for a library asset. The map and record calls below need nothing of an asset but
// localIdentifier(), which returns a reference into this struct.
struct FakeLibraryAsset {
    std::string identifier;
    const std::string& localIdentifier() const { return identifier; }
};

// Opens the store at the path, creating it on first use. Calling it again with the same path is
// how the tests reopen a catalog. The path has to be set before loading, and a load error is
// recorded as a test failure while the container is still returned.
std::shared_ptr<store::PersistentContainer> openCatalog(const std::filesystem::path& path) {
    auto container =
        std::make_shared<store::PersistentContainer>(kCatalogContainerName, catalogManagedObjectModel());
    container->setStorePath(path.string());
    container->loadPersistentStores([](const std::string&, const std::optional<base::Error>& error) {
        EXPECT_FALSE(error) << error->localizedDescription;
    });
    return container;
}

// Collects log lines for as long as it lives and keeps them off stderr. The observer holds a
// pointer to this object, so the destructor detaches it before the vector goes away. Lines are
// copied into strings because a view does not own its text.
class LogLines {
public:
    LogLines() {
        base::setLogToStderr(false);
        base::setLogObserver([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~LogLines() {
        base::setLogObserver(nullptr);
        base::setLogToStderr(true);
    }
    std::vector<std::string> lines;
};

}  // namespace

TEST(AppCatalog, CreatesTheContainerOnceUnderTheCatalogFolder) {
    AppCatalog catalog;
    auto context = catalog.managedObjectContext();  // first touch creates and loads the container
    auto container = catalog.persistentContainer();
    // Asking again must give the same container; a second one would have its own context.
    EXPECT_EQ(container, catalog.persistentContainer());
    EXPECT_EQ(context, container->viewContext());
    EXPECT_EQ(container->name(), "Pixqua");
    EXPECT_TRUE(container->isLoaded());
    const char* home = std::getenv("PIXQUA_HOME");
    // Fatal, because building a path from a null pointer is undefined. The test run has to set
    // this variable.
    ASSERT_TRUE(home);
    EXPECT_EQ(container->storePath(), (std::filesystem::path(home) / "Catalog" / "Pixqua.sqlite").string());
    // Loading alone puts the file on disk; nothing has been saved here.
    EXPECT_TRUE(std::filesystem::exists(container->storePath()));
}

TEST(AssetMapCatalog, RecordsAreCreatedOnceSavedAndFoundAfterReopening) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "Pixqua.sqlite";
    FakeLibraryAsset photo{"1C2D/L0/001"}, other{"9F00/L0/001"};
    base::Dictionary settings{{"Tune", base::Value::dictionary({{"Exposure", base::Value(0.5f)}})}};
    {
        // This container and map live only inside the block, so what is checked after it comes
        // from the store on disk.
        auto container = openCatalog(path);
        AssetMap map(container);
        EXPECT_EQ(map.count(), 0u);
        // Without the second argument a lookup never creates. With true it creates the record
        // once, and a repeated call returns that same record, which keeps the count at 1.
        EXPECT_FALSE(map.assetMOForAsset(photo));
        auto record = map.assetMOForAsset(photo, true);
        ASSERT_TRUE(record);
        EXPECT_EQ(map.assetMOForAsset(photo, true), record);
        EXPECT_EQ(map.count(), 1u);
        // A record made through the map has no store type, whereas one inserted with
        // newAssetWithPHAsset has 0.
        EXPECT_FALSE(record->storeType());
        record->setBracketType(1);
        // The top of an unsigned byte's range: read back through a signed byte it would be -1 and
        // not 255.
        record->setBracketIndex(255);
        record->setBracketLabel(std::string("HDR"));
        record->setAdjustmentData(settings);

        // Writing none on a record without info still creates the info record.
        auto plain = map.assetMOForAsset(other, true);
        plain->setAdjustmentData(std::nullopt);
        ASSERT_TRUE(plain->info());
        EXPECT_FALSE(plain->adjustmentData());
        EXPECT_EQ(plain->info()->asset(), plain);
        // Writes both records. Without this save the reopened map could not count 2.
        ASSERT_TRUE(container->viewContext()->save());
    }
    auto container = openCatalog(path);
    AssetMap map(container);
    // Nothing was looked up or created in this map yet, so the two records come from the store.
    EXPECT_EQ(map.count(), 2u);
    auto record = map.assetMOForAsset(photo);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->persistentID(), photo.identifier);
    EXPECT_EQ(record->bracketType(), 1u);
    EXPECT_EQ(record->bracketIndex(), 255u);
    EXPECT_EQ(record->bracketLabel(), "HDR");
    EXPECT_EQ(record->adjustmentData(), settings);
    EXPECT_EQ(AssetMO::assetWithPersistentID(photo.identifier, container->viewContext()), record);
    // The identifier is percent-encoded in the link: %2F stands for a slash, so 1C2D%2FL0%2F001
    // must be decoded to 1C2D/L0/001 before the lookup.
    EXPECT_EQ(AssetMO::assetWithURL("pixquapro://open?id=1C2D%2FL0%2F001", container->viewContext()), record);
    EXPECT_FALSE(AssetMO::assetWithPersistentID("missing", container->viewContext()));

    // Revert clears the copy but keeps the info record.
    record->setAdjustmentData(std::nullopt);
    EXPECT_FALSE(record->adjustmentData());
    EXPECT_TRUE(record->info());

    // Takes the entry out of the map by identifier; the record itself is not deleted from the
    // context.
    map.removeAsset(photo.identifier);
    EXPECT_FALSE(map.assetMOForAsset(photo));
    EXPECT_TRUE(AssetMO::assetWithPersistentID(photo.identifier, container->viewContext()));  // still stored
}

// Each owner of a catalog (a test in a binary run as one process, a second application delegate)
// installs its provider: the shared map is then the new catalog's, and the earlier one stays usable.
TEST(AssetMapCatalog, TheSharedMapFollowsTheInstalledProvider) {
    testsupport::TempDir first, second;
    FakeLibraryAsset photo{"1C2D/L0/001"};
    // The lambda owns its copy of the path, so the provider can be called after this statement has
    // ended.
    AssetMap::setContainerProvider([path = first.path() / "Pixqua.sqlite"] { return openCatalog(path); });
    AssetMap& earlier = AssetMap::shared();
    EXPECT_EQ(&AssetMap::shared(), &earlier);
    // The record is created only in the first catalog, which lets the later lookups tell the two
    // maps apart.
    ASSERT_TRUE(earlier.assetMOForAsset(photo, true));

    AssetMap::setContainerProvider([path = second.path() / "Pixqua.sqlite"] { return openCatalog(path); });
    AssetMap& later = AssetMap::shared();
    EXPECT_NE(&later, &earlier);
    ASSERT_TRUE(later.persistentContainer());
    EXPECT_EQ(later.persistentContainer()->storePath(), (second.path() / "Pixqua.sqlite").string());
    EXPECT_FALSE(later.assetMOForAsset(photo)) << "the earlier catalog's record is in the new map";
    // The reference taken before the switch must still work, so installing a provider may not
    // destroy the earlier map.
    EXPECT_TRUE(earlier.assetMOForAsset(photo));
    EXPECT_EQ(&AssetMap::shared(), &later);
    // Removes the provider, so later tests in the same process do not open a catalog in these
    // temporary folders.
    AssetMap::setContainerProvider(nullptr);
}

TEST(AssetMapCatalog, InformationCacheAndDirectInsertion) {
    testsupport::TempDir dir;
    auto container = openCatalog(dir.path() / "Pixqua.sqlite");
    AssetMap map(container);
    FakeLibraryAsset photo{"AAAA/L0/001"};
    // An asset without cached information gives an empty dictionary, not an error.
    EXPECT_TRUE(map.infoForAsset(photo).empty());
    map.setInfoForAsset(base::Dictionary{{"Size", base::Value(12)}}, photo);
    EXPECT_EQ(map.infoForAsset(photo)["Size"], base::Value(12));

    // Inserting through the context bypasses the map. The map keeps answering nothing until
    // setAssetMOForAsset enters the record.
    auto inserted = AssetMO::newAssetWithPHAsset(photo, container->viewContext());
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->storeType(), 0u);
    EXPECT_FALSE(map.assetMOForAsset(photo));  // not entered into the map
    map.setAssetMOForAsset(inserted, photo);
    EXPECT_EQ(map.assetMOForAsset(photo), inserted);
    map.removeAsset(photo.identifier);
    // Removing an asset drops its cached information along with its map entry.
    EXPECT_TRUE(map.infoForAsset(photo).empty());
}

TEST(AssetMapCatalog, DuplicateIdentifiersAreReportedAndTheFirstIsAnswered) {
    testsupport::TempDir dir;
    const auto path = dir.path() / "Pixqua.sqlite";
    std::shared_ptr<AssetMO> first, second;
    {
        auto container = openCatalog(path);
        auto context = container->viewContext();
        first = AssetMO::newAssetWithLocalIdentifier("DUP/L0/001", context);
        second = AssetMO::newAssetWithLocalIdentifier("DUP/L0/001", context);
        // Only the second record gets a label, so the label shows which of the two a lookup
        // returned.
        second->setBracketLabel(std::string("second"));
        ASSERT_TRUE(context->save());
    }
    auto container = openCatalog(path);
    // Created after the store is open, so that lines logged while opening stay out of the exact
    // comparison below.
    LogLines log;
    auto found = AssetMO::assetWithPersistentID("DUP/L0/001", container->viewContext());
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->bracketLabel());
    // Comparing the whole vector also proves that the duplicate is reported exactly once.
    EXPECT_EQ(log.lines,
              std::vector<std::string>{
                  "Database internal consistency error: multiple assets with persistent ID=DUP/L0/001"});
    AssetMap map(container);
    // The two lookups differ on duplicates: the direct one answers the first record, while in the
    // map a later record replaces an earlier one with the same identifier.
    EXPECT_EQ(map.assetMOForIdentifier("DUP/L0/001")->bracketLabel(), "second");  // the last fetched
}

TEST(CatalogTransformers, DictionariesAndImagesRoundTrip) {
    auto dictionaries = NSDictionaryToDataTransformer::shared();
    base::Value settings =
        base::Value::dictionary({{"Tune", base::Value::dictionary({{"Exposure", base::Value(0.5f)}})}});
    auto data = dictionaries->transformedValue(settings);
    ASSERT_TRUE(data);
    // These eight characters open a binary property list.
    EXPECT_EQ(std::string(data->begin(), data->begin() + 8), "bplist00");
    EXPECT_EQ(dictionaries->reverseTransformedValue(*data), settings);
    EXPECT_FALSE(dictionaries->transformedValue(base::Value("not a dictionary")));
    // A property list has no null, so one null entry makes the whole dictionary fail instead of
    // being dropped.
    EXPECT_FALSE(dictionaries->transformedValue(base::Value::dictionary({{"Null", base::Value()}})));
    EXPECT_FALSE(dictionaries->reverseTransformedValue(base::Data{1, 2, 3}));

    UIImageToDataTransformer images;
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    auto jpeg = images.transformedValue(image);
    ASSERT_TRUE(jpeg);
    // FF D8 is the marker that starts a JPEG stream.
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    auto decoded = images.reverseTransformedValue(*jpeg);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->size(), image.size());
    // JPEG is lossy, so red may come back anywhere from 194 to 206; the size must match exactly.
    EXPECT_NEAR(QColor(decoded->pixel(3, 3)).red(), 200, 6);
    EXPECT_FALSE(images.reverseTransformedValue(base::Data{1, 2, 3}));
    EXPECT_FALSE(images.transformedValue(QImage()));
}
