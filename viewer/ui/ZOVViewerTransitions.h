// Installs the viewer's picture flights (ZOVPhotoViewTransitionAnimator, ImageViewTransitionAnimator) as the
// transitions of the screens below the viewer (the filter-splash screens, the editor's tool screens).
#pragma once

void installViewerTransitions();
