// The widget option base: "color" and "font" rows through the option engine.
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "VexConfigure.h"
#include "gx_error.h"

namespace {

// The record the option table writes into. Its rows reach the members by byte offset, so each
// row's type must match the member it points at: a "color" row needs a Vex_Color and a "string"
// row a char*. debug and class_name have no row in the table.
struct PaintItem {
    Vex_Color fill;
    Vex_Color line;
    Vex_Font font;
    char* label;
    int width;
    int debug;
    char* class_name;
};

// Takes ownership of a read-back text: it is copied first and then freed, so only malloc-style
// memory may be passed. A null becomes "(null)", which keeps a missing text apart from an empty
// one.
std::string take(char* text)
{
    std::string s = text ? text : "(null)";
    std::free(text);
    return s;
}

// Copies the texts without clearing the register, so the caller has to clear it beforehand to see
// only its own messages.
std::vector<std::string> pendingTexts()
{
    std::vector<std::string> texts;
    for (const GxErrorMessage& m : gx_pending_errors())
        texts.push_back(m.text);
    return texts;
}

class VexConfigureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Messages left by an earlier test would otherwise show up in the texts compared here.
        gx_clear_register(0);
        ASSERT_EQ(engine.setConfigureSpecs(table, &item, "PaintItem"), 0) << gx_error_text();
    }
    void TearDown() override
    {
        // PaintItem has no destructor, so whatever the options allocated behind its pointers is
        // released here.
        VexConfigure::freeRecord(table, &item);
        gx_clear_register(0);
    }

    // Clears the changed bit before handing out the row, so that a bit seen later must come from a
    // configure call made after this one.
    Gx_ConfigureSpec* row(const char* name)
    {
        Gx_ConfigureSpec* spec = engine.findSpec(name);
        EXPECT_NE(spec, nullptr) << name;
        spec->specFlags &= ~GX_CONFIGURE_CHANGED;
        return spec;
    }

    PaintItem item = {};
    VexConfigure engine;
    // bad_font shares its offset with font, so a write through it would show in item.font. Its
    // NO_DEFAULT flag matters because font rows refuse NULL_OK, and the "end" row closes the
    // table.
    Gx_ConfigureSpec table[7] = {
        {"color", "fill", nullptr, offsetof(PaintItem, fill), GX_CONFIGURE_NULL_OK, nullptr},
        {"color", "line", "black", offsetof(PaintItem, line), 0, nullptr},
        {"font", "font", "Helvetica 12", offsetof(PaintItem, font), 0, nullptr},
        {"font", "bad_font", nullptr, offsetof(PaintItem, font), GX_CONFIGURE_NULL_OK | GX_CONFIGURE_NO_DEFAULT, nullptr},
        {"string", "label", "", offsetof(PaintItem, label), 0, nullptr},
        {"int", "width", "2", offsetof(PaintItem, width), 0, nullptr},
        {"end", nullptr, nullptr, 0, 0, nullptr},
    };
};

TEST_F(VexConfigureTest, DefaultsBuildColoursAndFonts)
{
    EXPECT_EQ(item.fill.color, nullptr);
    EXPECT_EQ(item.fill.color_name, nullptr);
    ASSERT_NE(item.line.color, nullptr);
    EXPECT_EQ(item.line.color->rgb(), QColor(Qt::black).rgb());
    ASSERT_NE(item.font.font, nullptr);
    EXPECT_STREQ(item.font.family, "Helvetica");
    EXPECT_EQ(item.font.size, 12);
    EXPECT_EQ(item.width, 2);
    EXPECT_STREQ(item.label, "");
}

TEST_F(VexConfigureTest, ColourRowsSetChangedOnlyOnChange)
{
    Gx_ConfigureSpec* fill = row("fill");
    ASSERT_EQ(engine.configure("fill", "#80ffff00", nullptr), 0);
    EXPECT_TRUE(fill->specFlags & GX_CONFIGURE_CHANGED);
    // Qt reads eight hex digits as alpha first, so the leading 80 is 0x80 = 128.
    EXPECT_EQ(item.fill.color->alpha(), 128);

    // The first call raised the bit, so it is cleared again before the same value is set a second
    // time.
    fill = row("fill");
    ASSERT_EQ(engine.configure("fill", "#80ffff00", nullptr), 0);
    EXPECT_FALSE(fill->specFlags & GX_CONFIGURE_CHANGED);

    // A null value reaches the NULL_OK row and leaves no colour.
    ASSERT_EQ(engine.configure("fill", nullptr, nullptr), 0);
    EXPECT_TRUE(fill->specFlags & GX_CONFIGURE_CHANGED);
    EXPECT_EQ(item.fill.color, nullptr);

    // The row without the flag refuses null, but "" clears it.
    EXPECT_EQ(engine.configure("line", nullptr, nullptr), -1);
    EXPECT_EQ(gx_error_text(), "GxConfigure: Option line does not take a null value.\n");
    // The refused null must leave the default black in place, otherwise the clearing below would
    // prove nothing.
    ASSERT_NE(item.line.color, nullptr);
    ASSERT_EQ(engine.configure("line", "", nullptr), 0);
    EXPECT_EQ(item.line.color, nullptr);
}

