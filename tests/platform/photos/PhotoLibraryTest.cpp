// The library: creating items, fetching and sorting, albums, smart albums, moments, the index on disk.
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "PhotosTestSupport.h"
#include "platform/photos/detail/Index.h"
#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/photos/ImageManager.h"
#include "platform/photos/detail/Files.h"

#include <QXmlStreamReader>
#include "platform/photos/detail/Index.h"

namespace fs = std::filesystem;
using namespace photos;
using photostest::LibraryTest;

namespace {

TEST_F(LibraryTest, CreatesItemsFromFilesAndDrawnImagesWithTheirResources) {
    std::string fromFile = addPhoto(80, 60, 0, "Holiday.JPG");
    std::string fromImage;
    ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
        fromImage = changes.creationRequestForAssetFromImage(photostest::drawnImage(40, 30))
                        .placeholderForCreatedAsset()
                        .localIdentifier;
    }));
    EXPECT_TRUE(fromFile.ends_with("/L0/001"));

    auto file = asset(fromFile);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->mediaType(), MediaType::Image);
    EXPECT_EQ(file->pixelWidth(), 80);
    EXPECT_EQ(file->pixelHeight(), 60);
    EXPECT_EQ(file->playbackStyle(), PlaybackStyle::Image);
    auto resources = AssetResource::assetResourcesForAsset(*file);
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].type(), ResourceType::Photo);
    EXPECT_EQ(resources[0].originalFilename(), "Holiday.JPG");
    EXPECT_EQ(resources[0].uniformTypeIdentifier(), "public.jpeg");
    EXPECT_TRUE(fs::exists(resources[0].filePath()));

    auto image = asset(fromImage);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 40);
    // The drawn image's temporary file went into the library; nothing is left behind.
    EXPECT_TRUE(fs::is_empty(base::Paths::privateTemporaryFolder()));
}

TEST_F(LibraryTest, ImportingCopiesTheUsersFileEvenWhenAskedToMoveIt) {
    auto source = photostest::writeJPEG(home.path() / "mine.jpg", 20, 20);
    auto before = fs::file_size(source);
    ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
        changes.creationRequestForAsset().addResourceWithFileURL(ResourceType::Photo, source,
                                                                 {"mine.jpg", "", true});
    }));
    ASSERT_TRUE(fs::exists(source));
    EXPECT_EQ(fs::file_size(source), before);
    EXPECT_EQ(library->fetchAssets().count(), 1u);
}

// A name from outside is kept as the item's name (its last component where a path was given), with
// every character a file name can hold; the stored file is named by the library, inside its folder.
TEST_F(LibraryTest, OutsideFileNamesNeverBecomePaths) {
    struct Case {
        std::string given, kept;
    } cases[] = {
        {"../../../etc/evil.JPG", "evil.JPG"},
        {"back\\slash.jpg", "back\\slash.jpg"},
        {"..\\..\\windows.jpg", "..\\..\\windows.jpg"},
        {"..", "*"},  // no file name: named after the item
    };
    for (auto& test : cases) {
        SCOPED_TRACE(test.given);
        std::string identifier = addPhoto(10, 10, 0, test.given);
        auto item = asset(identifier);
        ASSERT_TRUE(item);
        auto resources = AssetResource::assetResourcesForAsset(*item);
        ASSERT_EQ(resources.size(), 1u);
        EXPECT_EQ(resources[0].originalFilename(),
                  test.kept == "*" ? photos::detail::uuidOf(identifier).substr(0, 8) + ".JPG" : test.kept);
        auto relative = fs::path(resources[0].filePath()).lexically_relative(library->folder());
        EXPECT_EQ(*relative.begin(), "Originals");
        EXPECT_EQ(relative.filename(), "0.JPG");
    }
    // A file whose own name holds a backslash, added by its path alone, keeps that name.
    auto path = home.path() / "back\\slash.jpg";
    photostest::writeJPEG(path, 12, 10);
    std::string identifier;
    ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
        identifier =
            changes.creationRequestForAssetFromImageAtFileURL(path.string()).placeholderForCreatedAsset().localIdentifier;
    }));
    auto resources = AssetResource::assetResourcesForAsset(*asset(identifier));
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].originalFilename(), "back\\slash.jpg");
}

// The name a file came with is its file system's bytes, which need not be UTF-8 or hold only characters
// XML allows: its names file stays a property list that other readers read (checked by Qt's XML reader),
// and gives the name back byte for byte. A names file an earlier version wrote with such a name as raw
// bytes still reads.
TEST_F(LibraryTest, ANameOfAnyBytesIsKeptInANamesFileOtherReadersRead) {
    const std::string names[] = {"plain.jpg", "\xC3\x9C" "ber.jpg", "bad\xFF\xFEname.jpg", "bell\x07.jpg",
                                 "cut\xE2\x82.jpg"};
    for (const std::string& name : names) {
        SCOPED_TRACE(base::printable(name));
        // Named by its bytes (the toolkit's writer takes names as text).
        const auto path = (home.path() / name).string();
        fs::rename(photostest::writeJPEG(home.path() / "written.jpg", 12, 10), path);
        std::string identifier;
        const auto added = library->performChangesAndWait([&](Changes& changes) {
            identifier = changes.creationRequestForAssetFromImageAtFileURL(path).placeholderForCreatedAsset().localIdentifier;
        });
        ASSERT_TRUE(added.ok()) << added.error().localizedDescription;
        const auto resources = AssetResource::assetResourcesForAsset(*asset(identifier));
        ASSERT_EQ(resources.size(), 1u);
        EXPECT_EQ(resources[0].originalFilename(), name);
        const std::string namesFile =
            (fs::path(library->folder()) / photos::detail::namesFileFor(photos::detail::uuidOf(identifier))).string();
        const auto bytes = base::File::read(namesFile);
        ASSERT_TRUE(bytes.ok());
        QXmlStreamReader xml(QByteArray(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size())));
        while (!xml.atEnd()) xml.readNext();
        EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
        const auto read = photos::detail::readNamesFile(namesFile);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, (std::map<std::string, std::string>{{"0.JPG", name}}));
    }
    const std::string earlier = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                                "\t<key>originalFilenames</key>\n\t<dict>\n\t\t<key>0.JPG</key>\n"
                                "\t\t<string>bad\xFF\xFEname.jpg</string>\n\t</dict>\n</dict>\n</plist>\n";
    const auto earlierFile = (home.path() / "earlier.plist").string();
    ASSERT_TRUE(base::File::write(earlierFile, base::Data(earlier.begin(), earlier.end()), {}));
    const auto read = photos::detail::readNamesFile(earlierFile);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (std::map<std::string, std::string>{{"0.JPG", "bad\xFF\xFEname.jpg"}}));
}

