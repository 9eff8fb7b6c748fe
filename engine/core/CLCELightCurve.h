// CLCELightCurve: the brightening and darkening gain curves over local tone, built from Gaussian
// nodes whose strengths are chosen from (local tone, luma) histograms so that a set share clips.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class CLCELightCurve {
public:
    enum class Kind { Brightening, Darkening };
    static constexpr int kTones = 256;
    static constexpr int kMaxNodes = 256;
    using Curve = std::array<float, kTones>;

    CLCELightCurve();
    virtual ~CLCELightCurve();
    CLCELightCurve(const CLCELightCurve&) = delete;
    CLCELightCurve& operator=(const CLCELightCurve&) = delete;

    // Called at the end of every operation that changes a curve or the histograms.
    virtual void curvesChanged() {}

    // Two 256 x 256 count arrays (row = local tone, column = luma); either may be null. Equal
    // histograms (byte for byte) keep every cache.
    void setHistograms(const std::uint32_t* brighteningHistogram, const std::uint32_t* darkeningHistogram);
    bool hasHistograms(Kind kind) const;

    // The factor by which the curve's excursion above 1 can be multiplied before the clip measure
    // reaches `fraction` of the pixels.
    float findClipGain(const Curve& curve, Kind kind, float fraction) const;
    // 1 + the sum of the nodes' bumps times value, scale and `s`.
    void curveFromNodes(Kind kind, int count, const float* values, Curve& out, float s) const;
    // The strongest node values the image allows; false without histograms.
    bool maxNodes(Kind kind, int count, float* out, float fraction);
    // Node values for a level (walked monotone from the end node) and their curve; false when the
    // count is outside 1..256 or without histograms.
    bool autoNodes(Kind kind, int count, float* outValues, Curve& outCurve, float level, float fraction,
                   float s);
    void computeStatistics();

    Curve& brighteningCurve() { return brighteningCurve_; }
    Curve& darkeningCurve() { return darkeningCurve_; }
    const Curve& brighteningCurve() const { return brighteningCurve_; }
    const Curve& darkeningCurve() const { return darkeningCurve_; }
    std::uint32_t totalPixelCount() const { return total_; }
    bool statisticsValid() const { return statisticsValid_; }
    float meanLuma() const { return meanLuma_; }
    float toneStandardDeviation() const { return toneStdDev_; }
    // How many times maxNodes computed rather than used its cache (for tests of the cache).
    int maxNodesComputations() const { return maxNodesComputations_; }

    float strengthScale(Kind kind) const {
        return kind == Kind::Brightening ? brighteningScale_ : darkeningScale_;
    }
    // The bump of node `index` of `count` at tone `tone`.
    static double nodeBump(int index, int count, int tone);

private:
    std::uint64_t clipMeasure(const Curve& curve, Kind kind, float factor) const;

    float brighteningScale_ = 6.0f;
    float darkeningScale_ = 3.0f;
    Curve brighteningCurve_;
    Curve darkeningCurve_;
    std::uint32_t total_ = 0;
    bool statisticsValid_ = false;
    Curve cachedMaxBrighteningNodes_{};
    Curve cachedMaxDarkeningNodes_{};
    int cachedBrighteningCount_ = 0;
    int cachedDarkeningCount_ = 0;
    float meanLuma_ = 0;
    float toneStdDev_ = 0;
    float darkeningToneMean_ = 0;
    // 256 x 256 each, index tone * 256 + luma; empty until first set.
    std::vector<std::uint32_t> brighteningHistogram_, darkeningHistogram_;
    std::vector<std::uint32_t> brighteningCumulative_, darkeningCumulative_;
    int maxNodesComputations_ = 0;
};
