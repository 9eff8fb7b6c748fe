// Uniform type identifiers of the image formats this layer reads and writes.
#pragma once

#include <string>
#include <string_view>

namespace imageio::types {

inline constexpr const char* JPEG = "public.jpeg";
inline constexpr const char* PNG = "public.png";
inline constexpr const char* TIFF = "public.tiff";
inline constexpr const char* HEIC = "public.heic";
inline constexpr const char* HEIF = "public.heif";
// HEIF whose pictures are AV1: read by the same reader when an AV1 decoder is present.
inline constexpr const char* AVIF = "public.avif";
inline constexpr const char* GIF = "com.compuserve.gif";
inline constexpr const char* BMP = "com.microsoft.bmp";
inline constexpr const char* DNG = "com.adobe.raw-image";
inline constexpr const char* CameraRaw = "public.camera-raw-image";

}  // namespace imageio::types
