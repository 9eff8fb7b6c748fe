/*
 * Converts between XYZ colours and CIECAM02 appearance values under fixed viewing conditions.
 * CIECAM02Init derives the constants that both directions share, so its model must exist first and
 * must match between a forward and a reverse call. Forward adapts the colour to the white,
 * compresses the cone responses and reads hue, lightness and colourfulness from them; reverse
 * rebuilds the responses from J, s and h and undoes those steps in opposite order.
 */
#include "engine/core/ciecam02.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592654;

using Matrix = double[3][3];

// CAT02 with (0, 0, 1) as its third row.
constexpr Matrix kCAT02 = {{0.7328, 0.4296, -0.1624}, {-0.7036, 1.6975, 0.0061}, {0, 0, 1}};
// Hunt-Pointer-Estevez times the inverse of that CAT02, and its inverse.
constexpr Matrix kToHPE = {{0.741367925262912, 0.218255280887808, 0.040386793849281},
                           {0.286210918372393, 0.624709154325313, 0.089079927302293},
                           {0, 0, 1}};
constexpr Matrix kFromHPE = {{1.55915239790497, -0.544722679659089, -0.014445309769858},
                             {-0.714326717636859, 1.85030997288951, -0.135976111985472},
                             {0, 0, 1}};
// The inverse of the published CAT02.
constexpr Matrix kCAT02Inverse = {
    {1.096124, -0.278869, 0.182745}, {0.454369, 0.473533, 0.072098}, {-0.009628, -0.005698, 1.015326}};

// The two arrays must be distinct, since out is written while in is still being read.
void multiply(const Matrix& m, const double in[3], double out[3]) {
    for (int row = 0; row < 3; ++row) out[row] = m[row][0] * in[0] + m[row][1] * in[1] + m[row][2] * in[2];
}

// Works on the magnitude, because a fractional power of a negative number is NaN, and restores the
// sign afterwards. The result stays within 400 of the 0.1 offset; with FL = 1, x = 100 gives y = 1
// and about 14.32.
double compress(double x, double FL) {
    const double y = std::pow(FL * std::abs(x) / 100, 0.42);
    return std::copysign(400 * y / (y + 27.13), x) + 0.1;
}

// Inverts compress: with FL = 1, 14.32 loses the 0.1 offset and comes back as about 100.
double expand(double x, double FL) {
    // Responses at or beyond the compression's limit have no finite inverse.
    const double magnitude = std::min(std::abs(x - 0.1), 399.999);
    const double sign = x - 0.1 < 0 ? -1 : 1;
    return sign * (100 / FL) * std::pow(27.13 * magnitude / (400 - magnitude), 1 / 0.42);
}

void adaptedCompressedResponses(const CIECAM02Model& model, const double xyz[3], double out[3]) {
    double rgb[3], adapted[3];
    multiply(kCAT02, xyz, rgb);
    const double white[3] = {model.Rw, model.Gw, model.Bw};
    // D blends between full adaptation and none. With Yw = 100 and a white response of 80, the
    // gain is 1.25 at D = 1, 1.125 at 0.5 and 1 at 0.
    for (int c = 0; c < 3; ++c) adapted[c] = rgb[c] * (model.D * model.Yw / white[c] + 1 - model.D);
    multiply(kToHPE, adapted, out);
    for (int c = 0; c < 3; ++c) out[c] = compress(out[c], model.FL);
}

double achromatic(const CIECAM02Model& model, const double responses[3]) {
    // The 0.305 removes what the 0.1 offsets add (0.2 + 0.1 + 0.005), so black comes out as 0.
    return model.Nbb * (2 * responses[0] + responses[1] + responses[2] / 20 - 0.305);
}

// Takes radians, while the hue in the correlates is in degrees. The bracket never falls below 2.8,
// so the hue cannot turn the factor negative.
double eccentricity(const CIECAM02Model& model, double hueRadians) {
    return 12500.0 / 13.0 * model.Nc * model.Ncb * (std::cos(hueRadians + 2) + 3.8);
}

