#!/usr/bin/env python3
"""Writes the application's artwork as SVG files into resources/Artwork, with its manifest.

Every image is drawn here from a few geometric pieces in one visual language: white line drawings
with round caps and joins on a transparent ground (the bars are dark; the interface tints them where
it shows them as templates), 2-point strokes from 22 points up, 1.5-point strokes below. The few
images that carry their own colours (selection mark, remove button, record buttons, point markers,
exposure marks, the paint ring, the device frame) are marked "original" in the manifest.

The SVG files are the sources: the bundle build renders them (resources/tools/content) at 1x, 2x
and 3x into the bundle's Images folder. Run this script after changing a drawing and commit both:

    python3 resources/tools/artwork/icons.py
"""

import math
import os

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(ROOT, "Artwork")

WHITE = "#ffffff"
BLUE = "#007aff"
RED = "#ff3b30"
YELLOW = "#ffcc00"
GREY = "#8e8e93"


def n(value):
    text = f"{value:.2f}".rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


# Pieces. Stroked pieces inherit the group's stroke; filled pieces name their colour.
def P(d):
    return f'<path d="{d}"/>'


def F(d, color=WHITE, rule="nonzero"):
    return f'<path d="{d}" fill="{color}" stroke="none" fill-rule="{rule}"/>'


def C(cx, cy, r):
    return f'<circle cx="{n(cx)}" cy="{n(cy)}" r="{n(r)}"/>'


def FC(cx, cy, r, color=WHITE):
    return f'<circle cx="{n(cx)}" cy="{n(cy)}" r="{n(r)}" fill="{color}" stroke="none"/>'


def E(cx, cy, rx, ry):
    return f'<ellipse cx="{n(cx)}" cy="{n(cy)}" rx="{n(rx)}" ry="{n(ry)}"/>'


def R(x, y, w, h, r=0):
    return f'<rect x="{n(x)}" y="{n(y)}" width="{n(w)}" height="{n(h)}" rx="{n(r)}"/>'


def FR(x, y, w, h, r=0, color=WHITE):
    return f'<rect x="{n(x)}" y="{n(y)}" width="{n(w)}" height="{n(h)}" rx="{n(r)}" fill="{color}" stroke="none"/>'


def L(x1, y1, x2, y2):
    return f'<path d="M{n(x1)} {n(y1)}L{n(x2)} {n(y2)}"/>'


def S(color, width, *pieces):
    """Pieces stroked in their own colour and width (in grid units)."""
    return f'<g stroke="{color}" stroke-width="{n(width)}">' + "".join(pieces) + "</g>"


def rays(cx, cy, inner, outer, count, start=0.0):
    out = []
    for i in range(count):
        a = start + i * 2 * math.pi / count
        out.append(L(cx + inner * math.cos(a), cy + inner * math.sin(a), cx + outer * math.cos(a),
                     cy + outer * math.sin(a)))
    return "".join(out)


def star(cx, cy, outer, inner, points=5):
    d = []
    for i in range(points * 2):
        r = outer if i % 2 == 0 else inner
        a = -math.pi / 2 + i * math.pi / points
        d.append(("M" if i == 0 else "L") + f"{n(cx + r * math.cos(a))} {n(cy + r * math.sin(a))}")
    return "".join(d) + "Z"


# Shared drawings (24-unit grid unless noted).
CAMERA = P("M3 8.5h4l2-3h6l2 3h4V19H3z") + C(12, 13, 3.5)
COLLAGE = R(3, 3, 18, 18, 2) + L(11, 3, 11, 21) + L(11, 12, 21, 12)
HDR = R(3, 8, 13, 13, 2) + P("M7 8V5a2 2 0 0 1 2-2h10a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2h-3") + \
    F("M9.5 10.5a4 4 0 0 0 0 8z") + C(9.5, 14.5, 4)
