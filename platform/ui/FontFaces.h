// ui::FontFaces: fonts by the names documents store ("AvenirNext-DemiBold", "Lato-Bold"): the installed
// families and their faces (fontconfig through Qt's font database), the name of each face, the face a
// stored name opens with here, and the text image that captions are drawn from.
#pragma once

#include <QFont>
#include <QImage>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Font.h"

namespace ui::FontFaces {

struct Face {
    std::string family;
    std::string style;
    bool operator==(const Face&) const = default;
};

// The installed families, in the font database's order.
std::vector<std::string> familyNames();
// The names of a family's faces ("DejaVuSans-Bold"), in the font database's order; empty for a family
// that is not installed.
std::vector<std::string> fontNamesForFamilyName(const std::string& family);
// A face's name: family and style without their spaces, joined by "-".
std::string fontName(const std::string& family, const std::string& style);

// The installed face a name stands for: the face of that name; else, for a family that is not
// installed here, the nearest face of its stand-in ("AvenirNext-*" opens in Lato) or of a family of
// the same name without spaces. None when nothing stands for the name; `substitutes` off, only exact
// face names count.
std::optional<Face> faceNamed(const std::string& name, bool substitutes = true);
// The face as a UI font of a point size (its family, weight and slant).
ui::Font uiFont(const Face& face, double pointSize);
// A font for a stored name at a pixel size: its face, or the default caption family when nothing
// stands for the name (the name itself is never changed by opening it).
QFont fontNamed(const std::string& name, double pixelSize);
// The family that new captions fall back to when a name stands for nothing installed.
const std::string& fallbackFamily();

// A text's glyphs drawn as text (shaping, bidirectional runs, colour emoji through font fallback) in
// white, coverage in alpha, `pointSize` points at `scale` pixels per point; one line per "\n", lines
// laid from the left. Null for empty text, a size that is not positive or an image too large.
QImage textImage(const std::string& text, const std::string& fontName, double pointSize, double scale);

}  // namespace ui::FontFaces