TEST_F(LibraryTest, FailuresAreReportedAndChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(Changes&)> block;
        std::int64_t code;
    };
    std::vector<Case> cases = {
        {"no resource", [](Changes& changes) { changes.creationRequestForAsset(); }, kErrorInvalidRequest},
        {"missing file",
         [](Changes& changes) {
             changes.creationRequestForAsset().addResourceWithFileURL(ResourceType::Photo,
                                                                      "/nonexistent/x.jpg");
         },
         kErrorFile},
        {"unknown album",
         [](Changes& changes) {
             CollectionRecord record;
             record.rowId = 999;
             record.localIdentifier = "nothing/L0/040";
             AssetCollection missing(record, {});
             changes.changeRequestForAssetCollection(missing)->setTitle("x");
         },
         kErrorNotFound},
    };
    for (auto& test : cases) {
        auto result = library->performChangesAndWait(test.block);
        ASSERT_FALSE(result.ok()) << test.name;
        EXPECT_EQ(result.error().code, test.code) << test.name;
    }
    EXPECT_EQ(library->fetchAssets().count(), 0u);

    PhotoLibrary::setAuthorizationStatus(AuthorizationStatus::Denied);
    std::promise<std::pair<bool, std::optional<base::Error>>> done;
    auto future = done.get_future();
    library->performChanges(
        [](Changes& changes) { changes.creationRequestForAssetFromImage(photostest::drawnImage(4, 4)); },
        [&](bool success, std::optional<base::Error> error) {
            done.set_value({success, error});
        });
    auto [success, error] = photostest::waitFor(future);
    EXPECT_FALSE(success);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, kErrorNotAuthorized);
    EXPECT_EQ(library->fetchAssets().count(), 0u);
}

// A still whose header promises pixels that the file does not hold is refused; a still its caller
// encoded itself from pixels in hand is taken by its header, without being decoded again.
TEST_F(LibraryTest, AStillWithoutItsPixelsIsRefusedUnlessItsMakerEncodedThem) {
    const fs::path whole = home.path() / "whole.jpg";
    photostest::writeJPEG(whole, 320, 240);
    auto bytes = base::File::read(whole.string(), 1 << 20);
    ASSERT_TRUE(bytes.ok());
    // Everything up to the first bytes of the scan: a whole header, next to no pixels.
    std::size_t cut = 0;
    for (std::size_t i = 0; i + 3 < bytes->size() && !cut; ++i)
        if ((*bytes)[i] == 0xFF && (*bytes)[i + 1] == 0xDA)
            cut = i + 2 + (std::size_t((*bytes)[i + 2]) << 8 | (*bytes)[i + 3]) + 4;
    ASSERT_GT(cut, 0u);
    ASSERT_LT(cut, bytes->size());
    const base::Data headerOnly(bytes->begin(), bytes->begin() + std::ptrdiff_t(cut));
    for (bool encodedHere : {false, true}) {
        SCOPED_TRACE(encodedHere ? "encoded from pixels in hand" : "from outside");
        std::string identifier;
        auto result = library->performChangesAndWait([&](Changes& changes) {
            ResourceCreationOptions options{"cut.JPG", "", false};
            options.encodedFromPixelsInHand = encodedHere;
            auto& request = changes.creationRequestForAsset();
            request.addResourceWithData(ResourceType::Photo, headerOnly, options);
            identifier = request.placeholderForCreatedAsset().localIdentifier;
        });
        if (!encodedHere) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().code, kErrorInvalidResource);
            EXPECT_EQ(library->fetchAssets().count(), 0u);
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error().localizedDescription;
        auto asset = library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject();
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->pixelWidth(), 320);
        EXPECT_EQ(asset->pixelHeight(), 240);
    }
}

// A change with a file that cannot become an item is refused before any of its files is copied into
// the library: the bad file is never written, and neither is a good one beside it.
TEST_F(LibraryTest, AChangeWithAFileThatCannotBecomeAnItemCopiesNothing) {
    const std::string good = photostest::writeJPEG(home.path() / "good.jpg", 32, 24);
    // A movie's first box and nothing a movie needs after it.
    const std::string damagedMovie = (home.path() / "damaged.mp4").string();
    {
        std::ofstream file(damagedMovie, std::ios::binary);
        file.write(
            "\0\0\0\x18"
            "ftypisom\0\0\x02\0isomiso2",
            24);
        file << std::string(4096, 'x');
    }
    const std::string brokenStill = (home.path() / "broken.jpg").string();
    {
        std::ofstream file(brokenStill, std::ios::binary);
        file << "\xFF\xD8\xFF" << std::string(4096, 'x');
    }
    struct Case {
        const char* name;
        std::string bad;
        bool movie;
        const char* reason;
    };
    const Case cases[] = {
        {"damaged movie", damagedMovie, true, "is not a movie that can be read"},
        {"broken still", brokenStill, false, "is not an image that can be read"},
    };
    std::atomic<int> staged{0};
    PhotoLibrary::setFaultHook([&](const char* step) {
        if (std::string(step) == "staged-resource") ++staged;
    });
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        staged = 0;
        auto result = library->performChangesAndWait([&](Changes& changes) {
            changes.creationRequestForAssetFromImageAtFileURL(good);
            if (test.movie)
                changes.creationRequestForAssetFromVideoAtFileURL(test.bad);
            else
                changes.creationRequestForAssetFromImageAtFileURL(test.bad);
        });
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, kErrorInvalidResource);
        EXPECT_NE(result.error().localizedDescription.find(test.bad + " " + test.reason), std::string::npos)
            << result.error().localizedDescription;
        EXPECT_EQ(staged.load(), 0) << "files were copied before the change was refused";
        EXPECT_EQ(library->fetchAssets().count(), 0u);
    }
    PhotoLibrary::setFaultHook(nullptr);
}