BOLT = "M13.5 2.5L5 13.5h6l-1 8 8.5-11h-6z"
FLASH_MIX = P(BOLT) + P("M4 5.5V4a1.5 1.5 0 0 1 1.5-1.5H8 M20 18.5V20a1.5 1.5 0 0 1-1.5 1.5H16")
PADLOCK = R(5, 11, 14, 10, 2) + P("M8 11V8a4 4 0 0 1 8 0v3") + L(12, 15, 12, 17)
PADLOCK_OPEN = R(5, 11, 14, 10, 2) + P("M8 11V7.5a4 4 0 0 1 7.7-1.5") + L(12, 15, 12, 17)
REPEAT = P("M19.5 12a7.5 7.5 0 1 1-2.2-5.3 M19.5 3.5v4.8h-4.8") + F("M9.5 9.5l5 2.5-5 2.5z")
CLOUD = "M7 19h10.5a4 4 0 0 0 .5-8 6 6 0 0 0-11.6 1A3.5 3.5 0 0 0 7 19z"
CAMCORDER = R(2.5, 7, 13, 10, 2) + P("M15.5 11l6-3.5v9l-6-3.5")
SLIDERS3 = L(4, 6, 20, 6) + L(4, 12, 20, 12) + L(4, 18, 20, 18) + \
    FC(8, 6, 2.5) + FC(15, 12, 2.5) + FC(10, 18, 2.5)
STOPWATCH = C(12, 13.5, 8) + P("M12 13.5V9.5 M10 2.5h4 M18.5 6.5l1.5-1.5")


def gradient_box(fill, inverted=False):
    frame = R(3, 3, 18, 18, 2)
    if not inverted:
        return frame + F(fill)
    return frame + F("M3 3h18v18H3z " + fill, rule="evenodd")


# Mode icons (30-unit grid), one per editing mode.
def sun30(count):
    return C(15, 15, 6) + rays(15, 15, 9, 12, count)


def half_disc(left):
    sweep = 0 if left else 1
    return C(15, 15, 11) + F(f"M15 4A11 11 0 0 {sweep} 15 26z")


def sliders30(count):
    out = ""
    for i in range(count):
        x = 6 + i * 18.0 / max(1, count - 1)
        out += L(x, 5, x, 25) + FC(x, 8 + (i * 7) % 14, 2.6)
    return out


DROP = "M15 4C22 13 24 17 24 19A9 9 0 0 1 6 19C6 17 8 13 15 4z"

