// Tile fetching and the on-disk tile cache.
#include "platform/maps/TileCache.h"

#include <ctime>
#include <filesystem>

#include "platform/base/Clock.h"
#include "platform/base/File.h"
#include "platform/base/Paths.h"
#include "platform/base/PropertyList.h"
#include "platform/base/UserDefaults.h"

namespace maps {

std::string tileURLTemplate() {
    return base::UserDefaults::standard().stringForKey("Maps.TileURLTemplate", kDefaultTileURLTemplate);
}

std::string tileAttribution() {
    return base::UserDefaults::standard().stringForKey("Maps.TileAttribution", "© OpenStreetMap contributors");
}

// The whole text must match: strptime returns null on a mismatch, and anything left after "GMT" is
// refused too. timegm reads the fields as UTC, so the machine's time zone plays no part.
std::optional<double> parseHTTPDate(const std::string& text) {
    std::tm parts{};
    const char* end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &parts);
    if (!end || *end != '\0') return std::nullopt;
    return double(timegm(&parts));
}

// The first rule that applies decides: no-store, no-cache, max-age, Expires, then the default
// lifetime. So "no-cache, max-age=600" is stale at once in spite of its max-age.
CachePolicy cachePolicyForResponse(const HttpResponse& response, double now) {
    CachePolicy policy;
    std::string control = response.header("cache-control");
    for (auto& c : control) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (control.find("no-store") != std::string::npos) {
        policy.store = false;
        return policy;
    }
    double age = 0;
    if (auto text = response.header("age"); !text.empty()) age = std::max(0.0, std::atof(text.c_str()));
    if (control.find("no-cache") != std::string::npos) {
        policy.expiresUnixTime = now;  // kept, but revalidated before every use
        return policy;
    }
    if (auto at = control.find("max-age="); at != std::string::npos) {
        // Time already spent in caches on the way is taken off: max-age=3600 with Age 600 leaves
        // now + 3000, and an Age above the max-age gives now. The 8 is the length of "max-age=".
        policy.expiresUnixTime = now + std::max(0.0, std::atof(control.c_str() + at + 8) - age);
        return policy;
    }
    if (auto expires = response.header("expires"); !expires.empty()) {
        auto when = parseHTTPDate(expires);
        // Only the distance between the server's two dates counts, so a local clock that differs
        // does not change the lifetime: Expires 12:10 with Date 12:00 gives 600 s from now.
        double date = parseHTTPDate(response.header("date")).value_or(now);
        // An unreadable Expires means "already expired"; relative to the server's clock otherwise.
        policy.expiresUnixTime = when ? now + (*when - date) : now;
        return policy;
    }
    policy.expiresUnixTime = now + kDefaultTileLifetime;
    return policy;
}

TileCache::TileCache(std::string folder, std::string urlTemplate, std::shared_ptr<HttpFetcher> fetcher)
    : folder_(std::move(folder)), urlTemplate_(std::move(urlTemplate)), fetcher_(std::move(fetcher)) {}

std::shared_ptr<TileCache> TileCache::shared() {
    // Built once, on the first call, with the URL template the settings hold then; a later change
    // of the setting does not reach this instance.
    static auto cache = std::make_shared<TileCache>(base::Paths::cachesFolder() + "/Tiles", tileURLTemplate(),
                                                    HttpFetcher::shared());
    return cache;
}

std::string TileCache::urlForTile(TileKey tile) const {
    std::string url = urlTemplate_;
    auto replace = [&url](const std::string& token, int value) {
        for (auto at = url.find(token); at != std::string::npos; at = url.find(token))
            url.replace(at, token.size(), std::to_string(value));
    };
    replace("{z}", tile.zoom);
    replace("{x}", tile.x);
    replace("{y}", tile.y);
    return url;
}

std::string TileCache::pathForTile(TileKey tile, const char* extension) const {
    return folder_ + "/" + std::to_string(tile.zoom) + "/" + std::to_string(tile.x) + "/" + std::to_string(tile.y) +
           extension;
}

// Needs both files of a tile; if either cannot be read there is no entry. Freshness is left to the
// callers, since tileData still uses a stale entry for revalidation and as a fallback.
std::optional<TileCache::Entry> TileCache::readEntry(TileKey tile) const {
    auto body = base::File::read(pathForTile(tile, ".tile"), std::size_t(8) << 20);
    auto meta = base::PropertyList::readFile(pathForTile(tile, ".meta"));
    if (!body.ok() || !meta.ok() || !meta->isDictionary()) return std::nullopt;
    Entry entry;
    entry.body = std::move(*body);
    entry.expires = (*meta)["Expires"].toDouble();
    entry.etag = (*meta)["ETag"].toString();
    entry.lastModified = (*meta)["LastModified"].toString();
    return entry;
}

