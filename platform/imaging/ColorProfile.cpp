#include "platform/imaging/ColorProfile.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>

#include "platform/base/Log.h"

namespace imaging {
namespace {

struct ProfileCloser {
    void operator()(void* profile) const {
        if (profile) cmsCloseProfile(profile);
    }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

struct TransformDeleter {
    void operator()(void* transform) const {
        if (transform) cmsDeleteTransform(transform);
    }
};

const cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};

// The sRGB curve as an ICC parametric curve (type 4): Y = ((aX + b)^g) for X >= d, else cX.
cmsToneCurve* srgbCurve() {
    const cmsFloat64Number parameters[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, parameters);
}

Profile makeRGBProfile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve, const char* description) {
    cmsToneCurve* curves[3] = {curve, curve, curve};
    Profile profile(cmsCreateRGBProfile(&kD65, &primaries, curves));
    cmsFreeToneCurve(curve);
    if (!profile) return profile;
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", description);
    cmsWriteTag(profile.get(), cmsSigProfileDescriptionTag, text);
    cmsMLUsetASCII(text, "en", "US", "No copyright, use freely");
    cmsWriteTag(profile.get(), cmsSigCopyrightTag, text);
    cmsMLUfree(text);
    return profile;
}

const cmsCIExyYTRIPLE kSRGBPrimaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
const cmsCIExyYTRIPLE kP3Primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
const cmsCIExyYTRIPLE kAdobePrimaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};

Profile makeProfile(ColorSpace space) {
    switch (space) {
        case ColorSpace::SRGB:
            return makeRGBProfile(kSRGBPrimaries, srgbCurve(), "sRGB");
        case ColorSpace::DisplayP3:
            return makeRGBProfile(kP3Primaries, srgbCurve(), "Display P3");
        case ColorSpace::LinearSRGB:
            return makeRGBProfile(kSRGBPrimaries, cmsBuildGamma(nullptr, 1.0), "Linear sRGB");
        case ColorSpace::GrayGamma22: {
            cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
            Profile profile(cmsCreateGrayProfile(cmsD50_xyY(), curve));
            cmsFreeToneCurve(curve);
            return profile;
        }
        case ColorSpace::None:
            break;
    }
    return nullptr;
}

std::vector<std::uint8_t> serialise(void* profile) {
    cmsUInt32Number length = 0;
    if (!profile || !cmsSaveProfileToMem(profile, nullptr, &length)) return {};
    std::vector<std::uint8_t> bytes(length);
    if (!cmsSaveProfileToMem(profile, bytes.data(), &length)) return {};
    bytes.resize(length);
    return bytes;
}

Profile openProfile(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 132) return nullptr;  // shorter than an ICC header and tag count
    return Profile(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
}

// What decides whether two RGB profiles are the same space: the colorants (D50-adapted, as stored) and
// the tone curve at a few points.
struct Signature {
    std::array<double, 9> colorants{};
    std::array<double, 5> curve{};
};

std::optional<Signature> signatureOf(void* profile) {
    if (!profile || cmsGetColorSpace(profile) != cmsSigRgbData) return std::nullopt;
    Signature signature;
    const cmsTagSignature colorantTags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                             cmsSigBlueColorantTag};
    for (int i = 0; i < 3; ++i) {
        auto* xyz = static_cast<cmsCIEXYZ*>(cmsReadTag(profile, colorantTags[i]));
        if (!xyz) return std::nullopt;
        signature.colorants[std::size_t(i) * 3] = xyz->X;
        signature.colorants[std::size_t(i) * 3 + 1] = xyz->Y;
        signature.colorants[std::size_t(i) * 3 + 2] = xyz->Z;
    }
    const cmsTagSignature curveTags[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    const float points[5] = {0.02f, 0.1f, 0.3f, 0.6f, 0.9f};
    for (int c = 0; c < 3; ++c) {
        auto* curve = static_cast<cmsToneCurve*>(cmsReadTag(profile, curveTags[c]));
        if (!curve) return std::nullopt;
        for (std::size_t i = 0; i < 5; ++i) {
            const double value = cmsEvalToneCurveFloat(curve, points[i]);
            if (c == 0)
                signature.curve[i] = value;
            else if (std::fabs(signature.curve[i] - value) > 1e-3)
                return std::nullopt;  // channels with different curves are no space of ours
        }
    }
    return signature;
}