// A file that changes after it was judged and before it is copied is refused: the item would not
// describe the file the library holds.
TEST_F(LibraryTest, AFileChangedBetweenBeingJudgedAndCopiedIsRefused) {
    const auto path = photostest::writeJPEG(home.path() / "changing.jpg", 32, 24);
    PhotoLibrary::setFaultHook([&](const char* step) {
        if (std::string(step) == "described") photostest::writeJPEG(path, 640, 480);
    });
    auto result = library->performChangesAndWait(
        [&](Changes& changes) { changes.creationRequestForAssetFromImageAtFileURL(path); });
    PhotoLibrary::setFaultHook(nullptr);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().code, kErrorInvalidResource);
    EXPECT_NE(result.error().localizedDescription.find("changed while it was being added"), std::string::npos)
        << result.error().localizedDescription;
    EXPECT_EQ(library->fetchAssets().count(), 0u);
}

// A small picture at the start of a large file (the rest sparse padding): adding it reads the file
// once (its copy) and its thumbnail reads only the picture's bytes.
TEST_F(LibraryTest, APictureInALargeFileIsReadOnceToAddAndOnlyAsFarAsThePictureForItsThumbnail) {
    const auto path = photostest::writeJPEG(home.path() / "padded.jpg", 64, 48);
    constexpr std::uint64_t kFileSize = std::uint64_t(64) << 20;
    fs::resize_file(path, kFileSize);
    std::string identifier;
    const auto beforeAdding = testsupport::bytesReadSoFar();
    auto added = library->performChangesAndWait([&](Changes& changes) {
        identifier = changes.creationRequestForAssetFromImageAtFileURL(path)
                         .placeholderForCreatedAsset()
                         .localIdentifier;
    });
    const auto readToAdd = testsupport::bytesReadSoFar() - beforeAdding;
    ASSERT_TRUE(added.ok()) << added.error().localizedDescription;
    EXPECT_LT(readToAdd, kFileSize + kFileSize / 8) << "the file was read more than once to add it";
    auto item = asset(identifier);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->pixelWidth(), 64);
    EXPECT_EQ(item->pixelHeight(), 48);

    ImageRequestOptions options;
    options.synchronous = true;
    int delivered = 0;
    const auto beforeThumbnail = testsupport::bytesReadSoFar();
    ImageManager::defaultManager().requestImageForAsset(*item, {32, 32}, ImageContentMode::AspectFill,
                                                        options,
                                                        [&](const ui::Image& image, const base::Dictionary&) {
                                                            delivered += image.pixelWidth() > 0 ? 1 : 0;
                                                        });
    const auto readForThumbnail = testsupport::bytesReadSoFar() - beforeThumbnail;
    EXPECT_EQ(delivered, 1);
    EXPECT_LT(readForThumbnail, std::uint64_t(4) << 20) << "the thumbnail read past the picture";
}

TEST_F(LibraryTest, FetchesFilterSortAndLimit) {
    auto a = addPhoto(10, 10, 3000);
    auto b = addPhoto(10, 10, 1000, "", [](AssetCreationRequest& request) { request.setFavorite(true); });
    auto c = addPhoto(10, 10, 2000, "", [](AssetCreationRequest& request) { request.setHidden(true); });
    auto d = addPhoto(10, 10, 4000, "", [](AssetCreationRequest& request) { request.setFavorite(true); });

    auto ids = [](const FetchResult<Asset>& result) {
        std::vector<std::string> list;
        for (auto& item : result.objects()) list.push_back(item->localIdentifier());
        return list;
    };
    EXPECT_EQ(ids(library->fetchAssets()),
              (std::vector<std::string>{a, b, d}));  // added order, hidden left out

    FetchOptions byDate;
    byDate.sortDescriptors = {{"creationDate", false}};
    EXPECT_EQ(ids(library->fetchAssets(byDate)), (std::vector<std::string>{d, a, b}));
    byDate.includeHiddenAssets = true;
    byDate.fetchLimit = 3;
    EXPECT_EQ(ids(library->fetchAssets(byDate)), (std::vector<std::string>{d, a, c}));

    FetchOptions favourites;
    favourites.predicate = Predicate::format("favorite == %d AND mediaType == %d", {1, 1});
    EXPECT_EQ(ids(library->fetchAssets(favourites)), (std::vector<std::string>{b, d}));

    FetchOptions unknown;
    unknown.predicate = Predicate::format("name == %@", {"x'; DROP TABLE assets; --"});
    EXPECT_EQ(library->fetchAssets(unknown).count(), 0u);
    EXPECT_EQ(library->fetchAssets().count(), 3u);

    auto byIdentifiers = library->fetchAssetsWithLocalIdentifiers({c, "missing/L0/001", a});
    EXPECT_EQ(ids(byIdentifiers), (std::vector<std::string>{c, a}));
    EXPECT_EQ(library->fetchAssetsWithMediaType(MediaType::Video).count(), 0u);
}

TEST_F(LibraryTest, FetchResultsLoadObjectsLazilyAndStaySnapshots) {
    for (int i = 0; i < 70; ++i) addPhoto(8, 8, 1000 + i);
    auto result = library->fetchAssets();
    ASSERT_EQ(result.count(), 70u);
    auto last = result.objectAtIndex(69);
    ASSERT_TRUE(last);
    EXPECT_EQ(result.indexOfObject(*last), 69u);
    EXPECT_FALSE(result.objectAtIndex(70));
    ASSERT_TRUE(library->performChangesAndWait(
        [&](Changes& changes) { changes.deleteAssets({result.firstObject()}); }));
    EXPECT_EQ(result.count(), 70u);  // a fetch result does not change under its holder
    EXPECT_EQ(library->fetchAssets().count(), 69u);
}

