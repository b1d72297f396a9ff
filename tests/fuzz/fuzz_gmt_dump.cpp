// The coastline-dump parser of gxmconvert (GMT's text dump of GSHHG), then
// what gxmconvert does with the pieces: joined into rings or lines, written
// as a vector .gxm and read back. Byte 0 chooses shorelines (polygons) or
// lines and the join tolerance.
#include "GxMapData.h"
#include "GxMapDataWriter.h"
#include "GxMapSegments.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    fuzz::quiet();
    std::vector<GxMapSegmentInput> pieces;
    if (gxmap_parse_gmt_dump(fuzz::text(data + 1, size - 1), &pieces) != 0) {
        fuzz::check(!gx_error_text().empty());
        fuzz::quiet();
        return 0;
    }
    GxMapJoinStats stats;
    GxMapVectorInput in;
    in.segments = gxmap_join_pieces(pieces, data[0] % 2 == 0, (data[0] >> 1) * 1000, &stats);
    for (const GxMapSegmentInput& s : in.segments)
        fuzz::check(s.level >= 1 && s.level <= 1000);
    GxMapDataWriter writer;
    if (writer.addVector(in) == 0) {
        const std::string path = fuzz::scratch(".gxm");
        if (writer.write(path.c_str()) == 0) {
            GxMapData reader;
            fuzz::check(reader.setInput(path.c_str(), 0) == 0);
        }
    }
    fuzz::quiet();
    return 0;
}
