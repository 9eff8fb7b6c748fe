#include "app/core/EasingFunctions.h"

#include <cmath>

namespace {
constexpr float kSinglePrecisionPi = 3.14159274f;
}

float easeInOutCosine(float x) {
    if (x < 0) return 0;
    // "Not within 0..1" rather than "above 1" so that NaN also ends the curve at 1.
    if (!(x <= 1)) return 1;
    return 0.5f - 0.5f * std::cos(x * kSinglePrecisionPi);
}

float easeOutQuintic(float x) {
    if (x < 0) return 0;
    if (x > 1) return 1;
    float inverse = 1 - x;
    return 1 - inverse * inverse * inverse * inverse * inverse;
}

float easeInQuintic(float x) {
    if (x < 0) return 0;
    if (x > 1) return 1;
    return x * x * x * x * x;
}
