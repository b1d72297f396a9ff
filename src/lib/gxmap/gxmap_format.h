// On-disk layout of .gxm map-data files (docs/gxm-format.md), shared by the
// reader and the writer. All fixed-width fields are little-endian except the
// point pairs of data type 4, which are big-endian.
#pragma once

#include <cstdint>
#include <cstring>

namespace gxm {

constexpr char kMagic[8] = {'G', 'X', 'M', 'A', 'P', 'D', 'A', 'T'};
constexpr uint32_t kVersion = 1;

// File header.
constexpr uint32_t kHeaderSize = 64;
constexpr uint32_t kHdrMagic = 0;            // char[8]
constexpr uint32_t kHdrVersion = 8;          // u32
constexpr uint32_t kHdrHeaderSize = 12;      // u32
constexpr uint32_t kHdrFileSize = 16;        // u64
constexpr uint32_t kHdrNResolutions = 24;    // u32
constexpr uint32_t kHdrResRecordSize = 28;   // u32
constexpr uint32_t kHdrResTableOffset = 32;  // u64

// Resolution record.
constexpr uint32_t kResRecordSize = 1024;
constexpr uint32_t kResSourceFname = 0;      // char[512]
constexpr uint32_t kResSourceDataType = 512; // i32
constexpr uint32_t kResSourceMapType = 516;  // i32
constexpr uint32_t kResSourceLonStart = 520; // f64
constexpr uint32_t kResSourceDlon = 528;     // f64
constexpr uint32_t kResSourceLatStart = 536; // f64
constexpr uint32_t kResSourceDlat = 544;     // f64
constexpr uint32_t kResSourceNlon = 552;     // i64
constexpr uint32_t kResSourceNlat = 560;     // i64
constexpr uint32_t kResDataType = 568;       // i32
constexpr uint32_t kResMapType = 572;        // i32
constexpr uint32_t kResName = 576;           // char[128]
constexpr uint32_t kResResolution = 704;     // char[64]
constexpr uint32_t kResDegreesPerPixel = 768;// f64
constexpr uint32_t kResLonStartTiles = 776;  // f64
constexpr uint32_t kResLatStartTiles = 784;  // f64
constexpr uint32_t kResDlonTiles = 792;      // f64
constexpr uint32_t kResDlatTiles = 800;      // f64
constexpr uint32_t kResNlonTiles = 808;      // i64
constexpr uint32_t kResNlatTiles = 816;      // i64
constexpr uint32_t kResNTiles = 824;         // i64
constexpr uint32_t kResDataOffset = 832;     // u64

// Grid block.
constexpr uint32_t kGridHeaderSize = 128;
constexpr uint32_t kGridDecimation = 0;      // i32
constexpr uint32_t kGridCompressed = 4;      // i32
constexpr uint32_t kGridContent = 8;         // i32
constexpr uint32_t kGridZmin = 16;           // i64
constexpr uint32_t kGridZmax = 24;           // i64
constexpr uint32_t kGridLonStart = 32;       // f64
constexpr uint32_t kGridDlon = 40;           // f64
constexpr uint32_t kGridLatStart = 48;       // f64
constexpr uint32_t kGridDlat = 56;           // f64
constexpr uint32_t kGridNlon = 64;           // i64
constexpr uint32_t kGridNlat = 72;           // i64
constexpr uint32_t kGridNlonPerTile = 80;    // i64
constexpr uint32_t kGridNlatPerTile = 88;    // i64
constexpr uint32_t kGridTileTable = 96;      // u64

constexpr uint32_t kGridTileEntrySize = 32;
constexpr uint32_t kGridTileOffset = 0;      // u64
constexpr uint32_t kGridTileNbuf = 8;        // u64
constexpr uint32_t kGridTileZmin = 16;       // i32
constexpr uint32_t kGridTileZmax = 20;       // i32

// Vector block.
constexpr uint32_t kVecHeaderSize = 128;
constexpr uint32_t kVecLonMin = 0;           // f64
constexpr uint32_t kVecLonMax = 8;           // f64
constexpr uint32_t kVecLatMin = 16;          // f64
constexpr uint32_t kVecLatMax = 24;          // f64
constexpr uint32_t kVecTileTable = 32;       // u64
constexpr uint32_t kVecSegmentTable = 40;    // u64
constexpr uint32_t kVecNSegments = 48;       // u64
constexpr uint32_t kVecPoints = 56;          // u64
constexpr uint32_t kVecNPoints = 64;         // u64

constexpr uint32_t kVecTileEntrySize = 64;
constexpr uint32_t kVecTileLonMin = 0;       // f64
constexpr uint32_t kVecTileLonMax = 8;       // f64
constexpr uint32_t kVecTileLatMin = 16;      // f64
constexpr uint32_t kVecTileLatMax = 24;      // f64
constexpr uint32_t kVecTileFill = 32;        // i32
constexpr uint32_t kVecTileFirstSegment = 40;// u64
constexpr uint32_t kVecTileNSegments = 48;   // u64

constexpr uint32_t kSegmentEntrySize = 40;
// Levels a segment may carry: GSHHG uses 1 to 6; level 0 is kept for files
// that have it and is never drawn.
constexpr int32_t kMaxSegmentLevel = 1000;
constexpr uint32_t kSegLevel = 0;            // i32, 0..kMaxSegmentLevel
constexpr uint32_t kSegFill = 4;             // i32
constexpr uint32_t kSegLonMin = 8;           // i32
constexpr uint32_t kSegLonMax = 12;          // i32
constexpr uint32_t kSegLatMin = 16;          // i32
constexpr uint32_t kSegLatMax = 20;          // i32
constexpr uint32_t kSegFirstPoint = 24;      // u64
constexpr uint32_t kSegNPoints = 32;         // u64

constexpr uint32_t kPointSize = 8;

// Limits that keep a damaged file from asking for absurd amounts of memory.
constexpr uint64_t kMaxTileBytes = 64ull << 20;
// zlib cannot expand data by more than about 1032:1.
constexpr uint64_t kMaxInflateRatio = 1032;

// Little-endian field access.
inline uint32_t get_u32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t get_u64(const unsigned char* p) { return uint64_t(get_u32(p)) | uint64_t(get_u32(p + 4)) << 32; }
inline int32_t get_i32(const unsigned char* p) { return int32_t(get_u32(p)); }
inline int64_t get_i64(const unsigned char* p) { return int64_t(get_u64(p)); }
inline double get_f64(const unsigned char* p) {
    const uint64_t bits = get_u64(p);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

inline void put_u32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void put_u64(unsigned char* p, uint64_t v) {
    put_u32(p, static_cast<uint32_t>(v));
    put_u32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline void put_i32(unsigned char* p, int32_t v) { put_u32(p, static_cast<uint32_t>(v)); }
inline void put_i64(unsigned char* p, int64_t v) { put_u64(p, static_cast<uint64_t>(v)); }
inline void put_f64(unsigned char* p, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    put_u64(p, bits);
}

constexpr bool kHostLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

}  // namespace gxm
