/*
 * Ranks bracket shots by sorting their indices against a parallel list of Exif exposure biases,
 * which leaves the metadata itself where it is.
 */
#include "compose/core/FusionExposureOrder.h"

#include <algorithm>
#include <numeric>

#include "viewer/core/metadata/ZOVImageMetadata.h"

std::vector<std::size_t> FusionExposureOrder::order(
    const std::vector<std::optional<base::Dictionary>>& metadatas) {
    std::vector<std::size_t> positions(metadatas.size());
    std::iota(positions.begin(), positions.end(), 0);
    std::vector<double> biases;
    for (const auto& metadata : metadatas) {
        auto image = ZOVImageMetadata::imageMetadataWithDictionary(metadata);
        auto exif = image ? image->exif() : nullptr;
        const std::optional<base::Value> bias = exif ? exif->exposureBiasValue() : std::nullopt;
        // The positions are still 0, 1, 2 and so on here, so one shot without a numeric bias
        // cancels the ranking for the whole set.
        if (!bias || !bias->isNumber()) return positions;
        biases.push_back(bias->toDouble());
    }
    // Biases 0, -2, 2 give the positions 1, 0, 2.
    std::stable_sort(positions.begin(), positions.end(),
                     [&biases](std::size_t a, std::size_t b) { return biases[a] < biases[b]; });
    return positions;
}
