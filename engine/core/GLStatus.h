// GL status checks every GL user calls: errors, framebuffer completeness, extensions, texture limit.
#pragma once

#include <string>

// Reads glGetError once; logs "OpenGL error 0x%04X" (device and crash logs) and returns false on an error.
bool checkGLError();
// Logs "OpenGL Frame Buffer Status 0x%04X" and returns false unless the bound framebuffer is complete.
bool checkFramebufferStatus();
// Whether `name` is one of the extensions, whole; works without a current context (a temporary one).
bool isGLExtensionSupported(const std::string& name);
// GL_MAX_TEXTURE_SIZE; works without a current context (a temporary one).
int maxGLTextureSize();
