// CollageBackgroundDecorationView: the collage page behind the cells, a coloured rectangle with a
// soft shadow around it.
#pragma once

#include <string>

#include "platform/ui/CollectionView.h"

class CollageBackgroundDecorationView : public ui::CollectionReusableView {
public:
    static const std::string& kind();
    CollageBackgroundDecorationView();
    void layoutSubviews() override;
    void applyLayoutAttributes(const ui::CollectionViewLayoutAttributes& attributes) override;
};
