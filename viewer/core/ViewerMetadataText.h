// The texts of the viewer's metadata bar and title view: the shooting-data line, the file type, a video's
// duration, and the title and date line of an item.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"

namespace ViewerMetadataText {

// A number as its description shows it (100, 1.8, 0.01); empty for a value that is no number.
std::string numberDescription(const base::Value& value);

// "ISO %@  %@ mm  1/%d s  f/%@  Model" from the image properties, two spaces between the five parts
// (missing parts stay empty); none when all five are missing.
std::optional<std::string> mainInfoLine(const std::optional<base::Dictionary>& properties);

// Whether bit 0 of the Exif Flash value is set, and whether Flash is there at all.
bool flashFired(const std::optional<base::Dictionary>& properties);
bool hasFlashValue(const std::optional<base::Dictionary>& properties);

// The upper-case extension of a file name; empty without one.
std::string fileTypeLabel(const std::string& filename);

// The file-format badge of an item from the original file names of its photo and video resources, in
// order: the upper-case extension of the last one; none (empty) for JPEG, JPG and HEIC.
std::string fileFormatBadge(const std::vector<std::string>& originalFilenames);

// Positional, zero-padded minutes and seconds ("0:07" -> "00:07"), with hours from 3600 s on.
std::string durationText(double seconds);

// The date line and the time text of a creation date relative to `now` (local time): "Today 10:30",
// "Mar 05 10:30" in the same year, the medium date in another year. The date is read in `timeZone`
// (the capture's own zone; empty: the machine's).
struct DateTexts {
    std::string subtitle;
    std::string time;  // the short time, kept for the title only for a date of another year
};
DateTexts dateTexts(const std::optional<base::Date>& date, base::Date now, const std::string& timeZone = {});

// The title: the moment's title, else "Screenshot" for a screenshot, else the time text, else the file
// name.
std::string title(const std::string& momentTitle, bool screenshot, const std::string& time,
                  const std::string& filename);

}  // namespace ViewerMetadataText