bool sameSignature(const Signature& a, const Signature& b) {
    for (std::size_t i = 0; i < a.colorants.size(); ++i)
        if (std::fabs(a.colorants[i] - b.colorants[i]) > 2e-3) return false;
    for (std::size_t i = 0; i < a.curve.size(); ++i)
        if (std::fabs(a.curve[i] - b.curve[i]) > 2e-3) return false;
    return true;
}

}  // namespace

const std::vector<std::uint8_t>& iccProfileData(ColorSpace space) {
    static const std::array<std::vector<std::uint8_t>, 5> profiles = [] {
        std::array<std::vector<std::uint8_t>, 5> result;
        for (ColorSpace s :
             {ColorSpace::SRGB, ColorSpace::DisplayP3, ColorSpace::LinearSRGB, ColorSpace::GrayGamma22})
            result[std::size_t(s)] = serialise(makeProfile(s).get());
        return result;
    }();
    return profiles[std::size_t(space)];
}

const std::vector<std::uint8_t>& adobeRGBProfileData() {
    static const std::vector<std::uint8_t> profile = serialise(
        makeRGBProfile(kAdobePrimaries, cmsBuildGamma(nullptr, 563.0 / 256.0), "Adobe RGB (1998)").get());
    return profile;
}

std::optional<ColorSpace> colorSpaceOfICCProfile(std::span<const std::uint8_t> bytes) {
    Profile profile = openProfile(bytes);
    auto signature = signatureOf(profile.get());
    if (!signature) return std::nullopt;
    static const auto known = [] {
        std::vector<std::pair<ColorSpace, Signature>> result;
        for (ColorSpace s : {ColorSpace::SRGB, ColorSpace::DisplayP3, ColorSpace::LinearSRGB})
            if (auto own = signatureOf(makeProfile(s).get())) result.emplace_back(s, *own);
        return result;
    }();
    for (const auto& [space, own] : known)
        if (sameSignature(*signature, own)) return space;
    return std::nullopt;
}

namespace {

// What a picture's pixels are matched into: extended linear sRGB in floats (the working space), or
// sRGB in 8 bits (pixels shown as they are).
enum class MatchTarget { LinearFloat, SRGB8 };

// The match of one embedded profile into one target, made once: a transform (shared by every thread
// that matches pictures in that profile: made without Little CMS's one-pixel cache, its only state),
// none where the pixels stay as they are (a profile of sRGB into sRGB), or a profile that cannot be
// matched (said in the log once).
struct Match {
    std::vector<std::uint8_t> profile;
    MatchTarget target = MatchTarget::LinearFloat;
    std::shared_ptr<void> transform;
    bool grey = false;
    bool usable = false;
};

// Whether an 8-bit transform gives, within one step, what the same match in floats gives, over probe
// colours that are not on a precalculated table's grid (and every grey level).
bool matchesFloat(void* transform8, void* input, void* output, bool grey) {
    void* exact = cmsCreateTransform(input, grey ? TYPE_GRAY_FLT : TYPE_RGB_FLT, output, TYPE_RGB_FLT,
                                     INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    if (!exact) return true;  // nothing to compare with: the transform stands
    const std::unique_ptr<void, TransformDeleter> owned(exact);
    std::vector<std::uint8_t> in8;
    if (grey) {
        for (int v = 0; v < 256; ++v) in8.push_back(std::uint8_t(v));
    } else {
        static constexpr std::uint8_t kLevels[] = {0,   3,   11,  23,  40,  60,  87,
                                                   114, 141, 170, 201, 229, 246, 255};
        for (std::uint8_t r : kLevels)
            for (std::uint8_t g : kLevels)
                for (std::uint8_t b : kLevels) in8.insert(in8.end(), {r, g, b, 255});
    }
    // Grey comes one value a pixel and leaves as RGB; RGB comes and leaves with its alpha.
    const std::size_t inChannels = grey ? 1 : 4, outChannels = grey ? 3 : 4, colours = grey ? 1 : 3;
    const std::size_t count = in8.size() / inChannels;
    std::vector<float> inFloat(count * colours), outFloat(count * 3);
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t c = 0; c < colours; ++c)
            inFloat[i * colours + c] = float(in8[i * inChannels + c]) / 255.0f;
    std::vector<std::uint8_t> out8(count * outChannels);
    cmsDoTransform(transform8, in8.data(), out8.data(), cmsUInt32Number(count));
    cmsDoTransform(exact, inFloat.data(), outFloat.data(), cmsUInt32Number(count));
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t c = 0; c < 3; ++c) {
            const long wanted = std::lround(std::clamp(outFloat[i * 3 + c], 0.0f, 1.0f) * 255.0f);
            if (std::labs(wanted - long(out8[i * outChannels + c])) > 1) return false;
        }
    return true;
}

