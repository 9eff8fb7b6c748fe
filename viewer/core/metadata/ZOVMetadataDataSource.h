// ZOVMetadataDataSource: one image-property dictionary as the grouped, ordered, readable table of the
// metadata screen: a section per metadata standard in a fixed order, known tags first in a curated
// order under curated names, then every other tag under its raw key (sorted by key).
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/base/OrderedDictionary.h"
#include "platform/base/Value.h"
#include "platform/ui/IndexPath.h"
#include "viewer/core/metadata/ZOVMetadataSection.h"
#include "viewer/core/metadata/ZOVMetadataValueFormatting.h"

class ZOVMetadataDataSource {
public:
    using TagTable = base::OrderedDictionary<std::string>;  // tag key -> display name

    static std::shared_ptr<ZOVMetadataDataSource> dataSourceWithMetadataDictionary(std::optional<base::Dictionary> metadata);
    explicit ZOVMetadataDataSource(std::optional<base::Dictionary> metadata);

    std::size_t numberOfSections() const { return sectionInfo_.count(); }
    std::size_t numberOfRowsInSection(std::size_t section) const;
    std::optional<std::string> titleForSection(std::size_t section) const;
    // The row at (section, row); none when the section is out of range. Rows past the section's count
    // also give none.
    std::shared_ptr<ZOVMetadataRow> rowForIndexPath(ui::IndexPath indexPath) const;

    const std::optional<base::Dictionary>& metadata() const { return metadataDictionary_; }
    // The sub-dictionaries; none when the dictionary or the entry is absent.
    std::optional<base::Dictionary> exif() const;
    std::optional<base::Dictionary> gps() const;
    std::optional<base::Dictionary> tiff() const;
    std::optional<base::Dictionary> iptc() const;

    // The tag tables, built anew on each call.
    static TagTable orderedImageRowNames();
    static TagTable orderedTIFFRowNames();
    static TagTable orderedExifRowNames();
    static TagTable orderedGPSRowNames();
    static TagTable orderedExifAuxRowNames();
    static TagTable orderedIPTCRowNames();
    static TagTable orderedJFIFRowNames();
    static TagTable orderedGIFRowNames();
    static TagTable orderedPNGRowNames();

private:
    void setTableViewDataFromMetadata();
    std::shared_ptr<ZOVMetadataSection> sectionWithKey(const std::string& key, const std::string& title) const;
    std::optional<base::Dictionary> subDictionary(const char* key) const;

    std::optional<base::Dictionary> metadataDictionary_;
    std::set<std::string, std::less<>> tagsToMute_;
    ZOVMetadataValueFormatting::Registry valueFormatterBlocks_;
    std::map<std::string, TagTable, std::less<>> orderedRowNames_;
    base::OrderedDictionary<std::shared_ptr<ZOVMetadataSection>> sectionInfo_;
};
