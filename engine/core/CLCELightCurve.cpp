/*
 * Chooses gain curves over local tone from two histograms, so that roughly a given share of the
 * pixels clips. setHistograms stores the counts and running sums; clipMeasure reads the sums to
 * score a curve, and findClipGain searches for the factor that brings the score to its target.
 * maxNodes uses that search to find the strongest node values and caches them, and autoNodes
 * scales these by a level and builds the curve. Histograms must be set before nodes are asked for,
 * and computeStatistics has to be run again after they change.
 */
#include "engine/core/CLCELightCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr std::size_t kCells = std::size_t(CLCELightCurve::kTones) * CLCELightCurve::kTones;

std::size_t cell(int tone, int luma) {
    return std::size_t(tone) * CLCELightCurve::kTones + std::size_t(luma);
}

bool sameHistogram(const std::vector<std::uint32_t>& stored, const std::uint32_t* given) {
    // A null `given` never counts as the same, and the empty check keeps memcmp from reading a
    // histogram that was never stored.
    return given && !stored.empty() && std::memcmp(stored.data(), given, kCells * sizeof(std::uint32_t)) == 0;
}

// Brightening sums each row from the top (pixels at least that bright), darkening from the bottom.
void buildCumulative(const std::vector<std::uint32_t>& histogram, std::vector<std::uint32_t>& cumulative,
                     bool fromTop) {
    cumulative.assign(kCells, 0);
    for (int tone = 0; tone < CLCELightCurve::kTones; ++tone) {
        std::uint32_t sum = 0;
        for (int step = 0; step < CLCELightCurve::kTones; ++step) {
            const int luma = fromTop ? CLCELightCurve::kTones - 1 - step : step;
            sum += histogram[cell(tone, luma)];
            // Each cell holds the sum up to and including its own luma. From the top, counts of 4,
            // 2 and 1 at luma 253, 254 and 255 become 7, 3 and 1.
            cumulative[cell(tone, luma)] = sum;
        }
    }
}

std::uint32_t totalOf(const std::vector<std::uint32_t>& histogram) {
    std::uint64_t sum = 0;
    for (std::uint32_t count : histogram) sum += count;
    return static_cast<std::uint32_t>(sum);
}

}  // namespace

CLCELightCurve::CLCELightCurve() {
    // A gain of 1 is neutral, so both curves change nothing until they are filled.
    brighteningCurve_.fill(1.0f);
    darkeningCurve_.fill(1.0f);
}

CLCELightCurve::~CLCELightCurve() = default;

bool CLCELightCurve::hasHistograms(Kind kind) const {
    return !(kind == Kind::Brightening ? brighteningCumulative_ : darkeningCumulative_).empty();
}

void CLCELightCurve::setHistograms(const std::uint32_t* brighteningHistogram,
                                   const std::uint32_t* darkeningHistogram) {
    const bool brighteningChanged = !sameHistogram(brighteningHistogram_, brighteningHistogram);
    const bool darkeningChanged = !sameHistogram(darkeningHistogram_, darkeningHistogram);
    // A count of 0 marks the node cache as empty, since maxNodes accepts only counts from 1 up.
    // Each kind is cleared separately, so a change in one histogram keeps the other's nodes.
    if (brighteningChanged) cachedBrighteningCount_ = 0;
    if (darkeningChanged) cachedDarkeningCount_ = 0;
    if (!brighteningChanged && !darkeningChanged) return;

    statisticsValid_ = false;
    if (brighteningHistogram) {
        brighteningHistogram_.assign(brighteningHistogram, brighteningHistogram + kCells);
        buildCumulative(brighteningHistogram_, brighteningCumulative_, true);
        total_ = totalOf(brighteningHistogram_);
    }
    if (darkeningHistogram) {
        darkeningHistogram_.assign(darkeningHistogram, darkeningHistogram + kCells);
        buildCumulative(darkeningHistogram_, darkeningCumulative_, false);
        // When both histograms are given, the darkening total is the one that remains.
        // findClipGain and computeStatistics use it for both kinds, so the two histograms are
        // expected to count the same number of pixels.
        total_ = totalOf(darkeningHistogram_);
    }
    curvesChanged();
}

