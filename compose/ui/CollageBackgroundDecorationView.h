// CollageBackgroundDecorationView: the collage page behind the cells, a coloured rectangle with a
// soft shadow around it (a pattern of the palette tiles it).
#pragma once

#include <string>

#include "decorations/core/ZOVCompositionBackgrounds.h"
#include "platform/ui/CollectionView.h"

class CollageBackgroundDecorationView : public ui::CollectionReusableView {
public:
    static const std::string& kind();
    CollageBackgroundDecorationView();
    void layoutSubviews() override;
    void applyLayoutAttributes(const ui::CollectionViewLayoutAttributes& attributes) override;
    void draw(ui::GraphicsContext& context, const base::Rect& rect) override;
    const ZOVCompositionFill& fill() const { return fill_; }

private:
    ZOVCompositionFill fill_{ui::Color::white(), {}};
};
