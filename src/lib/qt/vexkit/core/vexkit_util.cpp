/*
 * Looks an option value up as a vector handle, one-dimensional first, and reports the dimension.
 */
#include "vexkit_util.h"

#include "gx_error.h"
#include "gxvector.h"

int vexkit_vector_dimensions(const char* value)
{
    if (gxvector_get_vector(value))
        return 1;
    if (gxvector2_get_vector(value)) {
        gx_clear_register(0);
        return 2;
    }
    // Nothing is cleared here, so any error from the failed lookups remains.
    return 0;
}
