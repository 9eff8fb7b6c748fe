// The render context a filter class is handed per thread: the thread's dictionary entry
// "com.Korvella.<class name>.ciContext", so each rendering thread sees its own.
#pragma once

#include <memory>
#include <string>

#include "platform/imaging/Context.h"

std::string perThreadRenderContextKey(const std::string& className);
// Null removes the entry.
void setPerThreadRenderContext(const std::string& className, std::shared_ptr<imaging::Context> context);
std::shared_ptr<imaging::Context> perThreadRenderContext(const std::string& className);