void TileCache::writeEntry(TileKey tile, const Entry& entry) const {
    auto path = pathForTile(tile, ".tile");
    if (!base::Paths::createFolder(std::filesystem::path(path).parent_path().string())) return;
    base::Value meta = base::Value::dictionary(
        {{"Expires", entry.expires}, {"ETag", entry.etag}, {"LastModified", entry.lastModified}});
    // The body first: a crash between the two leaves a body without its record, which reads as missing.
    if (base::File::writeAtomically(path, entry.body).ok())
        base::PropertyList::writeFile(pathForTile(tile, ".meta"), meta);
}

std::optional<base::Data> TileCache::freshCachedTile(TileKey tile) const {
    auto entry = readEntry(tile);
    double now = base::Clock::current().wallTime().unixTime();
    // Strictly less: an entry that expires exactly now is stale. A no-cache answer relies on this,
    // as its expiry is the time it was received.
    if (entry && now < entry->expires) return std::move(entry->body);
    return std::nullopt;
}

void TileCache::tileData(TileKey tile, Completion completion) {
    // Zoom is checked first, which keeps the shifts within 0 to 19. Each zoom level doubles the
    // tiles per side: at zoom 2, x and y run from 0 to 3.
    if (tile.zoom < 0 || tile.zoom > maximumZoom() || tile.x < 0 || tile.y < 0 || tile.x >= (1 << tile.zoom) ||
        tile.y >= (1 << tile.zoom)) {
        completion(std::nullopt);
        return;
    }
    auto cached = readEntry(tile);
    double now = base::Clock::current().wallTime().unixTime();
    if (cached && now < cached->expires) {
        completion(std::move(cached->body));
        return;
    }
    // Callers that ask for the same tile during a request join its list and share the answer. The
    // completion is queued before the request starts, so finish finds it however soon the answer
    // comes.
    auto& waiting = pending_[tile];
    waiting.push_back(std::move(completion));
    if (waiting.size() > 1) return;  // one request per tile at a time

    HttpRequest request;
    request.url = urlForTile(tile);
    request.headers.emplace_back("User-Agent", userAgent());
    if (cached && !cached->etag.empty()) request.headers.emplace_back("If-None-Match", cached->etag);
    if (cached && !cached->lastModified.empty()) request.headers.emplace_back("If-Modified-Since", cached->lastModified);
    // A weak reference, so a running request does not keep the cache alive. The cache must be
    // owned by a shared_ptr, or the lock in the callback fails and the answer is dropped.
    std::weak_ptr<TileCache> weakSelf = weak_from_this();
    fetcher_->get(request, [weakSelf, tile, cached](std::optional<HttpResponse> response, std::optional<base::Error>) {
        auto self = weakSelf.lock();
        if (!self) return;
        double now = base::Clock::current().wallTime().unixTime();
        // Not modified: the answer carries no image, so the cached bytes are kept and their expiry
        // is renewed, along with the ETag if a new one is sent.
        if (response && response->status == 304 && cached) {
            Entry entry = *cached;
            auto policy = cachePolicyForResponse(*response, now);
            entry.expires = policy.expiresUnixTime;
            if (auto etag = response->header("etag"); !etag.empty()) entry.etag = etag;
            if (policy.store) self->writeEntry(tile, entry);
            self->finish(tile, std::move(entry.body));
            return;
        }
        if (response && response->status == 200 && !response->body.empty()) {
            auto policy = cachePolicyForResponse(*response, now);
            Entry entry{response->body, policy.expiresUnixTime, response->header("etag"),
                        response->header("last-modified")};
            if (policy.store) self->writeEntry(tile, entry);
            self->finish(tile, std::move(entry.body));
            return;
        }
        // No usable answer: a stale copy is better than an empty square.
        self->finish(tile, cached ? std::optional<base::Data>(cached->body) : std::nullopt);
    });
}

void TileCache::finish(TileKey tile, std::optional<base::Data> data) {
    auto found = pending_.find(tile);
    if (found == pending_.end()) return;
    auto completions = std::move(found->second);
    // Taken off the map before the callbacks run, so a completion that asks for the same tile
    // again starts a new list and cannot change the one being walked.
    pending_.erase(found);
    for (auto& completion : completions) completion(data);
}

}  // namespace maps
