// The frame shared by all items: construction on a viewport, option binding,
// stacking, the two paint paths and their debug lines.
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QPainter>

#include <cstddef>
#include <functional>
#include <string>

#include "VexItem.h"
#include "VexLayer.h"
#include "VexLogo.h"
#include "VexText.h"
#include "vexkit_fixture.h"

using vexkit_test::ErrorCapture;
using vexkit_test::TestViewport;

namespace {

// The option table writes fill and size through their offsets, while the frame sets the links: vp
// and viewport during initItem, layer through setLayer.
struct VexcounterItem {
    Vex_Color fill;
    int size;
    VexViewport* vp;
    VexviewportItem* viewport;
    VexLayer* layer;
};

Gx_ConfigureSpec counterTable[] = {
    {"color", "fill", "#ff0000", offsetof(VexcounterItem, fill), 0, nullptr},
    {"int", "size", "20", offsetof(VexcounterItem, size), 0, nullptr},
    {"end", nullptr, nullptr, 0, 0, nullptr},
};

// The default "twenty" is no integer, so applying the defaults fails after a valid viewport was
// given. This reaches a later failure than a null viewport does.
Gx_ConfigureSpec brokenTable[] = {
    {"int", "size", "twenty", 0, 0, nullptr},
    {"end", nullptr, nullptr, 0, 0, nullptr},
};

// The second string is the word that the debug lines use for the item, as in "Painting counter".
// The first message is the one thrown when construction fails.
const VexItemFrame counterFrame = {
    "VexCounter", "counter", true, false, VEX_ITEM_REGISTER,
    "VexCounter::VexCounter: init() error.", "VexCounter::init: setParent() error.",
};

// An item that fills a square at (10, 10) and counts its draws.
class VexCounter : public VexItem {
public:
    explicit VexCounter(VexViewport* vp, Gx_ConfigureSpec* table = counterTable)
        : VexItem(counterFrame)
    {
        // init runs inside construct, which turns a failure into a thrown const char* holding the
        // frame's message.
        construct([&] { init(vp, table); });
    }
    ~VexCounter() override { Vex_ClearColor(&counter.fill); }

    void init(VexViewport* vp, Gx_ConfigureSpec* table)
    {
        // The first callback records whether the viewport link was already set when it ran; the
        // second records that initialisation got as far as its finishing step.
        initItem(vp, counter, table, [&] { presetSawLinks = counter.viewport == &vp->viewport; },
                 [&] { finished = true; });
    }

    void draw(QPainter& painter) override
    {
        ++draws;
        antialiased = painter.testRenderHint(QPainter::Antialiasing);
        if (counter.fill.color)
            painter.fillRect(10, 10, counter.size, counter.size, *counter.fill.color);
    }