double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0;
}

}  // namespace

std::unique_ptr<CIECAM02Model> CIECAM02Init(const CIECAM02ViewingConditions& conditions) {
    auto model = std::make_unique<CIECAM02Model>();
    CIECAM02Model& m = *model;
    m.Xw = conditions.X, m.Yw = conditions.Y, m.Zw = conditions.Z;
    m.La = conditions.La, m.Yb = conditions.Yb, m.surround = conditions.surround;
    switch (conditions.surround) {
        case 2:
            m.F = 0.9, m.c = 0.59, m.Nc = 0.95;
            break;
        case 3:
            m.F = 0.8, m.c = 0.525, m.Nc = 0.8;
            break;
        case 4:
            m.F = 0.8, m.c = 0.41, m.Nc = 0.8;
            break;
        // Values other than 2, 3 and 4 get the constants of an average surround.
        default:
            m.F = 1.0, m.c = 0.69, m.Nc = 1.0;
    }
    // Yb and Yw must be positive: n is inverted below. A background of 20 against a white of 100
    // gives n = 0.2 and Nbb of about 1.0.
    m.n = m.Yb / m.Yw;
    m.z = 1.48 + std::sqrt(m.n);
    m.Nbb = m.Ncb = 0.725 * std::pow(1 / m.n, 0.2);
    const double k = 1 / (5 * m.La + 1);
    const double k4 = k * k * k * k;
    m.FL = 0.2 * k4 * (5 * m.La) + 0.1 * (1 - k4) * (1 - k4) * std::cbrt(5 * m.La);
    // Exactly -1 asks for D to be derived from the surround and La; other values are used as
    // given, without a clamp.
    m.D = conditions.D == -1 ? m.F - std::exp((-m.La - 42) / 92) / 3.6 : conditions.D;
    const double white[3] = {m.Xw, m.Yw, m.Zw};
    double rgb[3];
    multiply(kCAT02, white, rgb);
    // The adaptation divides by these, so they must be stored before the white itself is sent
    // through it below. D, FL and Nbb are needed by then as well.
    m.Rw = rgb[0], m.Gw = rgb[1], m.Bw = rgb[2];
    double responses[3];
    adaptedCompressedResponses(m, white, responses);
    // The white's own response is the reference for lightness: a colour with A equal to Aw gets J
    // = 100.
    m.Aw = achromatic(m, responses);
    return model;
}

CIECAM02Correlates CIECAM02Forward(const CIECAM02Model& model, const CIECAM02XYZ& xyz) {
    const double in[3] = {xyz.X, xyz.Y, xyz.Z};
    double r[3];
    adaptedCompressedResponses(model, in, r);
    // Equal responses cancel in both a and b, so greys give zero up to rounding.
    const double a = r[0] - 12 * r[1] / 11 + r[2] / 11;
    const double b = (r[0] + r[1] - 2 * r[2]) / 9;
    double h = (a == 0 && b == 0) ? 0 : std::atan2(b, a) * 180 / kPi;
    if (h < 0) h += 360;
    // A tiny negative angle plus 360 can round to exactly 360, which must become 0 to keep h below
    // 360.
    if (h >= 360) h -= 360;
    // A negative response would make the fractional power for J NaN.
    const double A = std::max(achromatic(model, r), 0.0);
    CIECAM02Correlates out{};
    out.h = h;
    out.J = 100 * std::pow(A / model.Aw, model.c * model.z);
    const double e = eccentricity(model, h * kPi / 180);
    // The sum of responses can reach zero or below: a division that is not finite counts as no
    // chroma, and the next step holds negative results at 0.
    const double t = finiteOrZero(e * std::sqrt(a * a + b * b) / (r[0] + r[1] + 1.05 * r[2]));
    out.C = std::pow(std::max(t, 0.0), 0.9) * std::sqrt(out.J / 100) *
            std::pow(1.64 - std::pow(0.29, model.n), 0.73);
    const double FL4 = std::pow(model.FL, 0.25);
    out.Q = (4 / model.c) * std::sqrt(out.J / 100) * (model.Aw + 4) * FL4;
    out.M = out.C * FL4;
    // Black has Q = 0, which would otherwise be divided by.
    out.s = out.Q > 0 ? 100 * std::sqrt(out.M / out.Q) : 0;
    return out;
}

