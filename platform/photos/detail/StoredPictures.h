// The small pictures of camera RAW items kept on disk across starts: a RAW's picture is a develop of
// seconds, so the grid, the home strip and the viewer's stand-in show the one made at an earlier start
// at once instead. One file per item, version and file as it is (its identity: a file replaced or
// written since has none), under the caches folder; nothing there is ever needed to show an item.
#pragma once

#include <QImage>

#include <optional>
#include <string>

#include "platform/photos/Asset.h"
#include "platform/photos/Types.h"

namespace photos::detail::storedpictures {

// The longer side of a kept picture (of a smaller photo: the photo's own).
inline constexpr int kSide = 640;
// The most pictures kept; the least lately written go beyond it.
inline constexpr int kMaxCount = 2000;

// Where the picture of this version of the item, whose file is `file`, is kept; none when the file
// cannot be looked at.
std::optional<std::string> pathFor(const Asset& asset, ImageRequestVersion version, const std::string& file);
// Whether a picture is kept there (nothing of it is read).
bool isKept(const std::string& path);
// The kept picture, or a null image when there is none (or it cannot be read).
QImage find(const std::string& path);
// Keeps the picture (upright sRGB pixels); written whole or not at all.
void keep(const std::string& path, const QImage& pixels);

}  // namespace photos::detail::storedpictures