TEST_F(LibraryTest, AlbumsAreCreatedRenamedFilledEmptiedAndDeleted) {
    auto a = addPhoto();
    auto b = addPhoto();
    std::string albumId;
    ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
        auto& request = changes.creationRequestForAssetCollectionWithTitle("Trips");
        request.addAssets(std::vector<std::string>{b, a});
        albumId = request.placeholderForCreatedAssetCollection().localIdentifier;
    }));
    auto albums = library->fetchAssetCollectionsWithType(AssetCollectionType::Album,
                                                         AssetCollectionSubtype::AlbumRegular);
    ASSERT_EQ(albums.count(), 1u);
    auto album = albums.firstObject();
    EXPECT_EQ(album->localIdentifier(), albumId);
    EXPECT_EQ(album->localizedTitle(), "Trips");
    EXPECT_EQ(album->estimatedAssetCount(), 2);
    auto members = library->fetchAssetsInAssetCollection(*album);
    ASSERT_EQ(members.count(), 2u);
    EXPECT_EQ(members.objectAtIndex(0)->localIdentifier(), b);  // album order

    ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
        auto* request = changes.changeRequestForAssetCollection(*album);
        ASSERT_TRUE(request);
        request->setTitle("Journeys");
        request->removeAssets(std::vector<std::string>{b});
    }));
    FetchOptions byTitle;
    byTitle.predicate = Predicate::format("localizedTitle == %@", {"Journeys"});
    auto renamed = library->fetchAssetCollectionsWithType(AssetCollectionType::Album,
                                                          AssetCollectionSubtype::AlbumRegular, byTitle);
    ASSERT_EQ(renamed.count(), 1u);
    EXPECT_EQ(library->fetchAssetsInAssetCollection(*renamed.firstObject()).count(), 1u);
    auto containing = library->fetchAssetCollectionsContainingAsset(*asset(a), AssetCollectionType::Album);
    EXPECT_EQ(containing.count(), 1u);

    ASSERT_TRUE(
        library->performChangesAndWait([&](Changes& changes) { changes.deleteAssetCollections({album}); }));
    EXPECT_EQ(library->fetchAssetCollectionsWithType(AssetCollectionType::Album, AssetCollectionSubtype::Any)
                  .count(),
              0u);
    EXPECT_EQ(library->fetchAssets().count(), 2u);  // deleting an album keeps its items
}

TEST_F(LibraryTest, SmartAlbumsCollectTheirItems) {
    addPhoto(10, 10, 0, "", [](AssetCreationRequest& r) { r.setMediaSubtypes(kMediaSubtypePhotoPanorama); });
    addPhoto(10, 10, 0, "",
             [](AssetCreationRequest& r) { r.setMediaSubtypes(kMediaSubtypePhotoScreenshot); });
    addPhoto(10, 10, 0, "",
             [](AssetCreationRequest& r) { r.setMediaSubtypes(kMediaSubtypePhotoDepthEffect); });
    addPhoto(10, 10, 0, "", [](AssetCreationRequest& r) { r.setFavorite(true); });
    addPhoto(10, 10, 0, "", [](AssetCreationRequest& r) { r.setSelfPortrait(true); });
    addPhoto(10, 10, 0, "", [](AssetCreationRequest& r) { r.setHidden(true); });
    addPhoto(10, 10, 0, "", [](AssetCreationRequest& r) { r.setBurstIdentifier("burst-1", true); });
    addPhoto(10, 10, 0, "", [](AssetCreationRequest& r) { r.setBurstIdentifier("burst-1", false); });

    struct Case {
        AssetCollectionSubtype subtype;
        std::size_t count;
    };
    const Case cases[] = {
        {AssetCollectionSubtype::SmartAlbumUserLibrary, 6},
        {AssetCollectionSubtype::SmartAlbumFavorites, 1},
        {AssetCollectionSubtype::SmartAlbumRecentlyAdded, 6},
        {AssetCollectionSubtype::SmartAlbumVideos, 0},
        {AssetCollectionSubtype::SmartAlbumPanoramas, 1},
        {AssetCollectionSubtype::SmartAlbumSelfPortraits, 1},
        {AssetCollectionSubtype::SmartAlbumDepthEffect, 1},
        {AssetCollectionSubtype::SmartAlbumScreenshots, 1},
        {AssetCollectionSubtype::SmartAlbumBursts, 1},
        {AssetCollectionSubtype::SmartAlbumLivePhotos, 0},
        {AssetCollectionSubtype::SmartAlbumAllHidden, 1},
    };
    for (auto& test : cases) {
        auto found = library->fetchAssetCollectionsWithType(AssetCollectionType::SmartAlbum, test.subtype);
        ASSERT_EQ(found.count(), 1u) << int(test.subtype);
        EXPECT_EQ(found.firstObject()->assetCollectionSubtype(), test.subtype);
        EXPECT_FALSE(found.firstObject()->canPerformEditOperation(CollectionEditOperation::AddContent));
        EXPECT_EQ(library->fetchAssetsInAssetCollection(*found.firstObject()).count(), test.count)
            << int(test.subtype);
    }
    EXPECT_EQ(
        library->fetchAssetCollectionsWithType(AssetCollectionType::SmartAlbum, AssetCollectionSubtype::Any)
            .count(),
        15u);
    EXPECT_EQ(library->fetchAssetsWithBurstIdentifier("burst-1").count(), 2u);
}

