// Data-vector store: named point vectors for the plot items.
//
// A one-dimensional vector is one series of points (x, y, optional label).
// A two-dimensional vector is a list of such series, chosen by index.
// A time history is a series of (time, value) samples.
// Handles are texts of 1 to 31 characters without a colon: in lookups a text
// "handle:N" (N an integer) names the vector "handle". The store is process-wide
// and guarded by one mutex, so calls from several threads are safe.
//
// Failures return -1 (or null) and register a message, except the two
// get_vector lookups, which only answer whether a vector exists.
#pragma once

#define GXVECTOR_HANDLE_SIZE 32

// Creates an empty vector. `name` may be null or empty (a handle such as
// "gxv0001" is made up) or a handle to use. dims is 1 or 2; `reserved` is not
// read. The handle is written into `handle` (32 bytes) when it is not null.
// Returns the vector, or null (error registered) for a bad name, a name in use
// or bad dims.
void* gxvector_create(const char* name, int dims, void* reserved, char* handle);

// Creates an empty time history, as gxvector_create (made-up handles "gxh0001").
void* gxhistory_create(const char* name, char* handle);

// The vector of that handle, or null. The one-dimensional lookup does not
// find two-dimensional vectors and the other way round.
void* gxvector_get_vector(const char* handle);
void* gxvector2_get_vector(const char* handle);

// Appends one point to a one-dimensional vector (index -1), or inserts it
// before point `index`. label may be null. Returns 0, or -1.
int gxvector_append(const char* handle, int index, double x, const double* y, const char* label);

// Replaces the points of a one-dimensional vector. labels may be null.
int gxvector_set_points(const char* handle, int n, const double* x, const double* y,
                        const char* const* labels);

// Adds a series to a two-dimensional vector; returns its index, or -1.
int gxvector2_add_series(const char* handle, int n, const double* x, const double* y,
                         const char* const* labels);
int gxvector2_series_count(const char* handle);  // -1 when no such vector

// Appends a sample to a time history. Returns 0, or -1.
int gxhistory_append(const char* handle, double time, double value);

// Copies the points of a one-dimensional vector into new malloc'ed arrays
// (labels: a new array of malloc'ed texts or null each; pass null to skip
// them). The index is the part after a colon in the option text; a
// one-dimensional vector has only index 0 (a null index means 0). The arrays are
// never null, even for a vector of no points. Returns 0, or -1 with an error
// registered and the outputs untouched.
int gxvector_get_points(const char* handle, int* count, int* index, double** x, double** y,
                        char*** labels);

// Copies series `index` of a two-dimensional vector into the caller's malloc'ed
// arrays, enlarging them with realloc when their sizes (in elements) are too
// small; the sizes are updated. Arrays that are big enough are left in place,
// so with no points null arrays stay null. nx and ny both receive the point
// count. labels as above (new arrays). On failure the caller's arrays stay valid.
int gxvector2_get_points(const char* handle, int index, int* nx, int* ny, double** x, int* xsize,
                         double** y, int* ysize, char*** labels);

// Copies a time history into new malloc'ed arrays (x times, y values), never null.
int gxhistory_get_points(const char* handle, int* count, double** x, double** y);

// Releases a vector or history of any kind. Returns 0, or -1 when unknown
// (a null or empty handle is -1 without a message: nothing to release).
int gxvector_free(const char* handle);
