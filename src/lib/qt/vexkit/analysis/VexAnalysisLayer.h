// The item on which an analysis view draws its data (symbols, curves, marks)
// between the viewport's fill and the axes: a plain item whose drawing is
// handed to its view.
#pragma once

#include <functional>

#include "VexItem.h"

struct VexanalysislayerItem {
    VexViewport* vp;
    VexviewportItem* viewport;
};

class VexAnalysisLayer : public VexItem {
public:
    explicit VexAnalysisLayer(VexViewport* vp);
    ~VexAnalysisLayer() override;

    void init(VexViewport* vp);
    void draw(QPainter& painter) override;

    std::function<void(QPainter&)> paint;
    VexanalysislayerItem layer{};
};
