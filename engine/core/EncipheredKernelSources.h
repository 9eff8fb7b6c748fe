// The engine's kernel sources as the build stored them: enciphered in the password container, one
// buffer per owning filter class, made from engine/kernels/<owner>.cikernel by pixqua_kernel_encipher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

struct EncipheredKernelSource {
    std::string_view owner;  // the class that loads it, e.g. "ZOVFusionFilter"
    const std::uint8_t* bytes;
    std::size_t length;
};

// Every stored source, in owner-name order.
std::span<const EncipheredKernelSource> encipheredKernelSources();
// The stored source of one owner, or none.
std::optional<EncipheredKernelSource> encipheredKernelSource(std::string_view owner);
// The password the build enciphered the sources with: the default of the kernel-password setting.
std::string_view builtInKernelSourcePassword();
