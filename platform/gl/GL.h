// The OpenGL ES 3 (3.1 for compute shaders where the driver has them) and EGL headers in the form every GL
// user of the application includes them.
#pragma once

// The extension header needs the core header's types first: keep this order.
// clang-format off
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl31.h>
#include <GLES2/gl2ext.h>
// clang-format on