std::shared_ptr<const Match> makeMatch(std::span<const std::uint8_t> bytes, MatchTarget target) {
    auto match = std::make_shared<Match>();
    match->profile.assign(bytes.begin(), bytes.end());
    match->target = target;
    Profile input = openProfile(bytes);
    if (!input) {
        base::log("imaging: an embedded colour profile cannot be read; the image is taken as sRGB");
        return match;
    }
    const cmsColorSpaceSignature space = cmsGetColorSpace(input.get());
    if (space != cmsSigRgbData && space != cmsSigGrayData) {
        base::log(
            "imaging: an embedded colour profile is not for RGB or grey pixels; the image is taken as sRGB");
        return match;
    }
    match->grey = space == cmsSigGrayData;
    if (target == MatchTarget::SRGB8 && !match->grey && colorSpaceOfICCProfile(bytes) == ColorSpace::SRGB) {
        match->usable = true;  // already sRGB: nothing to do
        return match;
    }
    const bool linear = target == MatchTarget::LinearFloat;
    Profile output = makeProfile(linear ? ColorSpace::LinearSRGB : ColorSpace::SRGB);
    // Float in and out keeps matrix-shaper transforms unbounded: colours outside sRGB survive. A grey
    // value comes alone and becomes RGB (the pixel's alpha stays where it is).
    const cmsUInt32Number inputFormat = match->grey ? (linear ? TYPE_GRAY_FLT : TYPE_GRAY_8)
                                                    : (linear ? TYPE_RGBA_FLT : TYPE_RGBA_8);
    const cmsUInt32Number outputFormat = match->grey ? (linear ? TYPE_RGB_FLT : TYPE_RGB_8)
                                                     : (linear ? TYPE_RGBA_FLT : TYPE_RGBA_8);
    const cmsUInt32Number flags = cmsFLAGS_NOCACHE | (match->grey ? 0 : cmsFLAGS_COPY_ALPHA);
    void* transform = cmsCreateTransform(input.get(), inputFormat, output.get(), outputFormat,
                                         INTENT_RELATIVE_COLORIMETRIC, flags);
    // Little CMS speeds up an 8-bit transform by joining its steps: exactly for a matrix and curves,
    // through a coarse table of precalculated colours otherwise, which strays by up to a tenth of the
    // range where a curve is steep. Such a match is made again step by step (slower, as exact as the
    // working space's float match).
    if (transform && !linear && !matchesFloat(transform, input.get(), output.get(), match->grey)) {
        cmsDeleteTransform(transform);
        transform = cmsCreateTransform(input.get(), inputFormat, output.get(), outputFormat,
                                       INTENT_RELATIVE_COLORIMETRIC, flags | cmsFLAGS_NOOPTIMIZE);
    }
    if (!transform) {
        base::log("imaging: an embedded colour profile cannot be matched; the image is taken as sRGB");
        return match;
    }
    match->transform = std::shared_ptr<void>(transform, TransformDeleter());
    match->usable = true;
    return match;
}

