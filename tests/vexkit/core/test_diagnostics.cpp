// The Qt message handler, the lineage printer and the viewport registry.
#include <gtest/gtest.h>

#include <QMessageLogContext>
#include <QString>

#include <string>

#include "VexViewport.h"
#include "vexkit_diagnostics.h"
#include "vexkit_fixture.h"

using vexkit_test::ErrorCapture;
using vexkit_test::captureOutput;

TEST(Diagnostics, MessageHandlerLines)
{
    const QMessageLogContext context("main", 12, "f", "default");
    struct Case {
        QtMsgType type;
        const char* text;
        // Empty for warnings and info messages, which the handler drops. The other rows also show
        // that the context's category is not printed and that UTF-8 text comes out byte for byte.
        std::string expected;
    } cases[] = {
        {QtDebugMsg, "hello", "Debug: hello (main:12, f)\n"},
        {QtWarningMsg, "hello", ""},
        {QtInfoMsg, "hello", ""},
        {QtCriticalMsg, "disk on fire", "Critical: disk on fire (main:12, f)\n"},
        {QtDebugMsg, "gr\xc3\xbc\xc3\x9f" "e", "Debug: gr\xc3\xbc\xc3\x9f" "e (main:12, f)\n"},
    };
    for (const Case& c : cases) {
        const std::string out = captureOutput(
            2, [&] { vexkit_MessageOutput(c.type, context, QString::fromUtf8(c.text)); });
        EXPECT_EQ(c.expected, out) << c.type;
    }
    // A context without file or function still prints.
    const QMessageLogContext empty;
    EXPECT_EQ("Debug: x (:0, )\n",
              captureOutput(2, [&] { vexkit_MessageOutput(QtDebugMsg, empty, "x"); }));
}

TEST(DiagnosticsDeathTest, FatalMessageAborts)
{
    const QMessageLogContext context("main", 3, "g", "default");
    // The statement runs in a child process, so the abort does not end the test run. The expected
    // text is a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(vexkit_MessageOutput(QtFatalMsg, context, "bye"), "Fatal: bye \\(main:3, g\\)");
}

TEST(Diagnostics, LineagePrinterIsOffInThisBuild)
{
    vexkit_test::TestViewport t(50, 50);
    char name[] = "main";
    t.record().name = name;
    char prefix[] = "here: ";
    EXPECT_EQ("", captureOutput(1, [&] { vexkit_print_lineage(t.vp, prefix); }));
    EXPECT_EQ("", captureOutput(1, [&] { vexkit_print_lineage(t.vp, nullptr); }));
    // The array is declared after t and so is destroyed first. Resetting the pointer keeps the
    // viewport's destructor from seeing a dangling name.
    t.record().name = nullptr;
}

TEST(Diagnostics, ViewportRegistry)
{
    ErrorCapture errors;
    VexviewportItem a{}, b{};
    char name[] = "main view";
    EXPECT_EQ(nullptr, vexkit_viewport_get_viewport("main view"));
    ASSERT_EQ(0, vexkit_viewport_set_viewport(name, &a));
    // The literal and the array are different pointers with equal text, so entries are found by
    // content.
    EXPECT_EQ(&a, vexkit_viewport_get_viewport("main view"));
    ASSERT_EQ(0, vexkit_viewport_set_viewport(name, &b));  // replaces
    EXPECT_EQ(&b, vexkit_viewport_get_viewport("main view"));
    EXPECT_EQ(nullptr, vexkit_viewport_get_viewport(nullptr));
    EXPECT_EQ(-1, vexkit_viewport_set_viewport(nullptr, &a));
    // The capture has been running since the start, so this exact text also shows that the lookup
    // of a null name registered no error.
    EXPECT_EQ("vexkit_viewport_set_viewport: no name.\n", errors.take());
    // Removal goes by the record, not by the name. The entry must not fall back to a, which b
    // replaced.
    vexkit_viewport_remove_viewport(&b);
    EXPECT_EQ(nullptr, vexkit_viewport_get_viewport("main view"));

    // A viewport that goes away leaves no dangling entry.
    char other[] = "inset";
    {
        vexkit_test::TestViewport t(50, 50);
        ASSERT_EQ(0, vexkit_viewport_set_viewport(other, &t.record()));
        // One record is now held under two names, and the end of the scope must remove both
        // entries.
        ASSERT_EQ(0, vexkit_viewport_set_viewport(name, &t.record()));
        EXPECT_EQ(&t.record(), vexkit_viewport_get_viewport("inset"));
    }
    EXPECT_EQ(nullptr, vexkit_viewport_get_viewport("inset"));
    EXPECT_EQ(nullptr, vexkit_viewport_get_viewport("main view"));
}
