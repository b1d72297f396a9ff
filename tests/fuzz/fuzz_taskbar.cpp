// Taskbar button definitions and placements: the input is a definitions text,
// a line "%%", and a placement text. Both are set on one taskbar, the scene
// is painted, and the first button is hovered and clicked, which runs its
// state's commands on the taskbar.
#include <QMouseEvent>

#include "VexPicker.h"
#include "VexTaskbar.h"
#include "VexText.h"
#include "fuzz_support.h"
#include "vexkit_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::application();
    static vexkit_test::TestViewport* view = new vexkit_test::TestViewport(160, 100, 0, 1, 0, 1);
    static VexTaskbar* taskbar = [] {
        auto* t = new VexTaskbar(view->vp);
        t->configureValue("taskbar_picker_name", "fuzz_taskbar_picker");
        return t;
    }();
    const std::vector<std::string> texts = fuzz::parts(fuzz::text(data, size), "\n%%\n", 2);
    if (taskbar->configureValue("taskbar_buttons_definitions", texts[0].c_str()) == 0 &&
        texts.size() > 1 && taskbar->configureValue("taskbar_buttons", texts[1].c_str()) == 0) {
        view->paint();
        if (auto* picker = static_cast<VexPicker*>(Gx_GetObject("fuzz_taskbar_picker", "VexPicker"))) {
            for (const QPoint at : {QPoint(150, 8), QPoint(80, 50)}) {
                QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
                QCoreApplication::sendEvent(picker, &move);
                QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton,
                                  Qt::ShiftModifier);
                QCoreApplication::sendEvent(picker, &press);
            }
        }
        view->paint();
    }
    fuzz::quiet();
    return 0;
}