double CLCELightCurve::nodeBump(int index, int count, int tone) {
    // Centres are spread evenly from 0 to 255, and a single node sits in the middle, which also
    // avoids dividing by zero. Three nodes lie at 0, 127.5 and 255 with width 50, so node 0 gives
    // 1 at tone 0 and exp(-0.5), about 0.61, at tone 50.
    const float centre = count == 1 ? 127.5f : float(index) * 255.0f / float(count - 1);
    const float width = 150.0f / float(count);
    const double distance = double(tone) - double(centre);
    return std::exp(-distance * distance / (2.0 * double(width) * double(width)));
}

// Every pixel past its tone's clip threshold counts by how far past it lies.
std::uint64_t CLCELightCurve::clipMeasure(const Curve& curve, Kind kind, float factor) const {
    const std::vector<std::uint32_t>& cumulative =
        kind == Kind::Brightening ? brighteningCumulative_ : darkeningCumulative_;
    std::uint64_t measure = 0;
    for (int tone = 0; tone < kTones; ++tone) {
        // The factor scales only the part of the curve above 1, and the gain never drops below 1.
        const float gain = std::max((curve[tone] - 1.0f) * factor + 1.0f, 1.0f);
        if (kind == Kind::Brightening) {
            const float cube = gain * gain * gain;
            // The threshold falls as the gain rises: gain 1 gives 257, past the last luma, so
            // nothing counts, and gain 2 gives 206. Adding up the cumulative cells from there
            // counts a pixel of luma 208 three times, at 206, 207 and 208.
            const int threshold =
                int(255.0f * std::cbrt(std::log(1.0f + 54.004269f / cube) / 3.912023f) + 0.5f);
            for (int luma = std::max(threshold, 0); luma < kTones; ++luma)
                measure += cumulative[cell(tone, luma)];
        } else {
            // Mirrored for the dark end: gain 2 gives int(127.25) = 127, so a pixel of luma 125
            // counts three times. At gain 1 the value -0.5 truncates to 0, so pixels of luma 0
            // count even then.
            const int threshold = int(255.0f - 255.5f / gain);
            for (int luma = 0; luma <= std::min(threshold, kTones - 1); ++luma)
                measure += cumulative[cell(tone, luma)];
        }
    }
    return measure;
}

float CLCELightCurve::findClipGain(const Curve& curve, Kind kind, float fraction) const {
    const auto target = static_cast<std::uint64_t>(double(total_) * double(fraction) + 0.5);
    const float largest = *std::max_element(curve.begin(), curve.end());
    const float tolerance = 1.0f / (255.0f * largest);
    // A negative bound means not found yet. Until both exist the factor grows by 1.5 or halves;
    // after that it bisects, so bounds of 1 and 1.5 give 1.25 next. This relies on the measure
    // never falling as the factor rises.
    float factor = 1.0f, lower = -1.0f, upper = -1.0f;
    for (int round = 0; round < 20; ++round) {
        const std::uint64_t measure = clipMeasure(curve, kind, factor);
        if (lower >= 0 && upper >= 0 && upper - lower < tolerance) return factor;
        if (measure < target) {
            lower = factor;
            factor = upper < 0 ? 1.5f * factor : (upper + factor) / 2;
        } else if (measure > target) {
            upper = factor;
            factor = lower < 0 ? 0.5f * factor : (lower + factor) / 2;
        } else {
            return factor;
        }
        factor = std::max(factor, 0.0f);
    }
    // Reached when 20 rounds did not settle it. A curve whose measure stays below the target ends
    // at 1.5 to the power 20, about 3325.
    return factor;
}

// Bumps overlap and add up, with no upper limit on the gain. For brightening (scale 6) with `s` 1,
// three nodes of values 0.1, 0 and 0 give 1 + 0.1 * 6 = 1.6 at tone 0.
void CLCELightCurve::curveFromNodes(Kind kind, int count, const float* values, Curve& out, float s) const {
    const double scale = double(strengthScale(kind)) * double(s);
    for (int tone = 0; tone < kTones; ++tone) {
        double gain = 1.0;
        for (int node = 0; node < count; ++node)
            gain += nodeBump(node, count, tone) * double(values[node]) * scale;
        out[tone] = float(gain);
    }
}

