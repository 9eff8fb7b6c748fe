/*
 * Keeps render contexts by class name in a map local to the calling thread, so access needs no
 * lock and a context set on one thread is not found from another.
 */
#include "engine/core/PerThreadRenderContext.h"

#include <map>

namespace {

std::map<std::string, std::shared_ptr<imaging::Context>>& threadDictionary() {
    // Created on a thread's first use and destroyed when the thread ends, releasing its
    // references.
    thread_local std::map<std::string, std::shared_ptr<imaging::Context>> dictionary;
    return dictionary;
}

}  // namespace

std::string perThreadRenderContextKey(const std::string& className) {
    return "com.Korvella." + className + ".ciContext";
}

void setPerThreadRenderContext(const std::string& className, std::shared_ptr<imaging::Context> context) {
    if (context)
        threadDictionary()[perThreadRenderContextKey(className)] = std::move(context);
    else
        threadDictionary().erase(perThreadRenderContextKey(className));
}

std::shared_ptr<imaging::Context> perThreadRenderContext(const std::string& className) {
    // Uses find because operator[] would insert an empty entry for an unknown name.
    auto found = threadDictionary().find(perThreadRenderContextKey(className));
    return found == threadDictionary().end() ? nullptr : found->second;
}
