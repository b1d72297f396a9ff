// The data item of the analysis views.
#include "VexAnalysisLayer.h"

namespace {

// Only the end row: this item adds no options of its own.
Gx_ConfigureSpec analysisLayerTable[] = {
    {"end", nullptr, nullptr, 0, 0, nullptr},
};

const VexItemFrame analysisLayerFrame = {
    "VexAnalysisLayer", "analysis layer", true, true, VEX_ITEM_REGISTER,
    "VexAnalysisLayer::VexAnalysisLayer: init() error.",
    "VexAnalysisLayer::init: setParent() error.",
};

}  // namespace

VexAnalysisLayer::VexAnalysisLayer(VexViewport* vp) : VexItem(analysisLayerFrame)
{
    construct([&] { init(vp); });
}

VexAnalysisLayer::~VexAnalysisLayer() = default;

void VexAnalysisLayer::init(VexViewport* vp)
{
    initItem(vp, layer, analysisLayerTable);
}

// Drawing is delegated to the paint callback; while none is set, the layer draws nothing, and
// calling it unset is avoided.
void VexAnalysisLayer::draw(QPainter& painter)
{
    if (paint)
        paint(painter);
}
