// Colour and font values parsed from text.
#include <gtest/gtest.h>

#include <QColor>
#include <QFont>

#include <string>

#include "Vex.h"
#include "gx_error.h"
#include "vexkit_fixture.h"

namespace {

// Gives the text of the newest pending error. With nothing pending it gives an empty string, so a
// comparison fails normally instead of calling back() on an empty container.
std::string lastError()
{
    const auto& pending = gx_pending_errors();
    return pending.empty() ? std::string() : pending.back().text;
}

// Both colours start as a pair of null pointers, the state that stands for no colour. TearDown
// clears whatever a test left in them, so each struct must own its objects alone. The error
// register is emptied on both sides because some tests register errors on purpose.
class ColorTest : public ::testing::Test {
protected:
    void SetUp() override { gx_clear_register(0); }
    void TearDown() override
    {
        Vex_ClearColor(&color);
        Vex_ClearColor(&other);
        gx_clear_register(0);
    }
    Vex_Color color = {nullptr, nullptr};
    Vex_Color other = {nullptr, nullptr};
};

TEST_F(ColorTest, SameTextTwiceKeepsTheColourObject)
{
    // The return value tells what happened to the stored colour: 1 when it changed, 0 when it
    // stayed as it was, -1 when the text was refused.
    EXPECT_EQ(Vex_ParseColor("red", &color), 1);
    QColor* first = color.color;
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(color.color_name, "red");
    // Comparing pointers, not values, shows that repeated text does not rebuild the QColor. After
    // "blue" only the value is compared, since a new object may land at the old address.
    EXPECT_EQ(Vex_ParseColor("red", &color), 0);
    EXPECT_EQ(color.color, first);

    EXPECT_EQ(Vex_ParseColor("blue", &color), 1);
    EXPECT_EQ(color.color->rgb(), QColor(0, 0, 255).rgb());
}

TEST_F(ColorTest, EmptyOrNullTextClearsOnce)
{
    ASSERT_EQ(Vex_ParseColor("black", &color), 1);
    // Clearing counts as a change only while there is a colour to drop: the first empty text gives
    // 1, and the next empty or null text finds nothing to clear and gives 0.
    EXPECT_EQ(Vex_ParseColor("", &color), 1);
    EXPECT_EQ(color.color, nullptr);
    EXPECT_EQ(color.color_name, nullptr);
    EXPECT_EQ(Vex_ParseColor("", &color), 0);
    EXPECT_EQ(Vex_ParseColor(static_cast<const char*>(nullptr), &color), 0);
    EXPECT_TRUE(gx_pending_errors().empty());
}

TEST_F(ColorTest, NamesAndHslTexts)
{
    struct Case {
        const char* text;
        int red, green, blue, alpha;
    };
    // Texts with commas are hue in degrees, saturation, lightness and an optional alpha. 120,1,0.5
    // is pure green, and an alpha of 0.25 reads back as 64 because 0.25 * 255 = 63.75 is rounded.
    // Neighbouring rows have different texts, so each parse must report a change.
    const Case cases[] = {
        {"#80ffff00", 255, 255, 0, 128},  // alpha first
        {"#f00", 255, 0, 0, 255},
        {"#00ff00", 0, 255, 0, 255},
        {"darkgray", 169, 169, 169, 255},
        {"transparent", 0, 0, 0, 0},
        {"120,1,0.5", 0, 255, 0, 255},
        {"120, 1, 0.5, 0.25", 0, 255, 0, 64},
        {"0,0,1", 255, 255, 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(Vex_ParseColor(c.text, &color), 1) << gx_error_text();
        ASSERT_TRUE(color.color->isValid());
        EXPECT_EQ(color.color->red(), c.red);
        EXPECT_EQ(color.color->green(), c.green);
        EXPECT_EQ(color.color->blue(), c.blue);
        EXPECT_EQ(color.color->alpha(), c.alpha);
        EXPECT_STREQ(color.color_name, c.text);
    }
    ASSERT_EQ(Vex_ParseColor("120,1,0.5,0.25", &color), 1);
    // An alpha rounded to 8 bits would be 64 / 255 = 0.25098, almost 0.001 off. The tighter
    // tolerance proves that the fraction reaches QColor without that rounding.
    EXPECT_NEAR(color.color->alphaF(), 0.25, 1e-4);
}

TEST_F(ColorTest, UnknownNameIsKeptAsInvalidColour)
{
    // An unknown name is a change, not a failure: the struct gets a QColor that is invalid, and no
    // error is registered. This differs from malformed HSL text, which returns -1 and leaves null
    // pointers.
    EXPECT_EQ(Vex_ParseColor("nosuchcolour", &color), 1);
    ASSERT_NE(color.color, nullptr);
    EXPECT_FALSE(color.color->isValid());
    EXPECT_STREQ(color.color_name, "nosuchcolour");
    EXPECT_TRUE(gx_pending_errors().empty());

    // The copy must carry the invalid state over as a separate object and not mistake it for no
    // colour.
    Vex_CopyColor(&color, &other);
    ASSERT_NE(other.color, nullptr);
    EXPECT_NE(other.color, color.color);
    EXPECT_FALSE(other.color->isValid());
    EXPECT_STREQ(other.color_name, "nosuchcolour");
}

TEST_F(ColorTest, BadHslTextFailsAndLeavesNoColour)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // The message depends on where parsing stops. Two or five fields are a wrong count and give
    // "Cannot create"; three or four fields with one that is no finite number give "Cannot parse"
    // with the text quoted. An empty field still counts, so "120,1,0.5," has four fields and fails
    // on the last.
    const Case cases[] = {
        {"120,1", "Vex_ParseColor: Cannot create new color object.\n"},
        {"1,2,3,4,5", "Vex_ParseColor: Cannot create new color object.\n"},
        {"x,1,0.5", "Vex_ParseColor: Cannot parse color 'x,1,0.5'\n"},
        {"120,y,0.5", "Vex_ParseColor: Cannot parse color '120,y,0.5'\n"},
        {"120,,0.5", "Vex_ParseColor: Cannot parse color '120,,0.5'\n"},
        {"120,1,0.5,", "Vex_ParseColor: Cannot parse color '120,1,0.5,'\n"},
        {"nan,1,0.5", "Vex_ParseColor: Cannot parse color 'nan,1,0.5'\n"},
        {"120,inf,0.5", "Vex_ParseColor: Cannot parse color '120,inf,0.5'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        gx_clear_register(0);
        // Each row starts from a real colour, so the null pointers checked below prove that a
        // failed parse drops the earlier value. Fonts behave the other way and keep theirs.
        ASSERT_EQ(Vex_ParseColor("white", &color), 1);
        EXPECT_EQ(Vex_ParseColor(c.text, &color), -1);
        EXPECT_EQ(lastError(), c.message);
        EXPECT_EQ(color.color, nullptr);
        EXPECT_EQ(color.color_name, nullptr);
    }
}

TEST_F(ColorTest, OutOfRangeHslIsQtsToHandle)
{
    // Numbers outside their range are still numbers: the colour is made and
    // Qt's handling of the values decides it (an invalid colour and Qt's
    // own warning), with no error registered.
    const struct {
        const char* text;
        // Whether Qt accepts the values. Hues are not wrapped round the circle: 400 and -30 give
        // an invalid colour, while 360 is the inclusive upper end and stays valid.
        bool valid;
    } cases[] = {
        {"400,1,0.5", false}, {"-30,1,0.5", false},   {"120,2,0.5", false},
        {"120,1,-0.1", false}, {"120,1,0.5,1.5", false}, {"360,1,0.5", true},
        {"0,0,0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Made anew for each row, so take() below returns the Qt messages of this row alone: none
        // for a valid colour, some for an invalid one.
        vexkit_test::QtMessageCapture qt;
        gx_clear_register(0);
        EXPECT_EQ(Vex_ParseColor(const_cast<char*>(c.text), &color), 1);
        ASSERT_NE(color.color, nullptr);
        EXPECT_EQ(color.color->isValid(), c.valid);
        EXPECT_STREQ(color.color_name, c.text);
        EXPECT_TRUE(gx_pending_errors().empty());
        EXPECT_EQ(qt.take().empty(), c.valid);
        EXPECT_EQ(Vex_ParseColor(const_cast<char*>(c.text), &color), 0);  // the same text again
    }
}

TEST_F(ColorTest, CopyMakesIndependentValues)
{
    ASSERT_EQ(Vex_ParseColor("#102030", &color), 1);
    Vex_CopyColor(&color, &other);
    ASSERT_NE(other.color, nullptr);
    // Both the QColor and the name must be separate allocations. TearDown clears the two structs
    // in turn, and a shared pointer would be released twice.
    EXPECT_NE(other.color, color.color);
    EXPECT_NE(other.color_name, color.color_name);
    EXPECT_EQ(*other.color, *color.color);

    // Equal names: the target keeps its own objects.
    QColor* kept = other.color;
    Vex_CopyColor(&color, &other);
    EXPECT_EQ(other.color, kept);

    // Copying "no colour" clears the target.
    Vex_Color none = {nullptr, nullptr};
    Vex_CopyColor(&none, &other);
    EXPECT_EQ(other.color, nullptr);
    EXPECT_EQ(other.color_name, nullptr);

    // Source and target are the same struct here, so a copy that cleared its target first would
    // lose the source before reading it.
    Vex_CopyColor(&color, &color);  // self copy keeps the value
    ASSERT_NE(color.color, nullptr);
    EXPECT_STREQ(color.color_name, "#102030");
}

// Works like ColorTest for a single font. The cleared state has size and weight 0, which differs
// from the -1 that parsing stores for a field left out.
class FontTest : public ::testing::Test {
protected:
    void SetUp() override { gx_clear_register(0); }
    void TearDown() override
    {
        Vex_ClearFont(&font);
        gx_clear_register(0);
    }
    Vex_Font font = {nullptr, 0, 0, 0, nullptr};
};

TEST_F(FontTest, FieldsAndDefaults)
{
    struct Case {
        const char* text;
        const char* family;
        int size, weight, italic;
    };
    // A missing size or weight is stored as -1 and a missing italic as 0. Sizes follow C integer
    // prefixes, so 0x10 is 16 and 010 is octal 8. Weight names map to Qt 5's scale of 0 to 99, for
    // example Light to 25 and Bold to 75; a plain number is taken as it is.
    const Case cases[] = {
        {"Helvetica", "Helvetica", -1, -1, 0},
        {"Helvetica 12 Bold yes", "Helvetica", 12, 75, 1},
        {"Courier\t16", "Courier", 16, -1, 0},
        {"Times 0x10 Light no", "Times", 16, 25, 0},
        {"Times 010 DemiBold", "Times", 8, 63, 0},
        {"Times 10 Black", "Times", 10, 87, 0},
        {"Times 10 Normal", "Times", 10, 50, 0},
        {"Times 10 40 1", "Times", 10, 40, 1},
        {"Times big", "Times", 0, -1, 0},  // no leading digits reads as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(Vex_ParseFont(c.text, &font), 1) << gx_error_text();
        EXPECT_STREQ(font.family, c.family);
        EXPECT_EQ(font.size, c.size);
        EXPECT_EQ(font.weight, c.weight);
        EXPECT_EQ(font.italic, c.italic);
        ASSERT_NE(font.font, nullptr);
        EXPECT_EQ(font.font->family(), QString(c.family));
        EXPECT_EQ(font.font->italic(), c.italic != 0);
        // Sizes of 0 and -1 name no usable point size, so what the QFont reports is checked for
        // positive sizes only. The weight check likewise skips the -1 of a missing field.
        if (c.size > 0) {
            EXPECT_EQ(font.font->pointSize(), c.size);
        }
        if (c.weight >= 0) {
            EXPECT_EQ(font.font->weight(), c.weight);
        }
    }
}

TEST_F(FontTest, SameValueIsUnchangedAndBlankClears)
{
    ASSERT_EQ(Vex_ParseFont("Helvetica 12", &font), 1);
    QFont* first = font.font;
    // Fonts are compared by their parsed fields, whereas colours are compared by their text.
    EXPECT_EQ(Vex_ParseFont("Helvetica  12", &font), 0);  // other spacing, same value
    EXPECT_EQ(font.font, first);
    // Spelling out the defaults, weight -1 and italic no, yields the same fields as leaving them
    // out, so nothing changes.
    EXPECT_EQ(Vex_ParseFont("Helvetica 12 -1 no", &font), 0);
    EXPECT_EQ(Vex_ParseFont("Helvetica 13", &font), 1);

    // Text of blanks alone acts like empty text. It returns 1 because a font was there to clear,
    // and the size goes back to 0, not to -1.
    EXPECT_EQ(Vex_ParseFont("  ", &font), 1);
    EXPECT_EQ(font.family, nullptr);
    EXPECT_EQ(font.font, nullptr);
    EXPECT_EQ(font.size, 0);
    EXPECT_EQ(Vex_ParseFont("", &font), 0);
    EXPECT_EQ(Vex_ParseFont(static_cast<const char*>(nullptr), &font), 0);
}

TEST_F(FontTest, BadFieldsFailAndKeepTheFont)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // Digits followed by other characters are refused, although a field with no leading digits
    // reads as 0 in the table above. 99999999999 does not fit a 32-bit int, and weight 100 is one
    // past the top of the scale. A fifth field is refused even when the first four are good.
    const Case cases[] = {
        {"Helvetica 12x", "Vex_ParseFont: Unable to parse size from 'Helvetica 12x'.\n"},
        {"Helvetica 99999999999", "Vex_ParseFont: Unable to parse size from 'Helvetica 99999999999'.\n"},
        {"Helvetica 12 7b", "Vex_ParseFont: Unable to parse weight from 'Helvetica 12 7b'.\n"},
        {"Helvetica 12 100", "Vex_ParseFont: Unable to parse weight from 'Helvetica 12 100'.\n"},
        {"Helvetica 12 Bold maybe", "Vex_ParseFont: Unable to parse italic from 'Helvetica 12 Bold maybe'.\n"},
        {"Helvetica 12 Bold yes extra", "Vex_ParseFont: Too many fields in font 'Helvetica 12 Bold yes extra'\n"},
    };
    ASSERT_EQ(Vex_ParseFont("Courier 9", &font), 1);
    QFont* kept = font.font;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        gx_clear_register(0);
        EXPECT_EQ(Vex_ParseFont(c.text, &font), -1);
        EXPECT_EQ(lastError(), c.message);
        EXPECT_STREQ(font.family, "Courier");
        EXPECT_EQ(font.size, 9);
        // The same pointer shows that the old font was never replaced, not even by an equal one.
        EXPECT_EQ(font.font, kept);
    }
}

}  // namespace
