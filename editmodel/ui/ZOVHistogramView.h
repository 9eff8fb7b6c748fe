// ZOVHistogramView: up to four translucent histogram curves (red, green, blue, luma) on a shared scale,
// with the share of clipped shadows and highlights above them.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "editmodel/core/ZOVImageHistogram.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

class ZOVHistogramView : public ui::View {
public:
    enum Channel { Red = 0, Green, Blue, Luma, ChannelCount };
    static constexpr double kAnimationDuration = 0.3;

    ZOVHistogramView();
    explicit ZOVHistogramView(const base::Rect& frame);

    const ZOVImageHistogramPtr& histogram() const { return histogram_; }
    void setHistogram(ZOVImageHistogramPtr histogram);
    void setHistogramFromUIImage(const ui::Image& image);
    void setHistogramFromCIImage(const imaging::Image& image, const imaging::Context* context);

    bool showRedChannel() const { return show_[Red]; }
    bool showGreenChannel() const { return show_[Green]; }
    bool showBlueChannel() const { return show_[Blue]; }
    bool showLumaChannel() const { return show_[Luma]; }
    bool showUnderExposure() const { return showUnderExposure_; }
    bool showOverExposure() const { return showOverExposure_; }
    void setShowRedChannel(bool show) { setShowChannel(Red, show); }
    void setShowGreenChannel(bool show) { setShowChannel(Green, show); }
    void setShowBlueChannel(bool show) { setShowChannel(Blue, show); }
    void setShowLumaChannel(bool show) { setShowChannel(Luma, show); }
    void setShowUnderExposure(bool show);
    void setShowOverExposure(bool show);

    // The curve of one channel's bins in a rectangle (none for an empty or infinite rectangle): 258 points
    // from the bottom-left corner over the 256 bins to the bottom-right corner, on the scale of the shown
    // channels' largest bin.
    std::optional<std::vector<base::Point>> curvePointsInRect(const base::Rect& rect,
                                                              const ZOVImageHistogram::Bins* bins) const;
    // Shadow and highlight shares in percent over the shown channels (what the statistics strip shows).
    std::pair<double, double> exposurePercentages() const;
    // "%.2f%%"
    static std::string percentageText(double percent);

    // A channel's curve as shown now (animations included) and its target visibility.
    bool isChannelVisible(Channel channel) const { return layers_[channel].visible; }
    double channelOpacity(Channel channel) const;
    const base::Rect& curvesFrame() const { return curvesFrame_; }

    void layoutSubviews() override;
    void draw(ui::GraphicsContext& context, const base::Rect& rect) override;

private:
    struct CurveLayer {
        std::vector<double> fromHeights, toHeights;  // y of each of the 258 points
        double fromOpacity = 0, toOpacity = 0;
        double animationStart = -1;
        bool visible = false;
    };

    void sharedInit();
    void setShowChannel(Channel channel, bool show);
    void configureSublayers();
    void updateCurvesFrame();
    double animationProgress(const CurveLayer& layer) const;
    void drawStatisticsInRect(ui::GraphicsContext& context, const base::Rect& rect);
    double scaleForShownChannels() const;
    base::Rect statisticsStrip() const;

    ZOVImageHistogramPtr histogram_;
    std::array<bool, ChannelCount> show_{true, true, true, false};
    bool showUnderExposure_ = false;
    bool showOverExposure_ = false;
    std::array<CurveLayer, ChannelCount> layers_;
    base::Rect curvesFrame_;
    ui::Image underExposureIcon_;
    ui::Image overExposureIcon_;
};
