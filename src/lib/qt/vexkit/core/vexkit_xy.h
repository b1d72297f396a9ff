// A point of two doubles: the element of the point lists that polylines and
// path symbols take.
#pragma once

struct Vex_XY {
    double x;
    double y;
};
