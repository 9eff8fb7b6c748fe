// imaging::SampledTexture: a texture owner (see TextureSource::owner) whose texture another context of
// the share group may still be drawing: a render calls willSample with its context current before it
// samples the texture, and the owner makes that context's later commands wait for the drawing on the
// GPU (a fence), so neither thread waits for the other.
#pragma once

namespace imaging {

class SampledTexture {
public:
    virtual ~SampledTexture() = default;
    virtual void willSample() const = 0;
};

}  // namespace imaging
