// Hit tests on the symbols a point item drew at its last paint: the nearest
// symbol centre to a pixel, and every symbol outline holding a pixel.
#pragma once

#include <QList>

class QPainterPath;

// One drawn symbol copy of the last paint: its point, pixel position and
// outline in widget pixels (owned by the list).
struct VexpolypointPointPath {
    int ipt;
    int xpixel, ypixel;
    QPainterPath* path;
};

// Squared pixel distances from a query pixel to the drawn symbols' centres.
struct VexkitPolypointDistance {
    QList<VexpolypointPointPath>* paths;
    double xc, yc;  // the query pixel
    int x, y;       // not read

    double distance(int i) const;
};

// Orders entry indices farther first.
struct VexkitPolypointDistanceCompare {
    const VexkitPolypointDistance* ppdist;

    bool operator()(int a, int b) const { return ppdist->distance(a) > ppdist->distance(b); }
};

// Index of the entry nearest to widget pixel (x, y) in *imin (-1 when the
// list is empty; *dmin is then left alone), its distance in pixels in *dmin,
// and in *inside (may be null) 1 when its outline holds the pixel. Returns 0.
int vexkit_findclosest_polypoint(QList<VexpolypointPointPath>* paths, int x, int y, int* imin,
                                 double* dmin, int* inside);

// New list (the caller's) of the indices of all entries whose outline holds
// the pixel, the entry with the farthest centre first and the nearest last.
QList<int>* vexkit_findinside_polypoint(QList<VexpolypointPointPath>* paths, int x, int y);
