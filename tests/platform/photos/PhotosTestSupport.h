// Fixtures of the photo library tests: a library in a private home, drawn images, waiting helpers.
#pragma once

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <QColor>
#include <QImage>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "platform/base/Paths.h"
#include "platform/photos/PhotoLibrary.h"
#include "support/TestSupport.h"

namespace photostest {

// A JPEG of the given size filled with one colour, written to `path`.
inline std::string writeJPEG(const std::filesystem::path& path, int width, int height,
                             QColor colour = QColor(200, 80, 40)) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    image.save(QString::fromStdString(path.string()), "JPEG", 90);
    return path.string();
}

// A JPEG of random pixels (the entropy of a noisy photograph, so its file is large for its size).
inline std::string writeNoisyJPEG(const std::filesystem::path& path, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = 0xFF000000u | (seed >> 8);
        }
    }
    image.save(QString::fromStdString(path.string()), "JPEG", 90);
    return path.string();
}

inline ui::Image drawnImage(int width, int height, QColor colour = QColor(30, 120, 220)) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return ui::Image(image);
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        library = photos::PhotoLibrary::shared();
        ASSERT_TRUE(library);
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    }
    void TearDown() override {
        photos::PhotoLibrary::setAuthorizationStatus(photos::AuthorizationStatus::Authorized);
    }

    // Adds a JPEG item; returns its local identifier.
    std::string addPhoto(int width = 64, int height = 48, double creationDate = 0,
                         const std::string& name = "",
                         std::function<void(photos::AssetCreationRequest&)> configure = {}) {
        auto path = home.path() / ("source-" + std::to_string(counter++) + ".jpg");
        writeJPEG(path, width, height);
        std::string identifier;
        auto result = library->performChangesAndWait([&](photos::Changes& changes) {
            auto& request = changes.creationRequestForAsset();
            photos::ResourceCreationOptions options;
            options.originalFilename = name.empty() ? path.filename().string() : name;
            request.addResourceWithFileURL(photos::ResourceType::Photo, path.string(), options);
            if (creationDate != 0) request.setCreationDate(base::Date{creationDate});
            if (configure) configure(request);
            identifier = request.placeholderForCreatedAsset().localIdentifier;
        });
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().localizedDescription);
        return identifier;
    }

    photos::AssetPtr asset(const std::string& identifier) {
        return library->fetchAssetsWithLocalIdentifiers({identifier}).firstObject();
    }

    testsupport::ScopedHome home;
    std::shared_ptr<photos::PhotoLibrary> library;
    int counter = 0;
};

// The page size and the root page of a table or an index of a closed SQLite file; zeros without one.
inline std::pair<std::int64_t, std::int64_t> rootPageOf(const std::string& databasePath, const std::string& table) {
    sqlite3* database = nullptr;
    std::pair<std::int64_t, std::int64_t> found{0, 0};
    if (sqlite3_open_v2(databasePath.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(database,
                           "SELECT (SELECT page_size FROM pragma_page_size()), rootpage FROM sqlite_master "
                           "WHERE name = ?",
                           -1, &query, nullptr);
        sqlite3_bind_text(query, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(query) == SQLITE_ROW) found = {sqlite3_column_int64(query, 0), sqlite3_column_int64(query, 1)};
        sqlite3_finalize(query);
    }
    sqlite3_close(database);
    return found;
}

// Where the root page of a table or an index ends in the file.
inline std::int64_t rootPageEnd(const std::string& databasePath, const std::string& table) {
    auto [pageSize, rootPage] = rootPageOf(databasePath, table);
    return pageSize * rootPage;
}

// Where the pages of an SQLite file lie, as a reader sees them (the write-ahead log included): the
// file's page count, the last page holding any of `names` (tables or indexes), and the first leaf of
// one (the page of its lowest keys). Zeros where the file or the name is missing.
struct PageLayout {
    std::int64_t pageSize = 0, pageCount = 0, lastPage = 0, firstLeaf = 0;
};
inline PageLayout pageLayoutOf(const std::string& databasePath, const std::vector<std::string>& names,
                               const std::string& firstLeafOf) {
    PageLayout layout;
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(databasePath.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(database);
        return layout;
    }
    auto single = [&](const std::string& sql, const std::vector<std::string>& values) {
        sqlite3_stmt* query = nullptr;
        std::int64_t value = 0;
        if (sqlite3_prepare_v2(database, sql.c_str(), -1, &query, nullptr) == SQLITE_OK) {
            for (std::size_t i = 0; i < values.size(); ++i)
                sqlite3_bind_text(query, int(i + 1), values[i].c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(query) == SQLITE_ROW) value = sqlite3_column_int64(query, 0);
        }
        sqlite3_finalize(query);
        return value;
    };
    layout.pageSize = single("PRAGMA page_size", {});
    layout.pageCount = single("PRAGMA page_count", {});
    std::string placeholders;
    for (std::size_t i = 0; i < names.size(); ++i) placeholders += i ? ", ?" : "?";
    layout.lastPage = single("SELECT max(pageno) FROM dbstat WHERE name IN (" + placeholders + ")", names);
    layout.firstLeaf =
        single("SELECT pageno FROM dbstat WHERE name = ? AND pagetype = 'leaf' ORDER BY path LIMIT 1", {firstLeafOf});
    sqlite3_close(database);
    return layout;
}

// Overwrites the root page of a table or an index in a closed SQLite file with junk, as a failing disk would.
inline void damageRootPage(const std::string& databasePath, const std::string& table) {
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open_v2(databasePath.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // Whatever the write-ahead log holds goes into the file first, so that the page read is the one damaged.
    ASSERT_EQ(sqlite3_exec(database, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(database);
    auto [pageSize, rootPage] = rootPageOf(databasePath, table);
    ASSERT_GT(rootPage, 1);
    ASSERT_FALSE(std::filesystem::exists(databasePath + "-wal") &&
                 std::filesystem::file_size(databasePath + "-wal") > 0)
        << "the file is still open elsewhere";
    std::fstream file(databasePath, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((rootPage - 1) * pageSize);
    file.write(std::string(std::size_t(pageSize), char(0xA5)).data(), pageSize);
    ASSERT_TRUE(file.good());
}

// Every regular file below a folder with its size.
inline std::map<std::string, std::uintmax_t> filesBelow(const std::filesystem::path& folder) {
    std::map<std::string, std::uintmax_t> files;
    for (auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path().string()] = entry.file_size();
    return files;
}

template <typename T>
T waitFor(std::future<T>& future, double seconds = 20) {
    if (future.wait_for(std::chrono::duration<double>(seconds)) != std::future_status::ready) {
        ADD_FAILURE() << "timed out";
        return T{};
    }
    return future.get();
}

}  // namespace photostest
