// ZOVCaptureEffectManager: the camera's table of live effects: 25 identifiers, each with its localised
// display name and (all but "None") one prepared image filter with preset inputs, and the three 3 x 3
// pages the effect picker shows with "None" in the centre cell.
//
// The live preview (its own queue) and the effect picker (the main thread) both draw effects through one
// instance. The tables are fixed once made; the filter objects are private and only used under the
// manager's lock, and each call hands back an image graph of its own (immutable once made), so a
// frame never sees another caller's inputs. The preview passes its scan-line angle with the call
// instead of setting it on the shared object first.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "effects/core/ZOVEffectPickerSourceProtocol.h"
#include "platform/imaging/Filter.h"
#include "platform/imaging/Image.h"

class ZOVCaptureEffectManager : public ZOVEffectPickerSourceProtocol {
public:
    // The identifier that means "no effect" (also the camera's stored effect when none is chosen).
    static constexpr const char* kNoEffect = "None";

    // Builds the tables; the scan-line angle starts at pi/2.
    ZOVCaptureEffectManager();
    ~ZOVCaptureEffectManager() override;
    ZOVCaptureEffectManager(const ZOVCaptureEffectManager&) = delete;
    ZOVCaptureEffectManager& operator=(const ZOVCaptureEffectManager&) = delete;

    // The localised display name; none for an identifier not in the table.
    std::optional<std::string> displayNameForEffect(const std::string& effectId) const override;
    // A new filter with the effect's preset inputs, owned by the caller (never shared with the table);
    // null for "None" and for identifiers not in the table.
    std::shared_ptr<imaging::Filter> filterForEffect(const std::string& effectId) const;

    // The colour space whose encoded values the camera's filter chain applies its effects to.
    static constexpr imaging::ColorSpace kEffectColorSpace = imaging::ColorSpace::SRGB;

    // The effect picker's cells: the image (in the working space) with the effect applied as the
    // camera applies it (to the values encoded in kEffectColorSpace), cropped to the input's extent,
    // using scanlinesAngle(); "None" and unknown identifiers give the input cropped to its extent.
    // Any thread.
    imaging::Image imageWithEffect(const imaging::Image& image, const std::string& effectId) override;
    // The filter chain's: the effect applied to the image's values as they are, with the angle of the
    // scan lines ("Thermal") and of the hue band ("Rainbow") given for this call alone.
    imaging::Image imageWithEffect(const imaging::Image& image, const std::string& effectId,
                                   double scanlinesAngle);

    // Every identifier of the table (25).
    std::vector<std::string> allEffectIDs() const override;
    // Three pages of nine identifiers, row by row, "None" in the centre of each.
    const std::vector<std::vector<std::string>>& effectPageFilterIDs() const override;

    // Radians; what imageWithEffect(image, effectId) uses. Any thread.
    double scanlinesAngle() const;
    void setScanlinesAngle(double angle);

private:
    struct Entry;
    const Entry* entryForEffect(const std::string& effectId) const;
    void makeFilters();  // under mutex_

    std::vector<Entry> entries_;  // fixed after construction
    std::vector<std::vector<std::string>> effectPageFilterIDs_;
    mutable std::mutex mutex_;  // guards the filter objects and scanlinesAngle_
    std::map<std::string, std::shared_ptr<imaging::Filter>> effectFilters_;  // made at the first image
    bool filtersMade_ = false;
    double scanlinesAngle_;
};