TEST_F(VexConfigureTest, ParserFailuresAddTheirOwnLine)
{
    struct Case {
        const char* option;
        const char* value;
        std::vector<std::string> messages;
    };
    // A parser failure leaves two messages, the parser's own and then one naming the option. The
    // bad_font rows leave one, since the flag is refused for both "" and null.
    const Case cases[] = {
        {"fill", "120,1",
         {"Vex_ParseColor: Cannot create new color object.\n",
          "VexConfigure_ParseConfigValue: Vex_ParseColor() error for fill.\n"}},
        {"line", "x,1,0.5",
         {"Vex_ParseColor: Cannot parse color 'x,1,0.5'\n",
          "VexConfigure_ParseConfigValue: Vex_ParseColor() error for line.\n"}},
        {"font", "Helvetica 12x",
         {"Vex_ParseFont: Unable to parse size from 'Helvetica 12x'.\n",
          "VexConfigure_ParseConfigValue: Vex_ParseFont() error for font.\n"}},
        {"bad_font", "",
         {"VexConfigure_ParseConfigValue: Cannot set GX_CONFIGURE_NULL_OK for font value for bad_font.\n"}},
        {"bad_font", nullptr,
         {"VexConfigure_ParseConfigValue: Cannot set GX_CONFIGURE_NULL_OK for font value for bad_font.\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        gx_clear_register(0);
        EXPECT_EQ(engine.configure(c.option, c.value, nullptr), -1);
        EXPECT_EQ(pendingTexts(), c.messages);
    }
    // The font was not touched by the failures.
    EXPECT_STREQ(item.font.family, "Helvetica");
    EXPECT_EQ(item.font.size, 12);
}

TEST_F(VexConfigureTest, ReadBackRoundTrips)
{
    ASSERT_EQ(engine.configure("line", "120,1,0.5", "font", "Times 14 Bold yes", nullptr), 0);
    EXPECT_EQ(take(engine.configureInfo("line")), "120,1,0.5");
    EXPECT_EQ(take(engine.configureInfo("fill")), "");
    const std::string font = take(engine.configureInfo("font"));
    // The words come back in numeric form: Bold as 75 and yes as 1.
    EXPECT_EQ(font, "Times 14 75 1");
    EXPECT_EQ(take(engine.configureInfo("width")), "2");

    // Setting the read-back text again changes nothing.
    Gx_ConfigureSpec* spec = row("font");
    QFont* kept = item.font.font;
    ASSERT_EQ(engine.configureValue("font", font.c_str()), 0);
    EXPECT_FALSE(spec->specFlags & GX_CONFIGURE_CHANGED);
    // The same pointer shows that the font object was not rebuilt.
    EXPECT_EQ(item.font.font, kept);

    ASSERT_EQ(engine.configureCommand("configure fill 0, 0, 1"), 0) << gx_error_text();
    // The three numbers are not red, green and blue: 0, 0, 1 gives white, where RGB would give
    // blue.
    EXPECT_EQ(item.fill.color->rgb(), QColor(Qt::white).rgb());
    ASSERT_EQ(engine.configureCommand("configure fill"), 0);
    EXPECT_EQ(item.fill.color, nullptr);
}

TEST_F(VexConfigureTest, OtherTypesAreLeftToTheEngine)
{
    Gx_ConfigureSpec other = {"int", "n", "1", 0, 0, nullptr};
    int field = 5;
    // For a row that is neither colour nor font the parse function returns 3 and leaves the field
    // alone, and the print function returns null.
    EXPECT_EQ(VexConfigure_ParseConfigValue(&other, const_cast<char*>("3"),
                                            reinterpret_cast<char*>(&field)),
              3);
    EXPECT_EQ(field, 5);
    EXPECT_EQ(VexConfigure_PrintConfigValue(&other, reinterpret_cast<char*>(&field)), nullptr);
}

TEST_F(VexConfigureTest, FreeRecordReleasesEverything)
{
    // fill has no default, so it is set first; otherwise its null check after the release would
    // hold without any work done.
    ASSERT_EQ(engine.configure("fill", "red", "label", "text", nullptr), 0);
    // The pointers must end up null because TearDown frees the same record a second time.
    VexConfigure::freeRecord(table, &item);
    EXPECT_EQ(item.fill.color, nullptr);
    EXPECT_EQ(item.line.color, nullptr);
    EXPECT_EQ(item.line.color_name, nullptr);
    EXPECT_EQ(item.font.font, nullptr);
    EXPECT_EQ(item.font.family, nullptr);
    EXPECT_EQ(item.label, nullptr);
}

}  // namespace
