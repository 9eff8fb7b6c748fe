// Concatenation of kernels into one GL pass: a kernel followed by per-pixel kernels that read its
// result where they write (internal to the imaging layer).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/imaging/Kernel.h"

namespace imaging::detail {

// A stage that reads the stage before it through its sampler argument `fusedArgument`. `stored`:
// drawn alone, the stage would be a pass of its own whose result is stored (not a colour match,
// which is applied as its result is read).
struct FollowingStage {
    std::shared_ptr<const Kernel> kernel;
    std::size_t fusedArgument = 0;
    bool stored = true;
};

// One kernel that computes `first` and then each following stage in order on the result. Its
// arguments are those of `first`, then those of each following stage without its fused argument.
// Compiled with PQ_EIGHT_BIT_STAGES (for an 8-bit working format), the value of each stage but the
// last whose result a pass of its own would store (`firstStored` for `first`) is held as an 8-bit
// texture holds it (clipped to 0...1 and rounded to 1/255): the pixels of the separate passes; with
// PQ_HALF_FLOAT_STAGES (a half-float working format), rounded to half floats so.
// Null when the kernels cannot share a shader (repeated kernels, clashing helper names, no sampler
// at all); the result, null or not, is remembered (the kernels' identities decide `stored`).
std::shared_ptr<const Kernel> concatenatedKernel(const std::shared_ptr<const Kernel>& first,
                                                 const std::vector<FollowingStage>& following,
                                                 bool firstStored = true);

// A per-pixel stage after a fused blur: it reads the stage before it through `fusedArgument` and the
// blur's own input, where it writes, through each of `centreArguments`.
struct BlurConsumerStage {
    std::shared_ptr<const Kernel> kernel;
    std::size_t fusedArgument = 0;
    std::vector<std::size_t> centreArguments;
};

// The compute shader of a separable Gaussian fused with what it reads and what reads it: each work
// group computes a strip of the output kBlurStripWidth pixels wide and kBlurSegmentRows tall, marching
// down it kBlurChunkRows rows at a time: `producer` over those rows and an apron of `radius` columns
// into shared memory, each row blurred across into a ring of rows, then the output rows whose
// neighbours are all in the ring blurred down, and the consumers run on each (the stored values rounded
// to half floats, as a half-float texture keeps them), storing into an image of 8-bit or half-float
// texels. Uniforms: pq_parg<i>, the producer's arguments; pq_carg<j>, the consumers' other arguments
// in order; pq_size, pq_regionOrigin, pq_topDown, pq_producerBounds, pq_clamped, pq_clampArea and
// pq_weights (see the source). Empty when the kernels cannot share a shader.
std::string blurComputeSource(const Kernel& producer, const std::vector<BlurConsumerStage>& consumers,
                              int radius, bool eightBit);

// The geometry of blurComputeSource's programs (a work group has one invocation per column).
constexpr int kBlurStripWidth = 64;
constexpr int kBlurSegmentRows = 256;
constexpr int kBlurChunkRows = 8;
// The shared memory a program of `radius` takes: the chunk's rows with their apron, the ring of rows
// blurred across, and the ring of the producer's values where the output rows are (half floats).
constexpr int blurComputeSharedBytes(int radius) {
    return 8 *
           (kBlurChunkRows * (kBlurStripWidth + 2 * radius) +
            (kBlurChunkRows + 2 * radius) * kBlurStripWidth + (kBlurChunkRows + radius) * kBlurStripWidth);
}

}  // namespace imaging::detail
