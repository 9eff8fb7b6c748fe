// LCELightCurveModel: the light curves of one image as its local-contrast model uses them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/CLCELightCurve.h"

class LCELightCurveModel {
public:
    LCELightCurveModel();
    ~LCELightCurveModel();

    // Both histograms from B, G, R, A pixels (rows of width x 4 bytes) and the local-minimum and
    // local-maximum tone planes (pixels `stride` apart, rows width x stride apart).
    void calculateHistogramsForImageData(const std::uint8_t* imageData, const std::uint8_t* localMinData,
                                         const std::uint8_t* localMaxData, std::size_t localMMStride,
                                         int width, int height);
    // Automatic node values for brightening level `brightening` and darkening level `darkening`;
    // the object's curves are rebuilt from them. Outputs are all 0 when no histograms are set.
    void getBrilvaneNodeValuesForBrightening(float brightening, float darkening, float* brighteningNodes,
                                             float* darkeningNodes, int numNodes);
    // Both curves from their nodes; more than 256 nodes leaves them unchanged.
    void setBrilvaneCurveWithBrighteningNodes(const float* brighteningNodes, const float* darkeningNodes,
                                              int numNodes);
    void getBrighteningCurveValues(float* values) const;  // 256 floats
    void getDarkeningCurveValues(float* values) const;    // 256 floats
    // Mean luma / 255 and the standard deviation of local tone / 255; 0 before histograms are set.
    float sampleMean();
    float sampleStdDev();

    CLCELightCurve& lightCurve() { return *curve_; }
    const CLCELightCurve& lightCurve() const { return *curve_; }

private:
    std::unique_ptr<CLCELightCurve> curve_;
};
