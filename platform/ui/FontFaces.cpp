#include "platform/ui/FontFaces.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/ui/TextLayout.h"

namespace ui::FontFaces {

namespace {

// Families that documents written elsewhere name and that no Debian package ships, with the installed
// family whose faces stand in for them (by weight and slant). Lato (fonts-lato) is close to the
// default caption family in proportions and offers the same weights, from light to heavy, in both
// slants. The stored name stays what it was.
const std::map<std::string, std::string>& standIns() {
    static const std::map<std::string, std::string> table = {
        {"AvenirNext", "Lato"},
        {"AvenirNextCondensed", "Lato"},
        {"Avenir", "Lato"},
    };
    return table;
}

std::string withoutSpaces(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool contains(const std::string& text, const char* word) {
    return text.find(word) != std::string::npos;
}

// What a style name asks for: a weight on the 100..900 scale, a slant and a narrow width.
struct StyleWish {
    int weight = 400;
    bool italic = false;
    bool condensed = false;
};

StyleWish wishOf(const std::string& style) {
    const std::string s = lowered(withoutSpaces(style));
    StyleWish wish;
    wish.italic = contains(s, "italic") || contains(s, "oblique");
    wish.condensed = contains(s, "condensed") || contains(s, "narrow");
    // The longer words first: "ultralight" holds "light", "demibold" and "extrabold" hold "bold".
    static const std::pair<const char*, int> weights[] = {
        {"ultralight", 200}, {"extralight", 200}, {"hairline", 100}, {"thin", 100},      {"light", 300},
        {"medium", 500},     {"demibold", 600},   {"semibold", 600}, {"extrabold", 800}, {"ultrabold", 800},
        {"heavy", 800},      {"black", 900},      {"bold", 700},
    };
    for (const auto& [word, weight] : weights)
        if (contains(s, word)) {
            wish.weight = weight;
            break;
        }
    return wish;
}

// Qt's weights are on the same 100..900 scale as OpenType's.
int weightOfFace(const QString& family, const QString& style) {
    return QFontDatabase::weight(family, style);
}

// The face of an installed family nearest to a style: the slant first, then the width, then the weight;
// the database's first face on a tie.
std::optional<Face> nearestFace(const std::string& family, const std::string& style) {
    const QString qfamily = QString::fromStdString(family);
    const QStringList styles = QFontDatabase::styles(qfamily);
    if (styles.isEmpty()) return std::nullopt;
    const StyleWish wish = wishOf(style);
    int best = -1;
    long bestScore = 0;
    for (int i = 0; i < styles.size(); ++i) {
        const std::string candidate = styles[i].toStdString();
        const StyleWish has = wishOf(candidate);
        const bool italic = QFontDatabase::italic(qfamily, styles[i]) || has.italic;
        long score = std::abs(weightOfFace(qfamily, styles[i]) - wish.weight);
        if (italic != wish.italic) score += 10000;
        if (has.condensed != wish.condensed) score += 5000;
        if (best < 0 || score < bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return Face{family, styles[best].toStdString()};
}

struct Catalogue {
    std::vector<std::string> families;
    std::map<std::string, Face> faces;             // by face name
    std::map<std::string, std::string> spaceless;  // family without spaces -> family
};

// Built once: the font database does not change while the application runs (fonts installed later show
// up at the next start).
const Catalogue& catalogue() {
    static std::once_flag once;
    static Catalogue built;
    std::call_once(once, [] {
        if (!QGuiApplication::instance()) return;
        for (const QString& family : QFontDatabase::families()) {
            const std::string name = family.toStdString();
            if (QFontDatabase::isPrivateFamily(family)) continue;
            built.families.push_back(name);
            built.spaceless.emplace(withoutSpaces(name), name);
            for (const QString& style : QFontDatabase::styles(family))
                built.faces.emplace(fontName(name, style.toStdString()), Face{name, style.toStdString()});
        }
    });
    return built;
}

}  // namespace

std::vector<std::string> familyNames() {
    return catalogue().families;
}

std::vector<std::string> fontNamesForFamilyName(const std::string& family) {
    std::vector<std::string> names;
    for (const QString& style : QFontDatabase::styles(QString::fromStdString(family)))
        names.push_back(fontName(family, style.toStdString()));
    return names;
}

std::string fontName(const std::string& family, const std::string& style) {
    return withoutSpaces(family) + "-" + withoutSpaces(style);
}

std::optional<Face> faceNamed(const std::string& name, bool substitutes) {
    if (name.empty()) return std::nullopt;
    const Catalogue& known = catalogue();
    if (auto found = known.faces.find(name); found != known.faces.end()) return found->second;
    // A family's own name stands for its regular face.
    if (std::find(known.families.begin(), known.families.end(), name) != known.families.end())
        return nearestFace(name, "Regular");
    if (!substitutes) return std::nullopt;
    const auto dash = name.find('-');
    const std::string familyPart = withoutSpaces(name.substr(0, dash));
    const std::string stylePart = dash == std::string::npos ? std::string("Regular") : name.substr(dash + 1);
    if (auto standIn = standIns().find(familyPart); standIn != standIns().end())
        if (auto face = nearestFace(standIn->second, stylePart)) return face;
    if (auto same = known.spaceless.find(familyPart); same != known.spaceless.end())
        return nearestFace(same->second, stylePart);
    return std::nullopt;
}

const std::string& fallbackFamily() {
    static const std::string family = [] {
        for (const char* candidate : {"DejaVu Sans", "Noto Sans"})
            if (QFontDatabase::hasFamily(QString::fromLatin1(candidate))) return std::string(candidate);
        return std::string();
    }();
    return family;
}

ui::Font uiFont(const Face& face, double pointSize) {
    const QString family = QString::fromStdString(face.family), style = QString::fromStdString(face.style);
    const int weight = weightOfFace(family, style);
    static const std::pair<int, FontWeight> weights[] = {
        {150, FontWeight::Thin},    {250, FontWeight::UltraLight}, {350, FontWeight::Light},
        {450, FontWeight::Regular}, {550, FontWeight::Medium},     {650, FontWeight::Semibold},
        {750, FontWeight::Bold},    {850, FontWeight::Heavy},
    };
    FontWeight nearest = FontWeight::Black;
    for (const auto& [below, value] : weights)
        if (weight < below) {
            nearest = value;
            break;
        }
    return ui::Font(face.family, pointSize, nearest,
                    QFontDatabase::italic(family, style) || wishOf(face.style).italic);
}

QFont fontNamed(const std::string& name, double pixelSize) {
    std::optional<Face> face = faceNamed(name);
    if (!face && !fallbackFamily().empty()) {
        const auto dash = name.find('-');
        face =
            nearestFace(fallbackFamily(), dash == std::string::npos ? std::string() : name.substr(dash + 1));
    }
    QFont font = face ? QFontDatabase::font(QString::fromStdString(face->family),
                                            QString::fromStdString(face->style), 12)
                      : QFont();
    // Sizes in points on a 72-dpi device are sizes in pixels, fractions kept.
    font.setPointSizeF(pixelSize > 0 ? pixelSize : 1);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QImage textImage(const std::string& text, const std::string& name, double pointSize, double scale) {
    if (!QGuiApplication::instance()) return {};
    const double pixelSize = pointSize * scale;
    if (text.empty() || !(pixelSize > 0) || pixelSize > 4096) return {};
    const QFont font = fontNamed(name, pixelSize);
    const QFontMetricsF metrics(font, &pointDevice());
    const QStringList lines = QString::fromStdString(text).split('\n');
    double width = 0;
    for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
    const int w = static_cast<int>(std::ceil(width));
    const int h = static_cast<int>(std::ceil(metrics.lineSpacing() * lines.size()));
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return {};
    QImage canvas(w, h, QImage::Format_ARGB32_Premultiplied);
    setPointResolution(canvas);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // Each line is laid out whole by Qt's text engine: shaped, its runs in bidirectional order.
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(QPointF(0, metrics.ascent() + metrics.lineSpacing() * i), lines[i]);
    }
    return canvas.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

}  // namespace ui::FontFaces
