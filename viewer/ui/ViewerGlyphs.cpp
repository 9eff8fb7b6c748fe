/*
 * Looks up a bundle image and returns its template-rendered variant.
 */
#include "viewer/ui/ViewerGlyphs.h"

namespace ViewerGlyphs {

ui::Image named(const std::string& name) {
    return ui::Image::named(name).withRenderingMode(ui::ImageRenderingMode::AlwaysTemplate);
}

}  // namespace ViewerGlyphs
