// maps::TileCache: XYZ map tiles from a tile server, kept on disk for as long as the server's caching
// headers allow (Cache-Control max-age / no-store / no-cache, Expires, revalidation with ETag and
// Last-Modified). Only tiles that are asked for are fetched: nothing is prefetched in bulk.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"
#include "platform/maps/HttpFetcher.h"
#include "platform/maps/MapGeometry.h"

namespace maps {

// The tile server's URL template ("{z}", "{x}", "{y}"): the "Maps.TileURLTemplate" setting, else the
// OpenStreetMap standard tile server.
std::string tileURLTemplate();
inline constexpr const char* kDefaultTileURLTemplate = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
// The credit the tile server asks maps to show: the "Maps.TileAttribution" setting, else OpenStreetMap's.
std::string tileAttribution();
// How long a tile without caching headers is kept (the tile policy's minimum).
inline constexpr double kDefaultTileLifetime = 7 * 24 * 3600.0;

struct CachePolicy {
    bool store = true;          // false for "no-store"
    double expiresUnixTime = 0; // fresh until then (wall clock)
};
// The caching policy of a response received at `nowUnixTime`.
CachePolicy cachePolicyForResponse(const HttpResponse& response, double nowUnixTime);
// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") as Unix time; none when it cannot be read.
std::optional<double> parseHTTPDate(const std::string& text);

class TileCache : public std::enable_shared_from_this<TileCache> {
public:
    // Tiles are kept under `folder` (created on demand); requests go through `fetcher`.
    TileCache(std::string folder, std::string urlTemplate, std::shared_ptr<HttpFetcher> fetcher);
    // The application's cache: <data home>/Caches/Tiles, the configured server, the shared fetcher.
    static std::shared_ptr<TileCache> shared();

    using Completion = std::function<void(std::optional<base::Data>)>;
    // The tile's image bytes, or none. Called once on the main queue (at once for a fresh cached tile).
    // A stale tile is revalidated; when the server cannot be reached the stale bytes are served.
    void tileData(TileKey tile, Completion completion);
    // A tile already on disk and fresh, without any request.
    std::optional<base::Data> freshCachedTile(TileKey tile) const;

    std::string urlForTile(TileKey tile) const;
    int maximumZoom() const { return 19; }

private:
    struct Entry {
        base::Data body;
        double expires = 0;
        std::string etag, lastModified;
    };
    std::string pathForTile(TileKey tile, const char* extension) const;
    std::optional<Entry> readEntry(TileKey tile) const;
    void writeEntry(TileKey tile, const Entry& entry) const;
    void finish(TileKey tile, std::optional<base::Data> data);

    std::string folder_, urlTemplate_;
    std::shared_ptr<HttpFetcher> fetcher_;
    std::map<TileKey, std::vector<Completion>> pending_;  // main queue only
};

}  // namespace maps