    // Members are initialised before the constructor body runs, so the values that init stores
    // from there are not overwritten. The braces null the pointers before any option is applied.
    VexcounterItem counter{};
    int draws = 0;
    bool antialiased = false;
    bool presetSawLinks = false;
    bool finished = false;
};

TEST(ItemFrame, InitBindsLinksOptionsAndStacking)
{
    TestViewport view(200, 100);
    auto* first = new VexCounter(view.vp);
    auto* second = new VexCounter(view.vp);

    EXPECT_EQ(first->parentWidget(), view.vp);
    EXPECT_EQ(first->counter.vp, view.vp);
    EXPECT_EQ(first->counter.viewport, &view.vp->viewport);
    EXPECT_EQ(first->counter.layer, nullptr);
    EXPECT_TRUE(first->presetSawLinks);
    EXPECT_TRUE(first->finished);
    EXPECT_EQ(first->debug, 0);
    EXPECT_STREQ(first->class_name, "VexCounter");
    EXPECT_FALSE(first->autoFillBackground());

    // Defaults applied; options set by name.
    EXPECT_EQ(first->counter.size, 20);
    ASSERT_NE(first->counter.fill.color, nullptr);
    EXPECT_EQ(first->counter.fill.color->rgb(), qRgb(255, 0, 0));
    // The NULL ends the variable list of option names and values.
    EXPECT_EQ(first->configure("size", "5", NULL), 0);
    EXPECT_EQ(first->counter.size, 5);

    // Both cover the viewport from grid cell 0,0; the later one lies on top.
    int row, col, rowSpan, colSpan;
    const int index = view.vp->layout->indexOf(second);
    // indexOf gives -1 for a widget that is not in the layout, and the position variables are only
    // meaningful for a valid index.
    ASSERT_GE(index, 0);
    view.vp->layout->getItemPosition(index, &row, &col, &rowSpan, &colSpan);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(rowSpan, 1);
    EXPECT_EQ(colSpan, 1);
    // Qt keeps sibling widgets in stacking order in children(), so a higher index lies further on
    // top.
    const QObjectList& stack = view.vp->children();
    EXPECT_LT(stack.indexOf(first), stack.indexOf(second));
}

TEST(ItemFrame, ConstructionFailuresThrowTheClassMessage)
{
    ErrorCapture errors;
    const struct {
        std::function<void()> build;
        const char* message;
    } cases[] = {
        {[] { new VexLogo(nullptr); }, "VexLogo::VexLogo: init() error."},
        {[] { new VexLayer(nullptr); }, "VexLayer::VexLayer: init() error."},
        {[] { new VexText(nullptr, "t", "0", "0"); }, "VexText::VexText: init() error."},
        {[] { new VexCounter(nullptr); }, "VexCounter::VexCounter: init() error."},
    };
    for (const auto& c : cases) {
        try {
            c.build();
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const char* message) {
            EXPECT_STREQ(message, c.message);
        }
    }

    // A table whose default does not parse also fails the construction, and
    // the register is emptied before the throw.
    TestViewport view(100, 100);
    // The count is compared with its earlier value, so the check does not depend on what children
    // the viewport has itself. A failed construction must not leave a half-built widget behind.
    const int before = view.vp->children().size();
    try {
        new VexCounter(view.vp, brokenTable);
        ADD_FAILURE() << "no exception for a broken table";
    } catch (const char* message) {
        EXPECT_STREQ(message, "VexCounter::VexCounter: init() error.");
    }
    EXPECT_TRUE(gx_pending_errors().empty());
    EXPECT_EQ(view.vp->children().size(), before);
}

TEST(ItemFrame, PaintsOnItsOwnWidgetEveryTime)
{
    TestViewport view(200, 100);
    auto* item = new VexCounter(view.vp);
    for (int i = 1; i <= 3; ++i) {
        const QImage image = view.paint();
        EXPECT_EQ(item->draws, i);
        EXPECT_EQ(image.pixel(15, 15), qRgb(255, 0, 0));
        // The square covers pixels 10 to 29 both ways, so (50, 50) lies outside it and must stay
        // transparent.
        EXPECT_EQ(qAlpha(image.pixel(50, 50)), 0);
    }
    EXPECT_TRUE(item->antialiased);
}

TEST(ItemFrame, PaintsIntoAStaleLayerOnly)
{
    TestViewport view(200, 100);
    auto* item = new VexCounter(view.vp);
    // The layer is created after the item and so lies above it. The item is painted first and its
    // drawing is in the pixmap before the layer is shown, so one paint is enough to end the stale
    // state.
    auto* layer = new VexLayer(view.vp);
    item->setLayer(layer);
    EXPECT_EQ(item->counter.layer, layer);

    view.paint();
    EXPECT_EQ(item->draws, 1);
    // The same item gets antialiasing when it paints on its own widget, but not when it paints
    // into a layer.
    EXPECT_FALSE(item->antialiased);
    view.paint();
    EXPECT_EQ(item->draws, 1);  // layer not stale: no draw at all
    layer->setStale();
    view.paint();
    EXPECT_EQ(item->draws, 2);

    // Back to the widget: draws again on every paint.
    item->setLayer(nullptr);
    view.paint();
    view.paint();
    // Two draws went into the layer and two more went to the widget, one for each paint since the
    // layer was unset.
    EXPECT_EQ(item->draws, 4);

    // A layer has no layer link of its own: setting one is ignored.
    layer->setLayer(layer);
    EXPECT_EQ(layer->itemLayer(), nullptr);
}

TEST(ItemFrame, DebugLinesNameTheItemAndItsLayer)
{
    TestViewport view(200, 100);
    auto* item = new VexCounter(view.vp);
    auto* layer = new VexLayer(view.vp);
    auto* logo = new VexLogo(view.vp);
    Gx_SetName("frame_counter", "VexCounter", item);
    Gx_SetName("frame_layer", "VexLayer", layer);
    item->debug = 1;
    layer->debug = 1;
    logo->debug = 1;

    testing::internal::CaptureStdout();
    view.paint();
    std::string out = testing::internal::GetCapturedStdout();
    // The lines follow the stacking order from bottom to top. The logo was given no name, so it
    // prints as (null).
    EXPECT_EQ(out, "Painting counter frame_counter.\n"
                   "Painting layer frame_layer.\n"
                   "Painting logo (null).\n");

    item->setLayer(layer);
    testing::internal::CaptureStdout();
    view.paint();
    out = testing::internal::GetCapturedStdout();
    // With the layer attached, its pixmap is cleared before the item draws into it, and the layer
    // is shown afterwards. Clearing any later would wipe out the item's drawing.
    EXPECT_EQ(out, "Clearing layer frame_layer.\n"
                   "Painting counter frame_counter to layer frame_layer.\n"
                   "Painting layer frame_layer.\n"
                   "Painting logo (null).\n");

    // Deleted items lose their names.
    delete item;
    EXPECT_EQ(Gx_GetObject("frame_counter", nullptr), nullptr);
}

}  // namespace