MODE_ICONS = {
    "ModeIconAdjustments": sliders30(3),
    "ModeIconShadows": half_disc(True),
    "ModeIconHighlights": half_disc(False),
    "ModeIconBrilvane": sun30(12),
    "ModeIconBrightness": sun30(8),
    "ModeIconFillLight": C(15, 15, 10) + L(15, 9, 15, 21) + L(9, 15, 21, 15),
    "ModeIconContrast": R(5, 5, 20, 20) + F("M5 25L25 5V25z"),
    "ModeIconToneEQ": sliders30(4),
    "ModeIconTemperature": R(12, 4, 6, 15, 3) + C(15, 22, 4.5) + L(15, 9, 15, 19),
    "ModeIconSaturation": F(DROP) + P(DROP),
    "ModeIconVibrance": P(DROP),
    "ModeIconColorEQ": sliders30(5),
    "ModeIconSplitToning": C(15, 15, 11) + L(7.2, 22.8, 22.8, 7.2),
    "ModeIconSharpness": P("M15 4L26 24H4z"),
    "ModeIconClarity": P("M15 4L25 15 15 26 5 15z"),
    "ModeIconDehaze": L(5, 9, 25, 9) + L(5, 15, 25, 15) + L(5, 21, 25, 21),
    "ModeIconSoftness": C(15, 15, 11) + C(15, 15, 6),
    "ModeIconDenoise": "".join(FC(8 + (i % 3) * 7, 8 + (i // 3) * 7, 1.6) for i in range(9)),
    "ModeIconSkinTune": C(15, 15, 11) + P("M9.4 17A6 4.5 0 0 0 20.6 17") + FC(11, 12, 1.3) + FC(19, 12, 1.3),
    "ModeIconVignette": R(4, 6, 22, 18) + E(15, 15, 7, 5),
    "ModeIconFocus": C(15, 15, 9) + FC(15, 15, 1.5) + rays(15, 15, 9, 13, 4),
    "ModeIconGeometry": L(9, 3, 9, 21) + L(9, 21, 27, 21) + L(3, 9, 21, 9) + L(21, 9, 21, 27),
    "ModeIconEffects": P(star(15, 15, 12, 5)),
    "ModeIconFrame": R(4, 4, 22, 22) + R(9, 9, 12, 12),
    "ModeIconStickers": P("M5 5H25V17L17 25H5z M25 17H17V25"),
    "ModeIconFilterSplash": L(6, 24, 19, 11) + C(22, 8, 3.5) + FC(9, 12, 1.3) + FC(13, 7, 1.3),
    "ModeIconText": L(7, 6, 23, 6) + L(15, 6, 15, 25) + L(11, 25, 19, 25),
}

# Gradient kinds: the segment images and their inverted forms.
LINEAR = "M5 3h14a2 2 0 0 1 2 2v7H3V5a2 2 0 0 1 2-2z"
MIRRORED = "M3 3h18v5.5H3z M3 15.5h18V21H3z"
MIRRORED_INVERTED = "M3 8.5h18v7H3z"
CIRCLE = "M12 6.5a5.5 5.5 0 1 0 0 11a5.5 5.5 0 1 0 0-11z"
ELLIPSE = "M12 8.5a7 3.5 0 1 0 0 7a7 3.5 0 1 0 0-7z"

# Each entry: name -> (point size, pieces, kind, grid). kind: "template" (white line drawing the
# interface may tint) or "original" (drawn in its own colours). grid: the drawing's unit square.
IMAGES = {}


def add(name, size, pieces, kind="template", grid=24):
    assert name not in IMAGES, name
    IMAGES[name] = (size, pieces, kind, grid)


# Bar buttons of the browser, viewer and editor.
add("MapButton", 24, P("M3 6.5l6-3 6 3 6-3v14l-6 3-6-3-6 3z M9 3.5v14 M15 6.5v14"))
add("EditButton", 24, C(12, 12, 9) + P("M8 12.5l3 3 5-6"))
add("CameraButton", 24, CAMERA)
add("HDRFusionButton", 24, HDR)
add("FlashBracketingButton", 24, FLASH_MIX)
add("CollageButton", 24, COLLAGE)
add("ActivityButton", 24, P("M8.5 9H6v11.5h12V9h-2.5 M12 3v11 M8.5 6.5L12 3l3.5 3.5"))
add("HistogramButton", 24, L(3, 20.5, 21, 20.5) + L(5, 20.5, 5, 15) + L(9, 20.5, 9, 9) +
    L(13, 20.5, 13, 5) + L(17, 20.5, 17, 11) + L(21, 20.5, 21, 16))
add("AdjustmentsButton", 24, SLIDERS3)
add("MenuButton", 24, L(4, 7, 20, 7) + L(4, 12, 20, 12) + L(4, 17, 20, 17))
add("UndoButton", 24, P("M9 4.5L4.5 9 9 13.5 M4.5 9H14a5.5 5.5 0 0 1 0 11h-4"))
add("RedoButton", 24, P("M15 4.5L19.5 9 15 13.5 M19.5 9H10a5.5 5.5 0 0 0 0 11h4"))
add("ShowOriginalButton", 24, R(3, 3, 18, 18, 2) + F("M12 3H5a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h7z"))
add("RepeatLastAdjustmentsButton", 24, REPEAT)
# The effects tool: the gradient mask panel's button and the texture panel's rotate, flips and tint.
add("GradientsButton", 24, R(3, 3, 18, 18, 2) + L(3, 15, 21, 9) + L(3, 19, 21, 13))
add("TextureRotateButton", 24, R(4, 9, 11, 11, 1.5) + P("M9 4.5a8 8 0 0 1 10.5 7 M19.5 7.5v4h-4"))
add("TextureFlipHorzButton", 24, L(12, 3, 12, 21) + P("M9 7L3.5 17H9z M15 7l5.5 10H15z"))
add("TextureFlipVertButton", 24, L(3, 12, 21, 12) + P("M7 9L17 3.5V9z M7 15l10 5.5V15z"))
add("TextureColorButton", 24, P("M12 3.5c3 4 6 7.2 6 10.5a6 6 0 0 1-12 0c0-3.3 3-6.5 6-10.5z"))
add("Brush", 24, P("M20.5 3.5l-8.5 8.5 M12 12l2 2c-.5 4.5-5 7-10.5 6.5 1.8-1.2 1.8-3 2-4.5C6 12.5 9 11 12 12z"))
# The paint screen's brush settings (the brush beside three sizes) and smart brush (the brush with a spark).
add("BrushSettingsButton", 24, P("M21 3l-7 7 M14 10l1.6 1.6c-.4 3.6-4 5.6-8.4 5.2 1.4-1 1.4-2.4 1.6-3.6C9 10.4 11.6 9.2 14 10z") +
    FC(4, 5, 1) + FC(4, 10, 1.6) + FC(4.5, 17.5, 2.2))
add("SmartBrushButton", 24, P("M20.5 3.5l-8.5 8.5 M12 12l2 2c-.5 4.5-5 7-10.5 6.5 1.8-1.2 1.8-3 2-4.5C6 12.5 9 11 12 12z") +
    F(star(6, 6, 3.5, 1.3, 4)))
add("Eraser", 24, P("M8 20.5h12.5 M3.5 15.5L14 5l6 6-9.5 9.5H8.5z M8.5 10.5l6 6"))
add("MaskPreviewButton", 24, C(12, 12, 8.5) + F("M12 3.5a8.5 8.5 0 0 0 0 17z"))
# The golden figure standing upright (the crop guide's landscape figure turned a quarter anticlockwise):
# the crop guide's button and the ratio chooser turn it to the figure and the box they show.
add("GoldenRatioButton", 24, R(5, 2.5, 14, 19, 1) + L(5, 9.8, 19, 9.8) + L(12.3, 9.8, 12.3, 2.5) +
    P("M19 21.5A11.7 11.7 0 0 1 5 9.8 7.3 7.3 0 0 1 12.3 2.5 4.5 4.5 0 0 1 16.8 7"))
add("AspectLockButton", 24, PADLOCK)
add("AspectFreeButton", 24, PADLOCK_OPEN)

# Tabs.
add("AlbumsTab", 28, R(3, 7.5, 13.5, 13.5, 2) + P("M7.5 7.5V5a2 2 0 0 1 2-2H19a2 2 0 0 1 2 2v9.5a2 2 0 0 1-2 2h-2.5") +
    P("M3 17.5l4-4 3.5 3.5 2-2 4 4"))
add("MomentsTab", 28, R(3, 3, 8, 8, 1.5) + R(13, 3, 8, 8, 1.5) + R(3, 13, 8, 8, 1.5) + R(13, 13, 8, 8, 1.5))
add("SmartAlbumsTab", 28, P("M3 6.5a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2V18a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z") +
    F(star(12, 13.3, 4.2, 1.8)))
add("SharedTab", 28, P(CLOUD))
add("iTunesTab", 28, P("M9 17.5V5.5l11-2.5v12") + C(6.5, 17.5, 2.5) + C(17.5, 15, 2.5))

# Thumbnail and viewer badges (white over photos, with a soft dark edge).
add("LivePhotoBadge", 18, C(12, 12, 9.5) + C(12, 12, 5.5) + FC(12, 12, 2.5))
add("PanoramaBadge", 18, P("M2.5 6.5c6.5 2 12.5 2 19 0v11c-6.5-2-12.5-2-19 0z"))
add("DepthEffectBadge", 18, C(8.5, 12, 6.5) + F("M15.5 5.5a6.5 6.5 0 1 1 0 13a6.5 6.5 0 1 1 0-13z"))
add("LocationBadge", 18, P("M12 21.5s-7-6.5-7-11.5a7 7 0 0 1 14 0c0 5-7 11.5-7 11.5z") + C(12, 10, 2.5))
add("VideoOverlay", 16, FR(2, 7, 13, 10, 2) + F("M16 11l6-3.5v9L16 13z"))

# Marks drawn in their own colours.
add("SelectedStateOverlay", 22,
    FC(12, 12, 10.5, BLUE) + S(WHITE, 1.6, C(12, 12, 10.5)) + S(WHITE, 2.2, P("M7.3 12.4l3.2 3.2 6.2-6.6")),
    "original")
add("DeleteIcon", 22,
    FC(12, 12, 10.5, "#3a3a3c") + S(WHITE, 1.6, C(12, 12, 10.5)) + S(WHITE, 2.2, L(8.5, 8.5, 15.5, 15.5),
                                                                     L(15.5, 8.5, 8.5, 15.5)),
    "original")
add("NewGroupItem", 60,
    S(GREY, 2, f'<g stroke-dasharray="4 4">{R(4, 4, 52, 52, 8)}</g>') + S(GREY, 3, L(30, 20, 30, 40), L(20, 30, 40, 30)),
    "original", grid=60)
add("NoFrameItem", 96,
    S("#c8c8c8", 4, R(14, 22, 68, 52, 4)) + S("#e65046", 5, L(18, 82, 78, 14)), "original", grid=96)
add("StopRecordingButton", 50, FR(7.5, 7.5, 9, 9, 2, RED), "original")
add("Record", 50, FC(12, 12, 9.5, RED), "original")

# Share sheet activities.
add("OpenInAppActivity", 30, P("M14 4h6v6 M20 4l-9 9 M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5"))
add("SaveActivity", 30, P("M12 3v12 M7.5 10.5L12 15l4.5-4.5 M4 16.5v4h16v-4"))
add("ExportActivity", 30, P("M14 3H6v18h12V7z M14 3v4h4 M12 17.5v-7 M9 13.5l3-3 3 3"))
add("CollageActivityImage", 30, COLLAGE)
add("HDRFusionActivityIcon", 30, HDR)
add("FlashMixerActivityIcon", 30, FLASH_MIX)

# The editor's menu operations.
add("RepeatAdjustmentsAction", 22, REPEAT)
add("ResetAction", 22, P("M4.5 12a7.5 7.5 0 1 0 2.2-5.3 M4.5 3.5v4.8h4.8"))
add("ResetAllAction", 22, P("M19.5 12a7.5 7.5 0 0 1-13.3 4.8 M4.5 12a7.5 7.5 0 0 1 13.3-4.8 M18 3.5v3.7h-3.7 "
                              "M6 20.5v-3.7h3.7"))
add("RevertToOriginalAction", 22, R(3, 5, 18, 14, 2) + P("M12.5 9L9.5 12l3 3 M9.5 12H16"))

# The information drawer's rows.
add("Info-News", 22, P(star(12, 12.5, 9.5, 4)))
add("Support", 22, C(12, 12, 9) + C(12, 12, 4) + L(5.6, 5.6, 9.2, 9.2) + L(18.4, 5.6, 14.8, 9.2) +
    L(5.6, 18.4, 9.2, 14.8) + L(18.4, 18.4, 14.8, 14.8))
add("Legal", 22, P("M6 3h9l4 4v14H6z M15 3v4h4 M9 12h7 M9 16h7"))
add("Contact", 22, R(3, 5.5, 18, 13, 2) + P("M3.5 7l8.5 6 8.5-6"))
add("Facebook", 22, R(3, 3, 18, 18, 4) + P("M15.5 8H14a2.5 2.5 0 0 0-2.5 2.5V21 M8.5 13.5h6"))
add("Twitter", 22, P("M4 5h16v11H10l-4.5 4v-4H4z") + L(8, 9, 16, 9) + L(8, 12.5, 13.5, 12.5))
add("Website", 22, C(12, 12, 9) + E(12, 12, 4, 9) + L(3, 12, 21, 12))

# Histogram exposure marks.
add("UnderExposure", 12, FR(2, 2, 20, 20, 2, "#000000") + S("#4d80ff", 2, R(3, 3, 18, 18, 2)), "original")
add("OverExposure", 12, FR(2, 2, 20, 20, 2, WHITE) + S("#ff3333", 2, R(3, 3, 18, 18, 2)), "original")

# The viewer's map arrow (tinted by the map).
add("MapAnnotationWithDirection", 30, F("M12 1.5l7 12.5-7-3-7 3z") + FC(12, 18, 4))

# Gradient segments.
add("NoGradientButton", 30, R(3, 3, 18, 18, 2) + L(7, 17, 17, 7))
add("LinearGradientButton", 30, gradient_box(LINEAR))
add("InvertedLinearGradientButton", 30, gradient_box("M3 12h18v7a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"))
add("MirroredLinearGradientButton", 30, gradient_box(MIRRORED))
add("InvertedMirroredLinearGradientButton", 30, gradient_box(MIRRORED_INVERTED))
add("CircularGradientButton", 30, gradient_box(CIRCLE))
add("InvertedCircularGradientButton", 30, gradient_box(CIRCLE, inverted=True))
add("EllipticalGradientButton", 30, gradient_box(ELLIPSE))
add("InvertedEllipticalGradientButton", 30, gradient_box(ELLIPSE, inverted=True))

# Text handles (icons inside the round handle buttons).
add("Close-12", 12, L(6, 6, 18, 18) + L(18, 6, 6, 18))
add("Rotate-12", 12, P("M19 12a7 7 0 1 1-2-5 M19 4v4h-4"))
add("Resize-12", 12, P("M6 18L18 6 M12 6h6v6 M12 18H6v-6"))
add("Mirror-12", 12, L(12, 3, 12, 21) + P("M9 7L3 17h6z M15 7l6 10h-6z"))

# Text tool buttons: add a caption, its font, its colour.
add("TextAddButton", 30, L(3, 5, 13, 5) + L(8, 5, 8, 19) + L(17, 12, 17, 20) + L(13, 16, 21, 16))
add("TextFontButton", 30, P("M3 19L8.5 5l5.5 14 M5.2 14h6.6") + C(18, 16, 3) + L(21, 13, 21, 19))
add("TextColorButton", 30, P("M12 3c3.5 5 6 8 6 11a6 6 0 0 1-12 0c0-3 2.5-6 6-11z"))

# Camera: live effects, functions, flash modes, manual controls, markers.
add("FiltersButton", 30, C(12, 8.5, 5) + C(8.5, 14.5, 5) + C(15.5, 14.5, 5))
add("FiltersButtonActive", 30, S(YELLOW, 2 * 24 / 30, C(12, 8.5, 5), C(8.5, 14.5, 5), C(15.5, 14.5, 5)), "original")
add("FunctionButtonStandard", 30, CAMERA)
add("FunctionButtonSelfie", 30, C(12, 8.5, 4) + P("M4.5 20.5c1-4.5 4-6.5 7.5-6.5s6.5 2 7.5 6.5"))
add("FunctionButtonStabilizer", 30, R(6.5, 6.5, 11, 11, 2) + P("M3 8.5v7 M21 8.5v7 M8.5 3h7 M8.5 21h7"))
add("FunctionButtonBigButton", 30, C(12, 12, 9) + FC(12, 12, 6))
add("FunctionButtonSelfTimer", 30, STOPWATCH)
add("FunctionButtonVideo", 30, CAMCORDER)
add("FlashOffButton", 24, P(BOLT) + L(4, 4, 20, 20))
add("FlashOnButton", 24, P(BOLT))
add("FlashAutoButton", 24, P("M11 2.5L3.5 13h5.5l-1 8 7.5-10.5h-5.5z") + P("M15.5 21l2.5-7 2.5 7 M16.4 18.6h3.2"))
add("FlashTorchButton", 24, P("M8 2.5h8v4.5l-2 3V21.5h-4V10L8 7z") + L(12, 13, 12, 15.5))
add("FlashAndTorchButton", 24, P("M9 2.5L3 11h4.5l-1 6.5 6-9h-4.5z") + P("M14.5 6.5h6v3.5l-1.5 2.2v9.3h-3v-9.3l-1.5-2.2z"))
add("ExposureModeButton", 24, R(3, 3, 18, 18, 2) + L(21, 3, 3, 21) + L(6, 8.5, 11, 8.5) + L(8.5, 6, 8.5, 11) +
    L(13, 15.5, 18, 15.5))
add("ExposureBracketing", 24, C(5, 12, 3) + C(12, 12, 3) + F("M12 9a3 3 0 0 0 0 6z") + FC(19, 12, 3) + C(19, 12, 3))
add("WhiteBalanceButton", 24, P("M9.5 14.5V5a2.5 2.5 0 0 1 5 0v9.5a4.5 4.5 0 1 1-5 0z") + L(12, 9, 12, 16) +
    L(18.5, 6, 21, 6) + L(18.5, 10, 21, 10))
add("FocusButton", 24, P("M3 8V3h5 M16 3h5v5 M21 16v5h-5 M8 21H3v-5") + C(12, 12, 3))
add("LockButton", 24, PADLOCK)
add("FocusModeMacroButton", 22, P("M12 21.5v-8.5 M12 13c-4 0-6-3-6-7.5 2.2 0 4.2 1.2 6 3.2 1.8-2 3.8-3.2 6-3.2 "
                                  "0 4.5-2 7.5-6 7.5z M12 18.5c-2-2-4.5-2.2-6-1.2 M12 18.5c2-2 4.5-2.2 6-1.2"))
add("FocusModeFarButton", 22, P("M2 19.5l7-10.5 5 7 3-4 5 7.5z") + C(17.5, 5.5, 2))
add("ShutterSpeedSlow", 22, STOPWATCH)
add("ShutterSpeedFast", 22, C(14, 13.5, 7.5) + P("M14 13.5V9.5 M12 2.5h4 M1.5 10h4 M1 14h4.5 M1.5 18h4"))
add("LockOverlay", 12, FR(4, 10.5, 16, 11.5, 2) + S(WHITE, 3, P("M7.5 11V8a4.5 4.5 0 0 1 9 0v3")))
add("WBManual", 30, C(12, 12, 8.5) + L(12, 12, 16.5, 7.5) + FC(12, 12, 1.8))
add("WBAuto", 30, P("M5.5 20.5L12 3.5l6.5 17 M8 14h8"))
add("WBDaylight", 30, C(12, 12, 4) + rays(12, 12, 7, 9.5, 8))
add("WBCloudy", 30, P(CLOUD))
add("WBShade", 30, P("M3 11.5l9-7.5 9 7.5 M5.5 9.5V20h13V9.5") + R(10, 14, 4, 6))
add("WBTungsten", 30, P("M9 17.5h6 M10 21h4 M9 17.5c0-3-3.5-4.5-3.5-8.5a6.5 6.5 0 0 1 13 0c0 4-3.5 5.5-3.5 8.5"))
add("WBFluorescent", 30, R(2.5, 9, 19, 6, 3) + L(6, 4.5, 6, 6.5) + L(12, 3.5, 12, 6.5) + L(18, 4.5, 18, 6.5) +
    L(6, 17.5, 6, 19.5) + L(12, 17.5, 12, 20.5) + L(18, 17.5, 18, 19.5))
add("WBCustom", 30, P("M15 3.5l5.5 5.5 M17.8 6.2L8 16H5v-3l9.8-9.8 M4 20h4"))
add("CenterPOIOverlay", 60, S(YELLOW, 1.5, R(12, 12, 36, 36), L(30, 12, 30, 17), L(30, 48, 30, 43), L(12, 30, 17, 30),
                              L(48, 30, 43, 30)), "original", grid=60)
add("UnifiedPOIOverlay", 80, S(YELLOW, 1.5, R(10, 10, 60, 60), L(40, 10, 40, 16), L(40, 70, 40, 64),
                               L(10, 40, 16, 40), L(70, 40, 64, 40)), "original", grid=80)
# The unified marker's plus badge, placed on its top-right corner: small, so that the marker's middle
# stays the marker's (a press there drags it, a double tap there centres it).
add("UnifiedPOIPlusOverlay", 22, S(YELLOW, 1.5, C(11, 11, 9), L(11, 6.5, 11, 15.5), L(6.5, 11, 15.5, 11)),
    "original", grid=22)
add("FocusPOIOverlay", 70, S(YELLOW, 1.5, R(10, 10, 50, 50), L(35, 10, 35, 15), L(35, 60, 35, 55), L(10, 35, 15, 35),
                             L(60, 35, 55, 35)), "original", grid=70)
add("ExposurePOIOverlay", 70, S(YELLOW, 1.5, C(35, 35, 22), C(35, 35, 6), rays(35, 35, 10, 14, 8)), "original", grid=70)

# The paint screen's finger ring and the device frame of the template collage.
add("Ring", 64, S("#000000", 4.5, C(32, 32, 28)) + S(WHITE, 2.5, C(32, 32, 28)), "original", grid=64)
add("iPhone", 150, F("M24 0h102a24 24 0 0 1 24 24v252a24 24 0 0 1-24 24H24A24 24 0 0 1 0 276V24A24 24 0 0 1 24 0z "
                     "M10 40v220h130V40z", "#1c1c1e", "evenodd") +
    S("#3a3a3c", 2, C(75, 280, 11), R(60, 18, 30, 5, 2.5)), "original", grid=150)

for name, pieces in MODE_ICONS.items():
    add(name, 30, pieces, grid=30)

# Heights that differ from the width (the device frame is twice as tall as wide).
HEIGHTS = {"iPhone": 300}
GRID_HEIGHTS = {"iPhone": 300}

# Sounds the bundle build synthesises (see resources/tools/content/Sounds.cpp).
SOUNDS = ["Tick", "FocusBeep", "short_double_high", "short_double_low", "short_low_high"]

# Images overlaid on photos get a soft dark edge under their white lines.
HALO = {"LivePhotoBadge", "PanoramaBadge", "DepthEffectBadge", "LocationBadge", "VideoOverlay"}


def svg(name):
    size, pieces, kind, grid = IMAGES[name]
    height = HEIGHTS.get(name, size)
    grid_height = GRID_HEIGHTS.get(name, grid)
    stroke_points = 2.0 if size >= 22 else 1.5
    stroke = stroke_points * grid / size
    group = (f'<g fill="none" stroke="{WHITE}" stroke-width="{n(stroke)}" stroke-linecap="round" '
             f'stroke-linejoin="round">{pieces}</g>')
    body = group
    if name in HALO:
        halo = (f'<g fill="none" stroke="#000000" stroke-opacity="0.35" stroke-width="{n(stroke * 2.2)}" '
                f'stroke-linecap="round" stroke-linejoin="round">{pieces}</g>')
        body = halo + group
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{height}" '
            f'viewBox="0 0 {grid} {grid_height}">{body}</svg>\n')


def main():
    os.makedirs(OUT, exist_ok=True)
    for stale in os.listdir(OUT):
        if stale.endswith(".svg") and stale[:-4] not in IMAGES:
            os.remove(os.path.join(OUT, stale))
    for name in sorted(IMAGES):
        with open(os.path.join(OUT, name + ".svg"), "w") as out:
            out.write(svg(name))
    with open(os.path.join(OUT, "Manifest.txt"), "w") as out:
        out.write("# The bundle's named images and sounds: every name the application loads by string.\n"
                  "# image <name> <width in points> <height in points> <template|original>: rendered from\n"
                  "#   Artwork/<name>.svg into Images/<name>.png, @2x and @3x.\n"
                  "# sound <name>: synthesised into Sounds/<name>.wav.\n"
                  "# Written by resources/tools/artwork/icons.py.\n")
        for name in sorted(IMAGES, key=str.lower):
            size, _, kind, _ = IMAGES[name]
            out.write(f"image {name} {size} {HEIGHTS.get(name, size)} {kind}\n")
        for name in SOUNDS:
            out.write(f"sound {name}\n")


if __name__ == "__main__":
    main()