// The matches of the last profiles seen: a library's photos come in few profiles, so that each
// picture in one of them costs its pixels alone.
std::shared_ptr<const Match> matchFor(std::span<const std::uint8_t> bytes, MatchTarget target) {
    constexpr std::size_t kKept = 8;
    static std::mutex mutex;
    static std::vector<std::shared_ptr<const Match>> kept;  // most recently used last
    const auto same = [&](const std::shared_ptr<const Match>& match) {
        return match->target == target && match->profile.size() == bytes.size() &&
               std::equal(bytes.begin(), bytes.end(), match->profile.begin());
    };
    {
        std::lock_guard lock(mutex);
        if (auto found = std::find_if(kept.begin(), kept.end(), same); found != kept.end()) {
            std::rotate(found, found + 1, kept.end());
            return kept.back();
        }
    }
    // Made outside the lock: a match of a large profile takes a while, and two threads that make the
    // same one meanwhile make equal ones.
    auto match = makeMatch(bytes, target);
    std::lock_guard lock(mutex);
    if (std::none_of(kept.begin(), kept.end(), same)) {
        if (kept.size() == kKept) kept.erase(kept.begin());
        kept.push_back(match);
    }
    return match;
}

// Matches `count` pixels of four values (float or byte) through `match`, in place, a chunk at a time.
template <typename Value>
void matchPixels(const Match& match, Value* rgba, std::size_t count) {
    if (!match.transform) return;
    constexpr std::size_t kChunk = 1 << 14;
    std::vector<Value> grey, rgb;
    for (std::size_t start = 0; start < count; start += kChunk) {
        const std::size_t n = std::min(kChunk, count - start);
        Value* pixels = rgba + start * 4;
        if (!match.grey) {
            cmsDoTransform(match.transform.get(), pixels, pixels, cmsUInt32Number(n));
            continue;
        }
        // One grey value per pixel (its red channel) in, RGB out; alpha stays where it is.
        grey.resize(n);
        rgb.resize(n * 3);
        for (std::size_t i = 0; i < n; ++i) grey[i] = pixels[i * 4];
        cmsDoTransform(match.transform.get(), grey.data(), rgb.data(), cmsUInt32Number(n));
        for (std::size_t i = 0; i < n; ++i) std::copy_n(&rgb[i * 3], 3, pixels + i * 4);
    }
}

}  // namespace

bool matchToLinearSRGB(std::span<const std::uint8_t> bytes, float* rgba, std::size_t count) {
    const auto match = matchFor(bytes, MatchTarget::LinearFloat);
    if (!match->usable) return false;
    matchPixels(*match, rgba, count);
    return true;
}

bool matchToSRGB(std::span<const std::uint8_t> bytes, std::uint8_t* rgba, std::size_t count) {
    const auto match = matchFor(bytes, MatchTarget::SRGB8);
    if (!match->usable) return false;
    matchPixels(*match, rgba, count);
    return true;
}

CMYKConverter::CMYKConverter(std::span<const std::uint8_t> bytes, bool inverted) : inverted_(inverted) {
    if (bytes.empty()) return;
    Profile input = openProfile(bytes);
    if (!input || cmsGetColorSpace(input.get()) != cmsSigCmykData) {
        base::log("imaging: the embedded colour profile of a CMYK image is not a CMYK profile; its inks are "
                  "converted plainly");
        return;
    }
    Profile output = makeProfile(ColorSpace::SRGB);
    transform_ = cmsCreateTransform(input.get(), inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, output.get(),
                                    TYPE_RGBA_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    if (!transform_)
        base::log("imaging: the colour profile of a CMYK image cannot be matched; its inks are converted plainly");
}

CMYKConverter::~CMYKConverter() {
    if (transform_) cmsDeleteTransform(transform_);
}

void CMYKConverter::convert(std::uint8_t* pixels, std::size_t count) {
    if (transform_) {
        row_.assign(pixels, pixels + count * 4);
        cmsDoTransform(transform_, row_.data(), pixels, cmsUInt32Number(count));
        for (std::size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 255;
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* pixel = pixels + i * 4;
        // What each ink and the black leave of the light, 255 for none.
        unsigned left[4];
        for (int c = 0; c < 4; ++c) left[c] = inverted_ ? pixel[c] : 255u - pixel[c];
        for (int c = 0; c < 3; ++c) pixel[c] = std::uint8_t((left[c] * left[3] + 127) / 255);
        pixel[3] = 255;
    }
}

}  // namespace imaging
