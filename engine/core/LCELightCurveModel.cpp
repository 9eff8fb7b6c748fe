/*
 * Counts how often each luma occurs under each local tone, and turns those counts and the strength
 * settings into a brightening and a darkening curve. All lasting state sits in the curve object:
 * histograms go in first, automatic node values are drawn from it, and the caller may adjust them
 * before handing them back to shape the curves. Curve values and image statistics are then read
 * out, the statistics being computed on demand.
 */
#include "engine/core/LCELightCurveModel.h"

#include <algorithm>
#include <vector>

#include "engine/core/LCELuma.h"

namespace {
constexpr float kClipFraction = 0.01f;
using Kind = CLCELightCurve::Kind;
}  // namespace

LCELightCurveModel::LCELightCurveModel() : curve_(std::make_unique<CLCELightCurve>()) {}
LCELightCurveModel::~LCELightCurveModel() = default;

// Pixels are four bytes each in tightly packed rows; the local planes have the same layout with
// localMMStride bytes per sample. Null pointers, empty sizes or a zero stride leave the previous
// histograms untouched.
void LCELightCurveModel::calculateHistogramsForImageData(const std::uint8_t* imageData,
                                                         const std::uint8_t* localMinData,
                                                         const std::uint8_t* localMaxData,
                                                         std::size_t localMMStride, int width, int height) {
    if (!imageData || !localMinData || !localMaxData || width <= 0 || height <= 0 || localMMStride == 0)
        return;
    constexpr std::size_t kCells = std::size_t(CLCELightCurve::kTones) * CLCELightCurve::kTones;
    std::vector<std::uint32_t> brightening(kCells, 0), darkening(kCells, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* pixel = imageData + std::size_t(y) * std::size_t(width) * 4;
        const std::size_t planeRow = std::size_t(y) * std::size_t(width) * localMMStride;
        for (int x = 0; x < width; ++x, pixel += 4) {
            const std::uint8_t luma = lceLuma(pixel[0], pixel[1], pixel[2]);
            const std::size_t at = planeRow + std::size_t(x) * localMMStride;
            // The local tone picks the row and the pixel's luma the column: luma 40 under local
            // tone 200 counts in cell 200 * kTones + 40. Any byte can be an index, so kTones must
            // be at least 256.
            ++brightening[std::size_t(localMaxData[at]) * CLCELightCurve::kTones + luma];
            ++darkening[std::size_t(localMinData[at]) * CLCELightCurve::kTones + luma];
        }
    }
    curve_->setHistograms(brightening.data(), darkening.data());
}

void LCELightCurveModel::getBrilvaneNodeValuesForBrightening(float brightening, float darkening,
                                                             float* brighteningNodes, float* darkeningNodes,
                                                             int numNodes) {
    // An unsupported count returns before anything is written, so the caller's arrays keep their
    // contents.
    if (numNodes < 1 || numNodes > CLCELightCurve::kMaxNodes) return;
    std::fill_n(brighteningNodes, numNodes, 0.0f);
    std::fill_n(darkeningNodes, numNodes, 0.0f);
    curve_->autoNodes(Kind::Brightening, numNodes, brighteningNodes, curve_->brighteningCurve(), brightening,
                      kClipFraction, 1.0f);
    float darkeningValue = 0;
    // A single darkening node is computed and copied to all the others. Its strength comes from
    // the brightening argument, not the darkening one: 0.25 gives 0.1, with a ceiling of 0.5.
    curve_->autoNodes(Kind::Darkening, 1, &darkeningValue, curve_->darkeningCurve(),
                      std::min(0.4f * brightening, 0.5f), kClipFraction, 1.0f);
    std::fill_n(darkeningNodes, numNodes, darkeningValue);
    // The darkening level fades brightening out towards the highlights.
    if (darkening != 0)
        for (int node = 0; node < numNodes; ++node)
            brighteningNodes[node] *= 1.0f - std::min(2.0f * darkening * float(node) / float(numNodes), 1.0f);
    curve_->curvesChanged();
}

void LCELightCurveModel::setBrilvaneCurveWithBrighteningNodes(const float* brighteningNodes,
                                                              const float* darkeningNodes, int numNodes) {
    // Too many nodes leave both curves as they were, whereas a negative count is treated as zero
    // nodes.
    if (numNodes > CLCELightCurve::kMaxNodes) return;
    const int count = std::max(numNodes, 0);
    curve_->curveFromNodes(Kind::Brightening, count, brighteningNodes, curve_->brighteningCurve(), 1.0f);
    curve_->curveFromNodes(Kind::Darkening, count, darkeningNodes, curve_->darkeningCurve(), 1.0f);
    curve_->curvesChanged();
}

// Copies the whole curve without a size check, so the destination must have room for every entry.
void LCELightCurveModel::getBrighteningCurveValues(float* values) const {
    std::copy(curve_->brighteningCurve().begin(), curve_->brighteningCurve().end(), values);
}

void LCELightCurveModel::getDarkeningCurveValues(float* values) const {
    std::copy(curve_->darkeningCurve().begin(), curve_->darkeningCurve().end(), values);
}

float LCELightCurveModel::sampleMean() {
    // Computed on first need, so this call can change the curve object. Validity is checked again
    // afterwards, and 0 is returned if there are still no statistics; otherwise the 0..255 scale
    // is brought to 0..1.
    if (!curve_->statisticsValid()) curve_->computeStatistics();
    return curve_->statisticsValid() ? curve_->meanLuma() / 255.0f : 0.0f;
}

float LCELightCurveModel::sampleStdDev() {
    if (!curve_->statisticsValid()) curve_->computeStatistics();
    return curve_->statisticsValid() ? curve_->toneStandardDeviation() / 255.0f : 0.0f;
}