TEST_F(LibraryTest, MomentsGroupItemsByDay) {
    addPhoto(10, 10, 86400.0 * 100 + 10);
    addPhoto(10, 10, 86400.0 * 100 + 5000);
    addPhoto(10, 10, 86400.0 * 102);
    FetchOptions newestFirst;
    newestFirst.sortDescriptors = {{"startDate", false}};
    auto moments = library->fetchMoments(newestFirst);
    ASSERT_EQ(moments.count(), 2u);
    EXPECT_EQ(moments.objectAtIndex(0)->estimatedAssetCount(), 1);
    EXPECT_EQ(moments.objectAtIndex(1)->estimatedAssetCount(), 2);
    EXPECT_EQ(library->fetchAssetsInAssetCollection(*moments.objectAtIndex(1)).count(), 2u);
}

TEST_F(LibraryTest, TransientCollectionsAndListsKeepTheirOrder) {
    auto a = addPhoto();
    auto b = addPhoto();
    auto transient = library->transientAssetCollectionWithAssets({asset(b), asset(a)}, "Picked");
    auto members = library->fetchAssetsInAssetCollection(*transient);
    ASSERT_EQ(members.count(), 2u);
    EXPECT_EQ(members.objectAtIndex(0)->localIdentifier(), b);

    auto favourites = library
                          ->fetchAssetCollectionsWithType(AssetCollectionType::SmartAlbum,
                                                          AssetCollectionSubtype::SmartAlbumFavorites)
                          .firstObject();
    auto userLibrary = library
                           ->fetchAssetCollectionsWithType(AssetCollectionType::SmartAlbum,
                                                           AssetCollectionSubtype::SmartAlbumUserLibrary)
                           .firstObject();
    auto list = CollectionList::transientCollectionListWithCollections({userLibrary, favourites, transient},
                                                                       "Smart Albums");
    auto fetched = library->fetchCollectionsInCollectionList(*list);
    ASSERT_EQ(fetched.count(), 3u);
    EXPECT_EQ(fetched.objectAtIndex(0)->assetCollectionSubtype(),
              AssetCollectionSubtype::SmartAlbumUserLibrary);
    EXPECT_EQ(fetched.objectAtIndex(2)->localizedTitle(), "Picked");
}

TEST_F(LibraryTest, TheIndexRunsInWALWithFullSync) {
    addPhoto();
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open_v2(library->indexPath().c_str(), &database, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database, "PRAGMA journal_mode", -1, &statement, nullptr);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
    sqlite3_finalize(statement);
    sqlite3_close(database);
    // synchronous is a setting of the connection, not of the file: ask the library's own.
    auto settings = library->indexSettings();
    EXPECT_EQ(settings.journalMode, "wal");
    EXPECT_EQ(settings.synchronous, 2);  // FULL
}

// The rest of a newest-first fetch is read on a worker through a connection of its own: it holds the
// items committed before it, and after the index is rebuilt it reads the new index, not the old file.
TEST_F(LibraryTest, TheRestOfANewestFirstFetchReadsTheIndexAsItStands) {
    for (int i = 0; i < 5; ++i) addPhoto(32, 24, 700000000.0 + i * 60);
    auto roll = library
                    ->fetchAssetCollectionsWithType(AssetCollectionType::SmartAlbum,
                                                    AssetCollectionSubtype::SmartAlbumUserLibrary)
                    .lastObject();
    ASSERT_TRUE(roll);
    auto identifiers = [](const FetchResult<Asset>& result) {
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < result.count(); ++i)
            ids.push_back(result.objectAtIndex(i) ? result.objectAtIndex(i)->localIdentifier() : "pending");
        return ids;
    };
    auto rest = [&] {
        auto partial = library->fetchNewestAssetsInAssetCollection(*roll, 2);
        std::promise<std::optional<FetchResult<Asset>>> read;
        library->fetchRestInBackground(
            partial, [&](std::optional<FetchResult<Asset>> whole) { read.set_value(std::move(whole)); });
        auto whole = read.get_future().get();
        return whole ? identifiers(*whole) : std::vector<std::string>{"none"};
    };
    EXPECT_EQ(rest(), identifiers(library->fetchAssetsInAssetCollection(*roll)));
    addPhoto(32, 24, 700001000.0);
    EXPECT_EQ(rest().size(), 6u);
    auto recovered = library->recoverIndex();
    ASSERT_TRUE(recovered.ok()) << recovered.error().localizedDescription;
    const std::string added = addPhoto(32, 24, 700002000.0);
    const auto whole = rest();
    ASSERT_EQ(whole.size(), 7u);
    EXPECT_EQ(whole, identifiers(library->fetchAssetsInAssetCollection(*roll)));
    EXPECT_EQ(whole.back(), added);
}

