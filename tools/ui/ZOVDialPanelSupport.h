// Pictures and wiring shared by the dial panels (Brilvane, Tone EQ, Color EQ): discs filled with a
// horizontal gradient, the tonal band of each dial in a row, and the dial handlers.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "tools/ui/ZOVAdjustmentPanelViewController.h"

class ZOVDial;

namespace DialPanelSupport {

// The tonal band of dial i of n: centre v = i / (n - 1), ends max(v - w, 0) and min(v + w, 1) with
// w = 0.5 / n (single precision).
struct ToneBand {
    float center, start, end;
};
ToneBand toneBandForDial(int index, int count);
// The ring grey of a tonal band's dial: its centre, except dial 0, whose band end keeps it visible.
float ringGreyForDial(int index, int count);

// An image of `size` showing a disc (the rectangle inset by `inset`) filled with a horizontal linear
// gradient from `from` at its left edge to `to` at its right edge.
ui::Image gradientDiscImage(base::Size size, double inset, const ui::Color& from, const ui::Color& to);

}  // namespace DialPanelSupport

// A bottom-bar panel whose dials each edit one number of the document, with the dial handlers of the
// panels: touch down and up switch reduced-resolution rendering, a move stores the dial's value, a
// double tap resets the parameter in a cross-fade while the dial swings back.
class ZOVDialPanelViewController : public ZOVAdjustmentPanelViewController {
public:
    // The parameter a dial edits (none for a dial the panel does not know).
    virtual ParameterConfigurationPtr parameterForDial(const ZOVDial& dial) = 0;

    void dialStarted(ZOVDial& dial);
    void dialStopped(ZOVDial& dial);
    void dialChanged(ZOVDial& dial);
    void dialReset(ZOVDial& dial);

protected:
    // Wires a dial's events to the handlers and gives it the range -1..1.
    void setUpDial(const std::shared_ptr<ZOVDial>& dial);
    // Lays `dials` out as an evenly spaced row of side `side` in `area`.
    static void layoutRow(const std::vector<std::shared_ptr<ZOVDial>>& dials, const base::Rect& area, double side);
};

// Brilvane and Tone EQ: a row of dials over the tonal bands, dark to light, each with a grey ramp of
// its band inside the ring.
class ZOVToneBandDialPanelViewController : public ZOVDialPanelViewController {
public:
    const std::vector<std::shared_ptr<ZOVDial>>& dials() {
        loadViewIfNeeded();
        return dials_;
    }
    // Index of a dial in `dials`, or -1.
    int indexOfDial(const ZOVDial& dial) const;
    ParameterConfigurationPtr parameterForDial(const ZOVDial& dial) override;
    void filterConfigurationDidChange() override;
    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;

    static constexpr double kPanelHeight = 96;
    static constexpr double kDialSide = 56;

protected:
    virtual int dialCount() const = 0;
    virtual ParameterConfigurationPtr parameterForDialIndex(int index) = 0;
    virtual std::vector<std::string> captions() const { return {}; }

private:
    std::vector<std::shared_ptr<ZOVDial>> dials_;
    std::vector<std::shared_ptr<ui::Label>> captionLabels_;
};
