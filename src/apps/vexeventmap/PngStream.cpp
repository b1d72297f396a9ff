// PngStream: libpng's row writer behind a band interface. libpng reports
// errors by longjmp; every call into it is guarded here and nothing with a
// destructor lives across one.
#include "PngStream.h"

#include <png.h>

#include <csetjmp>
#include <vector>

// Streams an RGB picture through libpng, with this state shared by the calls. open must succeed
// first, then write is called with bands from top to bottom until rows reaches height, and close
// ends the file. An error in a row sets failed, after which write and close refuse. The destructor
// releases whatever is left at any stage.
struct PngStream::State {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    int width = 0, height = 0, rows = 0;
    bool failed = false;
    std::vector<png_byte> row;
};

namespace {

// Runs `step` on `png`; false when libpng gave up during it.
template <class Step>
bool guarded(png_structp png, Step&& step)
{
    // setjmp returns 0 when first called and the step runs; a libpng error jumps back here with a
    // nonzero value. The jump skips destructors, so a step must not create objects that need one.
    if (setjmp(png_jmpbuf(png)))
        return false;
    step();
    return true;
}

}  // namespace

PngStream::PngStream() = default;

PngStream::~PngStream()
{
    if (!state_)
        return;
    // Each handle is tested because open may have stopped halfway, and close leaves file null.
    if (state_->png)
        png_destroy_write_struct(&state_->png, &state_->info);
    if (state_->file)
        fclose(state_->file);
}

bool PngStream::open(const QString& path, int width, int height, QString* error)
{
    state_ = std::make_unique<State>();
    State& s = *state_;
    s.width = width;
    s.height = height;
    s.file = fopen(path.toLocal8Bit().constData(), "wb");
    if (!s.file) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    s.info = s.png ? png_create_info_struct(s.png) : nullptr;
    // A null info covers both failures, since it is only created when png exists.
    if (!s.info) {
        *error = QStringLiteral("out of memory for %1").arg(path);
        return false;
    }
    const bool ok = guarded(s.png, [&] {
        png_init_io(s.png, s.file);
        // zlib's fastest level, as the screen-size export uses.
        png_set_compression_level(s.png, 1);
        png_set_IHDR(s.png, s.info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(s.png, s.info);
    });
    if (!ok) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    // Three bytes per pixel: a width of 4 needs 12. The buffer is allocated once and reused for
    // every row.
    s.row.resize(size_t(width) * 3);
    return true;
}

bool PngStream::write(const QImage& band)
{
    // Checked before any row is written, so a band that does not fit is refused whole: with height
    // 100 and 90 rows done, a band of 20 writes nothing.
    if (!state_ || state_->failed || band.width() != state_->width ||
        state_->rows + band.height() > state_->height)
        return false;
    State& s = *state_;
    for (int y = 0; y < band.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(band.constScanLine(y));
        for (int x = 0; x < s.width; ++x) {
            s.row[size_t(x) * 3] = png_byte(qRed(line[x]));
            s.row[size_t(x) * 3 + 1] = png_byte(qGreen(line[x]));
            s.row[size_t(x) * 3 + 2] = png_byte(qBlue(line[x]));
        }
        // Taken outside the guarded step, which leaves only the libpng call inside it.
        png_bytep data = s.row.data();
        if (!guarded(s.png, [&] { png_write_row(s.png, data); })) {
            s.failed = true;
            return false;
        }
    }
    s.rows += band.height();
    return true;
}

bool PngStream::close()
{
    if (!state_ || state_->failed || state_->rows != state_->height)
        return false;
    State& s = *state_;
    const bool ok = guarded(s.png, [&] { png_write_end(s.png, nullptr); });
    // The file is closed even if ending the PNG failed. The result matters because buffered bytes
    // are written out here, and a full disk may show only now.
    const bool flushed = fclose(s.file) == 0;
    // Keeps the destructor from closing the same file again.
    s.file = nullptr;
    return ok && flushed;
}