// A newest-first fetch answers the whole fetch's count and its last page, for every kind of collection
// and every option: hidden items and burst members left out or not (also after items were hidden,
// shown and deleted), a predicate, an order by date either way, a page larger than the collection.
TEST_F(LibraryTest, ANewestFirstFetchCountsAndPagesAsTheWholeFetchDoes) {
    auto hidden = [](AssetCreationRequest& r) { r.setHidden(true); };
    auto favourite = [](AssetCreationRequest& r) { r.setFavorite(true); };
    auto panorama = [](AssetCreationRequest& r) { r.setMediaSubtypes(kMediaSubtypePhotoPanorama); };
    auto pick = [](AssetCreationRequest& r) { r.setBurstIdentifier("burst-1", true); };
    auto member = [](AssetCreationRequest& r) { r.setBurstIdentifier("burst-1", false); };
    auto hiddenFavourite = [](AssetCreationRequest& r) {
        r.setHidden(true);
        r.setFavorite(true);
    };
    std::vector<std::string> added;
    const std::function<void(AssetCreationRequest&)> kinds[] = {
        {}, hidden, favourite, member, pick, {}, panorama, hiddenFavourite, member, {}, favourite, hidden};
    for (std::size_t i = 0; i < std::size(kinds); ++i)
        added.push_back(addPhoto(10, 10, 500000000.0 + double((i * 7) % 12) * 3600.0, "", kinds[i]));
    // The last item added is hidden; of the others, a hidden one is shown again, a shown one hidden
    // and a hidden one deleted.
    ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
        changes.changeRequestForAsset(*asset(added[1])).setHidden(false);
        changes.changeRequestForAsset(*asset(added[9])).setHidden(true);
        changes.deleteAssets({asset(added[7])});
    }));
    std::string albumId;
    ASSERT_TRUE(library->performChangesAndWait([&](Changes& changes) {
        auto& request = changes.creationRequestForAssetCollectionWithTitle("Mixed");
        request.addAssets(std::vector<std::string>{added[11], added[3], added[0], added[4], added[9]});
        albumId = request.placeholderForCreatedAssetCollection().localIdentifier;
    }));
    auto smart = [&](AssetCollectionSubtype subtype) {
        return library->fetchAssetCollectionsWithType(AssetCollectionType::SmartAlbum, subtype).firstObject();
    };
    const AssetCollectionPtr collections[] = {
        smart(AssetCollectionSubtype::SmartAlbumUserLibrary),
        smart(AssetCollectionSubtype::SmartAlbumFavorites),
        smart(AssetCollectionSubtype::SmartAlbumAllHidden),
        smart(AssetCollectionSubtype::SmartAlbumBursts),
        smart(AssetCollectionSubtype::SmartAlbumPanoramas),
        library->fetchAssetCollectionsWithLocalIdentifiers({albumId}).firstObject(),
    };
    FetchOptions plain, withHidden, withBursts, everything, favourites, oldestFirst, newestFirst;
    withHidden.includeHiddenAssets = true;
    withBursts.includeAllBurstAssets = true;
    everything.includeHiddenAssets = everything.includeAllBurstAssets = true;
    favourites.predicate = Predicate::format("favorite == %d", {1});
    oldestFirst.sortDescriptors = {{"creationDate", true}};
    newestFirst.sortDescriptors = {{"creationDate", false}};
    const std::pair<const char*, FetchOptions> options[] = {
        {"plain", plain},
        {"with hidden", withHidden},
        {"with bursts", withBursts},
        {"everything", everything},
        {"favourites", favourites},
        {"oldest first", oldestFirst},
        {"newest first", newestFirst},
    };
    for (auto& collection : collections) {
        ASSERT_TRUE(collection);
        for (auto& [name, option] : options)
            for (std::size_t page : {std::size_t(3), std::size_t(50)}) {
                SCOPED_TRACE(collection->localizedTitle() + ", " + name + ", page " + std::to_string(page));
                const auto whole = library->fetchAssetsInAssetCollection(*collection, option).rowIds();
                const auto newest = library->fetchNewestAssetsInAssetCollection(*collection, page, option);
                ASSERT_EQ(newest.count(), whole.size());
                const std::size_t known = std::min(page, whole.size());
                EXPECT_EQ(newest.pendingCount(), whole.size() - known);
                EXPECT_TRUE(std::equal(whole.end() - std::ptrdiff_t(known), whole.end(),
                                       newest.rowIds().end() - std::ptrdiff_t(known)));
            }
    }
    // The camera roll counts what the whole library shows: 11 items, 2 hidden, 2 burst members.
    EXPECT_EQ(library->fetchNewestAssetsInAssetCollection(*collections[0], 3).count(), 7u);
}

// The index as builds before the index of left-out items wrote it.
constexpr const char* kOlderIndexSchema = R"SQL(
PRAGMA journal_mode=WAL;
CREATE TABLE IF NOT EXISTS assets(
  id INTEGER PRIMARY KEY, local_id TEXT NOT NULL UNIQUE, media_type INTEGER NOT NULL, subtypes INTEGER NOT NULL,
  playback INTEGER NOT NULL, source_type INTEGER NOT NULL, creation_date REAL, modification_date REAL,
  added_date REAL NOT NULL, latitude REAL, longitude REAL, altitude REAL, favorite INTEGER NOT NULL,
  hidden INTEGER NOT NULL, selfie INTEGER NOT NULL, burst_id TEXT, represents_burst INTEGER NOT NULL,
  width INTEGER NOT NULL, height INTEGER NOT NULL, duration REAL NOT NULL, adjusted INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS assets_creation ON assets(creation_date, id);
CREATE TABLE IF NOT EXISTS resources(
  id INTEGER PRIMARY KEY, asset_id INTEGER NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
  type INTEGER NOT NULL, uti TEXT NOT NULL, original_filename TEXT NOT NULL, path TEXT,
  format_id TEXT, format_version TEXT, data BLOB);
CREATE INDEX IF NOT EXISTS resources_asset ON resources(asset_id);
CREATE TABLE IF NOT EXISTS albums(id INTEGER PRIMARY KEY, local_id TEXT NOT NULL UNIQUE, title TEXT NOT NULL,
  created REAL NOT NULL);
CREATE TABLE IF NOT EXISTS album_assets(
  album_id INTEGER NOT NULL REFERENCES albums(id) ON DELETE CASCADE,
  asset_id INTEGER NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
  position INTEGER NOT NULL, PRIMARY KEY(album_id, asset_id));
CREATE INDEX IF NOT EXISTS album_assets_asset ON album_assets(asset_id);
CREATE TABLE IF NOT EXISTS fills(name TEXT PRIMARY KEY, done_through INTEGER NOT NULL, finished INTEGER NOT NULL);
)SQL";

