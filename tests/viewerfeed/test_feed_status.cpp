// The viewer's reading of the follower's status lines.
#include <gtest/gtest.h>

#include "FeedFollower.h"

// One status is carried through all the lines, so their order matters. New events add up (2, then
// 5, giving 7) and errors are counted, while the last-hour figure is replaced by each poll. A
// successful poll clears the last error but keeps the error count.
TEST(FeedStatus, FollowerLinesFillTheStatus)
{
    FeedStatus s;
    // The numbers are the running state after the line, so a line that is not taken repeats the
    // values before it.
    struct Case {
        const char* line;
        bool taken;
        long lastHour, newEvents, errors;
        const char* lastError;
    };
    const Case cases[] = {
        {"gxevfeed: 2026-12-18 19:40:00 following http://h/f into db (3 events known)", false, 0,
         0, 0, ""},
        {"gxevfeed: 2026-12-18 19:40:01 poll: 2 new, 1 revised, 0 deleted, 98 unchanged; 3 in "
         "the last hour",
         true, 3, 2, 0, ""},
        {"gxevfeed: 2026-12-18 19:40:03 error: http://h/f: HTTP status 500; retry 1 of 3 in 1 s",
         true, 3, 2, 1, "http://h/f: HTTP status 500; retry 1 of 3 in 1 s"},
        {"gxevfeed: 2026-12-18 19:41:01 poll: not modified; 4 in the last hour", true, 4, 2, 1,
         ""},
        {"gxevfeed: 2026-12-18 19:42:01 poll: 5 new, 0 revised, 0 deleted, 0 unchanged; 9 in "
         "the last hour",
         true, 9, 7, 1, ""},
        {"poll: 5 new", false, 9, 7, 1, ""},
        {"gxevfeed: garbage poll: 1 new", false, 9, 7, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(FeedFollower::parseLine(QString::fromUtf8(c.line), &s), c.taken);
        EXPECT_EQ(s.lastHour, c.lastHour);
        EXPECT_EQ(s.newEvents, c.newEvents);
        EXPECT_EQ(s.errors, c.errors);
        EXPECT_EQ(s.lastError.toStdString(), c.lastError);
    }
    // The rejected lines after the final poll leave its time in place, read as UTC.
    EXPECT_EQ(s.lastPoll.toString(Qt::ISODate).toStdString(), "2026-12-18T19:42:01Z");
}