CIECAM02XYZ CIECAM02Reverse_Jsh(const CIECAM02Model& model, double J, double s, double h) {
    J = std::max(J, 0.0);
    const double FL4 = std::pow(model.FL, 0.25);
    const double Q = (4 / model.c) * std::sqrt(J / 100) * (model.Aw + 4) * FL4;
    // Undoes s = 100 sqrt(M / Q) from the forward direction.
    const double M = (s / 100) * (s / 100) * Q;
    const double C = M / FL4;
    const double chromaScale = std::sqrt(J / 100) * std::pow(1.64 - std::pow(0.29, model.n), 0.73);
    // J = 0 makes the scale 0; the colour is then treated as having no chroma.
    const double t = chromaScale > 0 ? std::pow(C / chromaScale, 1 / 0.9) : 0;
    const double hr = h * kPi / 180;
    const double e = eccentricity(model, hr);
    const double A = model.Aw * std::pow(J / 100, 1 / (model.c * model.z));
    // Puts back the 0.305 that achromatic subtracts.
    const double p2 = A / model.Nbb + 0.305;
    const double p3 = 21.0 / 20.0;
    double a = 0, b = 0;
    // With t = 0 the colour is grey, and a and b stay 0 because e / t would divide by zero.
    if (t > 0) {
        const double p1 = e / t;
        const double sine = std::sin(hr), cosine = std::cos(hr);
        // Dividing by the larger of sine and cosine keeps their ratio within -1..1. At h = 90 the
        // cosine is almost 0, so b is solved first and a follows from it.
        if (std::abs(sine) >= std::abs(cosine)) {
            const double p4 = p1 / sine;
            b = p2 * (2 + p3) * (460.0 / 1403) /
                (p4 + (2 + p3) * (220.0 / 1403) * (cosine / sine) - 27.0 / 1403 + p3 * (6300.0 / 1403));
            a = b * cosine / sine;
        } else {
            const double p5 = p1 / cosine;
            a = p2 * (2 + p3) * (460.0 / 1403) /
                (p5 + (2 + p3) * (220.0 / 1403) - (27.0 / 1403 - p3 * (6300.0 / 1403)) * (sine / cosine));
            b = a * sine / cosine;
        }
    }
    // With a = b = 0 each response is p2 / 3.05, which is the grey whose weighted sum 2 + 1 + 1/20
    // gives p2 again.
    const double responses[3] = {
        460 * p2 / 1403 + 451 * a / 1403 + 288 * b / 1403,
        460 * p2 / 1403 - 891 * a / 1403 - 261 * b / 1403,
        460 * p2 / 1403 - 220 * a / 1403 - 6300 * b / 1403,
    };
    double expanded[3], adapted[3];
    for (int c = 0; c < 3; ++c) expanded[c] = expand(responses[c], model.FL);
    multiply(kFromHPE, expanded, adapted);
    const double white[3] = {model.Rw, model.Gw, model.Bw};
    // Divides by the same gain that the forward adaptation multiplied by, after holding negative
    // responses at 0.
    for (int c = 0; c < 3; ++c)
        adapted[c] = std::max(adapted[c], 0.0) / (model.Yw * model.D / white[c] + 1 - model.D);
    double out[3];
    multiply(kCAT02Inverse, adapted, out);
    return {finiteOrZero(out[0]), finiteOrZero(out[1]), finiteOrZero(out[2])};
}