// Runs statements on an index file as another program (or an older build) would; false on an error.
bool olderIndexExecute(const std::string& path, const std::string& sql) {
    sqlite3* database = nullptr;
    bool done = sqlite3_open(path.c_str(), &database) == SQLITE_OK &&
                sqlite3_exec(database, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(database);
    return done;
}

// One row of the items table: hidden, burst (empty: none) and whether it is the burst's pick.
std::string olderIndexItem(int number, bool hidden, const std::string& burst = "", bool pick = false) {
    return base::format(
        "INSERT INTO assets(local_id, media_type, subtypes, playback, source_type, creation_date, "
        "modification_date, added_date, favorite, hidden, selfie, burst_id, represents_burst, width, height, "
        "duration, adjusted) VALUES('OLDER-%d/L0/001', 1, 0, 1, 1, %d, %d, %d, 0, %d, 0, %s, %d, 40, 30, 0, "
        "0);",
        number, 600000000 + number * 60, 600000000 + number * 60, 600000000 + number * 60, hidden ? 1 : 0,
        burst.empty() ? "NULL" : ("'" + burst + "'").c_str(), pick ? 1 : 0);
}

// A library folder whose index an older build wrote: six items (1 and 6 plain, 2 hidden, a burst of
// 3 (its pick), 4 and 5 (hidden)) and an album of 1 and 4. Answers the index's path ("" on a failure).
std::string writeOlderLibrary(const std::string& folder) {
    for (const char* sub : {"Originals", "Renders"}) fs::create_directories(fs::path(folder) / sub);
    const std::string index = (fs::path(folder) / "Index.sqlite").string();
    std::string rows = "BEGIN;";
    rows += olderIndexItem(1, false) + olderIndexItem(2, true) + olderIndexItem(3, false, "burst-1", true) +
            olderIndexItem(4, false, "burst-1") + olderIndexItem(5, true, "burst-1") +
            olderIndexItem(6, false);
    rows +=
        "INSERT INTO albums(local_id, title, created) VALUES('ALBUM-1/L0/040', 'Kept', 0);"
        "INSERT INTO album_assets(album_id, asset_id, position) VALUES(1, 1, 0), (1, 4, 1);"
        "COMMIT;";
    return olderIndexExecute(index, kOlderIndexSchema + rows) ? index : std::string();
}

const std::vector<std::string> kOlderLibraryItems = {"OLDER-1/L0/001", "OLDER-2/L0/001", "OLDER-3/L0/001",
                                                     "OLDER-4/L0/001", "OLDER-5/L0/001", "OLDER-6/L0/001"};

// The index's own description of a schema object ("" when it has none), and the query plan of a query.
std::string olderIndexQueryText(const std::string& path, const std::string& sql) {
    sqlite3* database = nullptr;
    std::string text;
    if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(database, sql.c_str(), -1, &query, nullptr) == SQLITE_OK)
            while (sqlite3_step(query) == SQLITE_ROW)
                for (int column = 0; column < sqlite3_column_count(query); ++column)
                    if (auto value = sqlite3_column_text(query, column))
                        text += reinterpret_cast<const char*>(value) + std::string("|");
        sqlite3_finalize(query);
    }
    sqlite3_close(database);
    return text;
}

// What a fetch of every item, and the newest-first one of the camera roll, answer.
struct OlderIndexFetches {
    std::vector<std::string> everyItem;
    std::size_t cameraRollCount = 0, cameraRollNewestCount = 0;
};
OlderIndexFetches olderIndexFetches(PhotoLibrary& library) {
    OlderIndexFetches fetches;
    FetchOptions everything;
    everything.includeHiddenAssets = everything.includeAllBurstAssets = true;
    for (auto& item : library.fetchAssets(everything).objects())
        fetches.everyItem.push_back(item->localIdentifier());
    auto roll = library
                    .fetchAssetCollectionsWithType(AssetCollectionType::SmartAlbum,
                                                   AssetCollectionSubtype::SmartAlbumUserLibrary)
                    .firstObject();
    fetches.cameraRollCount = library.fetchAssetsInAssetCollection(*roll).count();
    fetches.cameraRollNewestCount = library.fetchNewestAssetsInAssetCollection(*roll, 2).count();
    return fetches;
}

// A library whose index an older build wrote opens, gains the index of left-out items once and keeps
// every row; an older build opening it again (and writing to it) leaves it sound for this one.
TEST_F(LibraryTest, AnOlderIndexGainsTheIndexOfLeftOutItemsOnceAndKeepsItsRows) {
    const std::string folder = (home.path() / "Older").string();
    const std::string index = writeOlderLibrary(folder);
    ASSERT_FALSE(index.empty());
    const std::string listIndex = "SELECT rootpage FROM sqlite_master WHERE name = 'assets_left_out'";
    ASSERT_EQ(olderIndexQueryText(index, listIndex), "");
    // Without the index, the count of shown items reads the rows and answers the same.
    EXPECT_EQ(olderIndexQueryText(index, detail::shownAssetCountSQL()), "3|");

    std::string rootPage;
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        {
            auto opened = PhotoLibrary::open(folder);
            ASSERT_TRUE(opened) << opened.error().localizedDescription;
            ASSERT_FALSE((*opened)->isReadOnly());
            auto fetches = olderIndexFetches(**opened);
            EXPECT_EQ(fetches.everyItem, kOlderLibraryItems);
            EXPECT_EQ(fetches.cameraRollCount, 3u);  // 1, 3 and 6
            EXPECT_EQ(fetches.cameraRollNewestCount, 3u);
            auto album = (*opened)
                             ->fetchAssetCollectionsWithType(AssetCollectionType::Album,
                                                             AssetCollectionSubtype::AlbumRegular)
                             .firstObject();
            ASSERT_TRUE(album);
            EXPECT_EQ((*opened)->fetchAssetsInAssetCollection(*album).count(), 2u);
        }
        // Made on the first opening, the same index (not made again) on the second.
        const std::string now = olderIndexQueryText(index, listIndex);
        EXPECT_NE(now, "");
        if (opening == 1) {
            EXPECT_EQ(now, rootPage);
        }
        rootPage = now;
    }
    // The items gained the column of capture zones, empty for the rows written before it.
    EXPECT_EQ(olderIndexQueryText(index, "SELECT count(*), count(creation_offset) FROM assets"), "6|0|");
    // The camera roll's count reads the index of left-out items, not the items.
    EXPECT_NE(olderIndexQueryText(index, "EXPLAIN QUERY PLAN " + detail::shownAssetCountSQL())
                  .find("assets_left_out"),
              std::string::npos);

    // An older build opens it (its statements change nothing) and changes items: hides one, adds a
    // burst member, removes a shown item.
    ASSERT_TRUE(olderIndexExecute(index, kOlderIndexSchema + std::string("BEGIN;") +
                                             olderIndexItem(7, false, "burst-1") +
                                             "UPDATE assets SET hidden = 1 WHERE local_id = 'OLDER-6/L0/001';"
                                             "UPDATE assets SET hidden = 0 WHERE local_id = 'OLDER-5/L0/001';"
                                             "DELETE FROM assets WHERE local_id = 'OLDER-1/L0/001';"
                                             "COMMIT;"));
    auto reopened = PhotoLibrary::open(folder);
    ASSERT_TRUE(reopened) << reopened.error().localizedDescription;
    auto fetches = olderIndexFetches(**reopened);
    EXPECT_EQ(fetches.everyItem.size(), 6u);
    EXPECT_EQ(fetches.cameraRollCount, 1u);  // only 3, the burst's pick
    EXPECT_EQ(fetches.cameraRollNewestCount, 1u);
}

