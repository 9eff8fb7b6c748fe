// The GLSL ES sources of the GL render passes (internal to the engine's GL layer).
#pragma once

namespace GLFilterShaders {

// The arrays supply two floats per vertex; GL fills in z = 0 and w = 1, so the position is already
// in clip space and needs no matrix.
inline const char* kOneCoordinateVertex = R"(attribute vec4 position;
attribute vec4 inputTextureCoordinate;
varying vec2 textureCoordinate;
void main() {
    gl_Position = position;
    textureCoordinate = inputTextureCoordinate.xy;
})";

// The second coordinate lets a mask be sampled over a part of its area while the input is sampled
// over another.
inline const char* kTwoCoordinateVertex = R"(attribute vec4 position;
attribute vec4 inputTextureCoordinate;
attribute vec4 inputMaskCoordinate;
varying vec2 textureCoordinate;
varying vec2 maskCoordinate;
void main() {
    gl_Position = position;
    textureCoordinate = inputTextureCoordinate.xy;
    maskCoordinate = inputMaskCoordinate.xy;
})";

inline const char* kCopyFragment = R"(precision mediump float;
varying vec2 textureCoordinate;
uniform sampler2D inputTexture;
void main() { gl_FragColor = texture2D(inputTexture, textureCoordinate); })";

// Mask red 0 shows image1 and red 1 shows image2.
inline const char* kBlendWithMaskFragment = R"(precision lowp float;
varying vec2 textureCoordinate;
uniform sampler2D image1;
uniform sampler2D image2;
uniform sampler2D imageMask;
void main() {
    vec3 a = texture2D(image1, textureCoordinate).rgb;
    vec3 b = texture2D(image2, textureCoordinate).rgb;
    float c = texture2D(imageMask, textureCoordinate).r;
    gl_FragColor = vec4(mix(a, b, c), 1.0);
})";

// The blend k towards the smoothed copy falls as the pixel differs more from it, which keeps
// edges, and as the copy gets brighter. bell squares its argument, so sqrt(j) puts the plain
// distance j in the exponent. Adding 0.1 keeps the divisor above zero at sigma 0. With amount 1,
// sigma 0.9 and j = 0.5 the first factor is e^-1, about 0.37. The cap at 1 stops a large amount
// from overshooting the copy.
inline const char* kDenoiseFragment = R"(precision mediump float;
varying vec2 textureCoordinate;
varying vec2 maskCoordinate;
uniform sampler2D inputImage;
uniform sampler2D maskImage;
uniform float amount;
uniform float sigma;
uniform float tonalWidth;
float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
float bell(float d, float s) { return pow(2.71828183, -(d * d) / (s * s * 0.5)); }
void main() {
    vec4 h = texture2D(inputImage, textureCoordinate);
    vec3 i = texture2D(maskImage, maskCoordinate).rgb;
    float j = length(h.rgb - i);
    float k = amount * bell(sqrt(j), sigma + 0.1);
    k = k * bell(abs(luma(i)), 5.0 * tonalWidth);
    k = min(1.0, k);
    gl_FragColor = vec4(mix(h.rgb, i, k), h.a);
})";

// e is the lit image's fine detail, and f adds it to the average of the two smoothed copies.
// mixAmount 0 gives f, 1 the lit image and -1 the base image; 0.25 gives a quarter lit and three
// quarters f. Beyond -1..1 the weight w turns negative and the mix extrapolates.
inline const char* kLightingMixFragment = R"(precision mediump float;
varying vec2 textureCoordinate;
varying vec2 maskCoordinate;
uniform sampler2D baseImage;
uniform sampler2D baseMask;
uniform sampler2D litImage;
uniform sampler2D litMask;
uniform float mixAmount;
void main() {
    vec4 a = texture2D(baseImage, textureCoordinate);
    vec4 c = texture2D(litImage, textureCoordinate);
    vec3 b = texture2D(baseMask, maskCoordinate).rgb;
    vec3 d = texture2D(litMask, maskCoordinate).rgb;
    vec3 e = c.rgb - d;
    vec3 f = mix(b, d, 0.5) + e;
    float w = 1.0 - abs(mixAmount);
    vec3 rgb = mixAmount >= 0.0 ? mix(c.rgb, f, w) : mix(a.rgb, f, w);
    gl_FragColor = vec4(rgb, a.a);
})";

// Alpha is mixed along with the colour.
inline const char* kMixFragment = R"(precision mediump float;
varying vec2 textureCoordinate;
uniform sampler2D inputTexture1;
uniform sampler2D inputTexture2;
uniform float mixValue;
void main() {
    gl_FragColor = mix(texture2D(inputTexture1, textureCoordinate), texture2D(inputTexture2, textureCoordinate), mixValue);
})";

}  // namespace GLFilterShaders
