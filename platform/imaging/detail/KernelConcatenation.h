// Concatenation of kernels into one GL pass: a kernel followed by per-pixel kernels that read its
// result where they write (internal to the imaging layer).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/imaging/Kernel.h"

namespace imaging::detail {

// A stage that reads the stage before it through its sampler argument `fusedArgument`.
struct FollowingStage {
    std::shared_ptr<const Kernel> kernel;
    std::size_t fusedArgument = 0;
};

// One kernel that computes `first` and then each following stage in order on the result. Its
// arguments are those of `first`, then those of each following stage without its fused argument.
// Null when the kernels cannot share a shader (repeated kernels, clashing helper names, no sampler
// at all); the result, null or not, is remembered.
std::shared_ptr<const Kernel> concatenatedKernel(const std::shared_ptr<const Kernel>& first,
                                                 const std::vector<FollowingStage>& following);

}  // namespace imaging::detail