// A library whose index cannot be written opens read-only with its older index as it stands: nothing
// is added to it, and the camera roll still counts what it shows.
TEST_F(LibraryTest, AnOlderIndexThatCannotBeWrittenOpensReadOnlyAsItStands) {
    const std::string folder = (home.path() / "Older").string();
    const std::string index = writeOlderLibrary(folder);
    ASSERT_FALSE(index.empty());
    // The owner's own choice holds even for a user the system lets write any file.
    fs::permissions(index, fs::perms::owner_read);
    {
        auto opened = PhotoLibrary::open(folder);
        ASSERT_TRUE(opened) << opened.error().localizedDescription;
        EXPECT_TRUE((*opened)->isReadOnly());
        auto fetches = olderIndexFetches(**opened);
        EXPECT_EQ(fetches.everyItem, kOlderLibraryItems);
        EXPECT_EQ(fetches.cameraRollCount, 3u);
        EXPECT_EQ(fetches.cameraRollNewestCount, 3u);
    }
    EXPECT_EQ(olderIndexQueryText(index, "SELECT name FROM sqlite_master WHERE name = 'assets_left_out'"),
              "");
}

// A read of the index never waits for a change being committed: it answers from the last commit
// while the change holds the index, and sees the change once it is committed.
// A library just opened: the main thread's first read finds its reader open (it would otherwise take
// the index's lock to open it, held by a worker across a commit).
TEST_F(LibraryTest, TheMainThreadsFirstReadDoesNotWaitForAChangeBeingCommitted) {
    base::Queue::setMainThread();  // this thread reads as the main thread does
    testsupport::TempDir folder;
    auto opened = PhotoLibrary::open(folder.path().string());
    ASSERT_TRUE(opened.ok());
    auto fresh = *opened;
    const auto source = home.path() / "first-read.jpg";
    photostest::writeJPEG(source, 16, 12);
    std::promise<void> atCommit;
    std::mutex gate;
    std::condition_variable changed;
    bool released = false, readDone = false, watchdogReleased = false;
    std::atomic<bool> armed{true};
    PhotoLibrary::setFaultHook([&](const char* step) {
        if (std::string(step) == "before-commit" && armed.exchange(false)) {
            atCommit.set_value();
            std::unique_lock lock(gate);
            changed.wait(lock, [&] { return released; });
        }
    });
    std::thread writer([&] {
        (void)fresh->performChangesAndWait([&](Changes& changes) {
            changes.creationRequestForAsset().addResourceWithFileURL(ResourceType::Photo, source.string(),
                                                                     {});
        });
    });
    atCommit.get_future().wait();
    // Should the read wait for the commit, the watchdog lets the commit go after 5 s.
    std::thread watchdog([&] {
        std::unique_lock lock(gate);
        if (!changed.wait_for(lock, std::chrono::seconds(5), [&] { return readDone; }))
            watchdogReleased = true;
        released = true;
        changed.notify_all();
    });
    const auto cameraRoll = fresh->fetchAssetCollectionsWithType(
        AssetCollectionType::SmartAlbum, AssetCollectionSubtype::SmartAlbumUserLibrary);
    const std::size_t before = cameraRoll.count() == 1
                                   ? fresh->fetchAssetsInAssetCollection(*cameraRoll.firstObject()).count()
                                   : std::size_t(99);
    {
        std::lock_guard lock(gate);
        readDone = true;
        changed.notify_all();
    }
    watchdog.join();
    writer.join();
    PhotoLibrary::setFaultHook(nullptr);
    EXPECT_FALSE(watchdogReleased) << "the first read waited for the commit";
    EXPECT_EQ(before, 0u);  // the last commit, without the change being made
}

TEST_F(LibraryTest, AReadDoesNotWaitForAChangeBeingCommitted) {
    const std::string first = addPhoto(32, 24, 700000000.0);
    const auto firstAsset = asset(first);
    ASSERT_TRUE(firstAsset);
    std::promise<void> atCommit, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> armed{true};
    PhotoLibrary::setFaultHook([&](const char* step) {
        if (std::string(step) == "before-commit" && armed.exchange(false)) {
            atCommit.set_value();
            released.wait();
        }
    });
    std::string second;
    std::thread writer([&] { second = addPhoto(32, 24, 700000060.0); });
    atCommit.get_future().wait();
    auto read = std::async(std::launch::async, [&] { return library->loadAssets({firstAsset->rowId()}); });
    // Whether the library takes changes (asked on the main thread as the camera appears) is answered too.
    auto readOnly = std::async(std::launch::async, [&] { return library->isReadOnly(); });
    const bool answered = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    const bool toldReadOnly = readOnly.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    release.set_value();
    writer.join();
    PhotoLibrary::setFaultHook(nullptr);
    ASSERT_TRUE(answered) << "the read waited for the commit";
    ASSERT_TRUE(toldReadOnly) << "whether the library is read-only waited for the commit";
    EXPECT_FALSE(readOnly.get());
    const auto loaded = read.get();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded.front()->localIdentifier(), first);
    const auto added = asset(second);
    ASSERT_TRUE(added);
    EXPECT_EQ(library->loadAssets({added->rowId()}).size(), 1u);
}

}  // namespace
