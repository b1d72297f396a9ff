// Coding texts with values that cannot be what their word names, or sizes
// that would make one symbol cost seconds to draw: refused or clamped, with
// a message naming the text, while the rest of the text still applies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "VexPolypoint.h"
#include "vexkit_fixture.h"

using vexkit_test::ErrorCapture;

// A bad value is not a failure of the parser: it still returns 0 and reports through a complaint.
// The cases start from a zeroed record, so an expected 0 means that the field was left alone.
TEST(CodingBounds, HostileValuesAreRefusedOrClampedWithAMessage)
{
    const struct {
        const char* text;
        // The constant is stored as an integer, without the gain: "9.75.5" reads as 9.75 and is
        // kept as 9, and "12 px" with gain 2 stays 12.
        int size_mode, size_constant;
        // Stays 0 when the text has no usable szg; 1e400 overflows a double and is refused.
        double size_gain;
        // Compared word for word, including the newline. Field numbers count the mode as field 1,
        // so the x in "age:x:25" is field 2.
        const char* complaint;  // empty: none expected
    } cases[] = {
        {"sz=2147483647", VEX_CODING_CONSTANT, 1000, 0.0,
         "vexkit_parse_coding: size 2147483647 is clamped to 0..1000 pixels in 'sz=2147483647'\n"},
        {"sz=-5", VEX_CODING_CONSTANT, 0, 0.0,
         "vexkit_parse_coding: size -5 is clamped to 0..1000 pixels in 'sz=-5'\n"},
        {"sz=7,sz=abc", VEX_CODING_CONSTANT, 7, 0.0,
         "vexkit_parse_coding: sz 'abc' is neither a mode nor a number in 'sz=7,sz=abc'\n"},
        {"sz=7x", VEX_CODING_CONSTANT, 7, 0.0,
         "vexkit_parse_coding: sz '7x': 'x' after the number is ignored in 'sz=7x'\n"},
        {"sz=12 px,szg=2", VEX_CODING_CONSTANT, 12, 2.0,
         "vexkit_parse_coding: sz '12 px': ' px' after the number is ignored in 'sz=12 px,szg=2'\n"},
        {"sz=9.75.5", VEX_CODING_CONSTANT, 9, 0.0,
         "vexkit_parse_coding: sz '9.75.5': '.5' after the number is ignored in 'sz=9.75.5'\n"},
        {"sz=x7", 0, 0, 0.0, "vexkit_parse_coding: sz 'x7' is neither a mode nor a number in 'sz=x7'\n"},
        {"sz=3,szg=1e400", VEX_CODING_CONSTANT, 3, 0.0,
         "vexkit_parse_coding: szg '1e400' is not a number in 'sz=3,szg=1e400'\n"},
        {"sz=age:x:25", VEX_CODING_AGE, 0, 0.0,
         "vexkit_parse_coding: field 2 'x' is not a number in 'age:x:25'\n"},
        {"sy=circle,sz=age:0:25:1800:12:12:25,szg=2,lw=0", VEX_CODING_AGE, 0, 2.0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Made anew for the case, so complaints of an earlier text cannot be counted here.
        ErrorCapture errors;
        VexpolypointCoding coding;
        std::memset(static_cast<void*>(&coding), 0, sizeof coding);
        EXPECT_EQ(vexkit_parse_coding(c.text, &coding), 0);
        EXPECT_EQ(coding.size, c.size_mode);
        EXPECT_EQ(coding.size_constant, c.size_constant);
        EXPECT_EQ(coding.size_gain, c.size_gain);
        const std::vector<std::string> complaints = errors.complaints();
        if (*c.complaint) {
            // Stops the test on a wrong count, since complaints[0] must exist for the next line.
            ASSERT_EQ(complaints.size(), 1u);
            EXPECT_EQ(complaints[0], c.complaint);
        } else {
            EXPECT_TRUE(complaints.empty());
        }
        EXPECT_EQ(errors.text(), "");
        vexkit_clear_coding(&coding);
    }
}

TEST(CodingBounds, OpacityConstantsReadTheirLeadingNumber)
{
    const struct {
        const char* text;
        int fader;
        // The value as parsed, before the gain: "0.3x" with fdg=2 stays 0.3. A percent sign is
        // ignored like other trailing text, so ".5%" means 0.5.
        double constant;
        const char* complaint;
    } cases[] = {
        {"fd=0.3", VEX_CODING_CONSTANT, 0.3, ""},
        {"fd=0.3x,fdg=2", VEX_CODING_CONSTANT, 0.3,
         "vexkit_parse_coding: fd '0.3x': 'x' after the number is ignored in 'fd=0.3x,fdg=2'\n"},
        {"fd=.5%", VEX_CODING_CONSTANT, 0.5,
         "vexkit_parse_coding: fd '.5%': '%' after the number is ignored in 'fd=.5%'\n"},
        {"fd=none", 0, 0.0, "vexkit_parse_coding: fd 'none' is neither a mode nor a number in 'fd=none'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ErrorCapture errors;
        VexpolypointCoding coding;
        std::memset(static_cast<void*>(&coding), 0, sizeof coding);
        EXPECT_EQ(vexkit_parse_coding(c.text, &coding), 0);
        EXPECT_EQ(coding.fader, c.fader);
        // Exact equality holds because the parsed text must give the same double as the literal.
        EXPECT_EQ(coding.fader_constant, c.constant);
        const std::vector<std::string> complaints = errors.complaints();
        if (*c.complaint) {
            ASSERT_EQ(complaints.size(), 1u);
            EXPECT_EQ(complaints[0], c.complaint);
        } else {
            EXPECT_TRUE(complaints.empty());
        }
        vexkit_clear_coding(&coding);
    }
}

TEST(CodingBounds, CodedSizesStayBoundedWhateverTheGain)
{
    ErrorCapture errors;
    VexpolypointCoding coding;
    std::memset(static_cast<void*>(&coding), 0, sizeof coding);
    // The constant is right at the limit, so only the gain exceeds it. The product, 1e303, does
    // not fit an int, and such a conversion is undefined, so the bound has to be applied while the
    // size is still a double.
    vexkit_parse_coding("sz=1000,szg=1e300", &coding);
    VexpolypointPoint point;
    std::memset(static_cast<void*>(&point), 0, sizeof point);
    VexPolypoint::makeSymbol(&coding, &point);
    EXPECT_EQ(point.size, 1000);
    // Parsed into the same record, so the gain of 1e300 still applies. The 2e30 marks switch off
    // the coding's own clamps, leaving only the general limit.
    vexkit_parse_coding("sz=age:0:0:1:2147483647:2e30:2e30", &coding);
    coding.size = VEX_CODING_VALUE;
    // Times the slope of 2147483647 this exceeds the largest double and becomes infinity, which
    // must still end as 1000.
    point.size_value = 1e300;
    VexPolypoint::makeSymbol(&coding, &point);
    EXPECT_EQ(point.size, 1000);
    // These records have no wrapper, so the test releases the point and the coding itself.
    VexPolypoint::freePoint(&point);
    vexkit_clear_coding(&coding);
}
