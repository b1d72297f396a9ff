// Moment tensors and their focal-mechanism ("beachball") geometry.
//
// A tensor is given by its six independent components in the order
// (Mxx, Myy, Mzz, Mxy, Mxz, Myz) with x east, y north and z down. The
// beachball is the lower hemisphere in the equal-area projection: a ray of
// azimuth a (clockwise from north) and take-off angle i (from straight down)
// lies at radius sqrt(2)*sin(i/2) <= 1, at x = r*sin(a) (east), y = r*cos(a)
// (north). A ray leaves with compression (first motion outwards) where
// n.M.n > 0 for its unit direction n.
//
// Moment objects are process-wide, named by handles of at most 31
// characters, and guarded by one mutex. Failures return -1 (or null) and
// register a message.
#pragma once

#define GXMOMENT_HANDLE_SIZE 32

// Creates a moment object. `name` may be null or empty (a handle such as
// "gxm0001" is made up) or a handle to use; the handle is written into
// `handle` (32 bytes) when it is not null. Null for a bad or used name or a
// component that is not a finite number.
void* gxmoment_create(const char* name, char* handle, double mxx, double myy, double mzz,
                      double mxy, double mxz, double myz);

// The moment object of that handle, or null.
void* gxmoment_get(const char* handle);

// Computes the beachball of the tensor `handle` as two-dimensional data
// vectors (gxvector.h) in unit-disk coordinates and writes their handles into
// the six buffers (32 bytes each, or null to skip that output); a buffer
// that gets no vector is set to the empty text.
//   outline1, outline2: the nodal curves (n.M.n = 0) of the two antipodal
//     sheets of the nodal cone, one series per piece inside the disk;
//   fill1, fill2: the closed outlines of the compression areas; painted
//     together with the even-odd rule they cover exactly the disk points
//     whose ray has n.M.n > 0 (all of the disk for an explosion, nothing for
//     an implosion). Each has one series;
//   dc1, dc2: the two nodal planes of the best double couple (from the
//     largest and smallest eigenvalues), one series each; not made for a
//     tensor without deviatoric part.
// Every vertex lies in the closed unit disk. Returns 0, or -1 for an
// unknown handle or a zero tensor.
int gxmoment_compute_bb(const char* handle, char* outline1, char* outline2, char* fill1,
                        char* fill2, char* dc1, char* dc2);

// The double-couple tensor of a fault of strike, dip and rake in degrees
// (Aki and Richards' convention) and scalar moment m0, as (Mrr, Mtt, Mpp,
// Mrt, Mrp, Mtp) with r up, t south, p east (Aki and Richards, box 4.4).
void double_couple(double strike, double dip, double rake, double m0, double m[6]);

// Releases a moment object (null is ignored).
void gxmoment_free_gxmoment(void* moment);
