// The FDSN event text reader (importer and feed follower) on any bytes:
// refused with a message, or read into events within the shared bounds.
#include "fuzz_catalogue_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzz::readCatalogue(data, size, [](const QByteArray& bytes, const std::string& file,
                                              Catalogue* c, std::string* error) {
        return read_fdsn_text(bytes, file, c, error);
    });
}
