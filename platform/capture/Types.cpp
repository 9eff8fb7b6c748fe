/*
 * Answers small questions about media types and pixel formats, and holds the one out-of-line
 * definition of the driver interface's destructor.
 */
#include "platform/capture/Types.h"

#include "platform/capture/Driver.h"

namespace capture {

const char* mediaTypeName(MediaType type) {
    return type == MediaType::Audio ? "soun" : "vide";
}

bool isBayer(PixelFormat format) {
    switch (format) {
        case PixelFormat::BayerRGGB16:
        case PixelFormat::BayerGRBG16:
        case PixelFormat::BayerGBRG16:
        case PixelFormat::BayerBGGR16:
            return true;
        default:
            return false;
    }
}

Driver::~Driver() = default;

}  // namespace capture