bool CLCELightCurve::maxNodes(Kind kind, int count, float* out, float fraction) {
    if (!hasHistograms(kind) || count < 1 || count > kMaxNodes) return false;
    const bool brightening = kind == Kind::Brightening;
    int& cachedCount = brightening ? cachedBrighteningCount_ : cachedDarkeningCount_;
    Curve& cached = brightening ? cachedMaxBrighteningNodes_ : cachedMaxDarkeningNodes_;
    // The cache is kept per kind and matched by node count alone; it holds until setHistograms
    // clears it.
    if (cachedCount == count) {
        std::copy_n(cached.begin(), count, out);
        return true;
    }
    ++maxNodesComputations_;

    // Each node alone first, then the whole set scaled together until the set clips as much as asked.
    const float nodeFraction = brightening ? fraction : fraction / float(count);
    Curve curve;
    for (int node = 0; node < count; ++node) {
        for (int tone = 0; tone < kTones; ++tone) curve[tone] = float(1.0 + nodeBump(node, count, tone));
        // Dividing by the strength scale cancels the multiplication in curveFromNodes: a
        // brightening factor of 1.8 is stored as 0.3 and becomes 1.8 again there.
        out[node] = findClipGain(curve, kind, nodeFraction) / strengthScale(kind);
    }
    for (int round = 0; round < 10; ++round) {
        curveFromNodes(kind, count, out, curve, 1.0f);
        const float gain = findClipGain(curve, kind, fraction);
        // Stops once the set is within about 0.1% of the target. The cap and the monotone rule
        // below can keep the gain away from 1, so the round limit is needed as well.
        if (gain > 0.999f && gain < 1.001f) break;
        // Scaled, capped at 1 and kept monotone: brightening never rises towards the highlights,
        // darkening never towards the shadows.
        float running = 1.0f;
        for (int step = 0; step < count; ++step) {
            const int node = brightening ? step : count - 1 - step;
            running = std::min(running, gain * out[node]);
            // With gain 0.5, brightening values 1.2, 1.6 and 0.8 become 0.6, 0.6 and 0.4: the
            // second is held down by the first.
            out[node] = running;
        }
    }
    std::copy_n(out, count, cached.begin());
    cachedCount = count;
    return true;
}

bool CLCELightCurve::autoNodes(Kind kind, int count, float* outValues, Curve& outCurve, float level,
                               float fraction, float s) {
    if (count < 1 || count > kMaxNodes) return false;
    // A Curve doubles as node storage here and in the caches, which works because kMaxNodes equals
    // kTones.
    Curve maximum{};
    if (!maxNodes(kind, count, maximum.data(), fraction)) return false;
    const bool brightening = kind == Kind::Brightening;
    Curve values{};
    // The walk starts from the end node's maximum times the level and can only go down.
    // Brightening maxima of 0.8, 0.6 and 0.3 at level 0.5 start at 0.4 and give 0.4, 0.4 and 0.3.
    float value = level * maximum[brightening ? 0 : count - 1];
    for (int step = 0; step < count; ++step) {
        const int node = brightening ? step : count - 1 - step;
        value = std::min(value, maximum[node]);
        values[node] = value;
    }
    if (outValues) std::copy_n(values.begin(), count, outValues);
    curveFromNodes(kind, count, values.data(), outCurve, s);
    return true;
}

void CLCELightCurve::computeStatistics() {
    // Both histograms and a nonzero total are required; without them statisticsValid_ stays false.
    if (brighteningHistogram_.empty() || darkeningHistogram_.empty() || total_ == 0) return;
    const double total = total_;
    double lumaSum = 0, toneSum = 0;
    std::array<double, kTones> brighteningRows{};
    for (int tone = 0; tone < kTones; ++tone) {
        double darkeningRow = 0;
        for (int luma = 0; luma < kTones; ++luma) {
            const std::uint32_t count = brighteningHistogram_[cell(tone, luma)];
            lumaSum += double(luma) * count;
            brighteningRows[tone] += count;
            darkeningRow += darkeningHistogram_[cell(tone, luma)];
        }
        toneSum += double(tone) * darkeningRow;
    }
    meanLuma_ = float(lumaSum / total);
    darkeningToneMean_ = float(toneSum / total);
    double variance = 0;
    for (int tone = 0; tone < kTones; ++tone) {
        const double distance = tone - double(darkeningToneMean_);
        // The spread needs the finished mean, hence this second pass. It weights the tones by the
        // brightening rows, while the mean it measures from comes from the darkening rows.
        variance += distance * distance * brighteningRows[tone] / total;
    }
    toneStdDev_ = float(std::sqrt(variance));
    statisticsValid_ = true;
}
