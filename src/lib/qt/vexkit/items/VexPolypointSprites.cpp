// The point item's symbol images: the cache, its rendering (on the worker
// pool when many are new), its eviction, and the queue of placed symbols
// blended into the painter's image in bands of rows.
#include "VexPolypointSprites_p.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <cstring>

#include "GxWorkerPool.h"
#include "VexPolypoint_p.h"

using vexkit_polypoint::append_symbol;
using vexkit_polypoint::for_chunks;
using vexkit_polypoint::symbol_pen;

// One cache for the whole process, built at the first call. Its methods take no lock, so calls
// that change it must not overlap with others.
SymbolSprites& SymbolSprites::instance()
{
    static SymbolSprites sprites;
    return sprites;
}

int SymbolSprites::scale_of(const QPainter& painter)
{
    if (!painter.device())
        return 0;
    const qreal ratio = painter.device()->devicePixelRatioF();
    const long scale = std::lround(ratio);
    // 0 means no symbol images on this device. A ratio of 1.5 rounds to 2, differs from it and
    // gives 0; 2.0 gives 2.
    return scale >= 1 && scale <= kMaxScale && ratio == scale ? static_cast<int>(scale) : 0;
}

bool SymbolSprites::usable(const QPainter& painter)
{
    const QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster)
        return false;
    if (!scale_of(painter))
        return false;
    if (painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QTransform& t = painter.worldTransform();
    // place() works out the half-pixel phase without the painter's translation, so a fractional
    // one would put the image off its centre. The test is in logical pixels: a shift of 0.5 is
    // refused even at ratio 2, where it is a whole device pixel.
    return t.type() <= QTransform::TxTranslate && t.dx() == std::floor(t.dx()) &&
           t.dy() == std::floor(t.dy());
}

void SymbolSprites::draw(QPainter& painter, int symbol, int size, int linewidth, const QColor* fill,
                         QRgb fillRgb, const QColor* outline, QRgb outlineRgb, double x, double y,
                         double opacity)
{
    const Placed placed = place(symbol, size, linewidth, fill, fillRgb, outline, outlineRgb, x, y,
                                opacity, scale_of(painter));
    if (target_.bits) {
        queue(placed, fill, outline);
        return;
    }
    // The sprite is reached by index after take() returns, since adding or evicting sprites moves
    // them in memory.
    const int index = take(placed, fill, outline, false);
    drawSprite(painter, placed, sprites_[static_cast<size_t>(index)]);
}

// placed.alpha plays no part here: the painter applies its own opacity. It counts for queued
// symbols.
void SymbolSprites::drawSprite(QPainter& painter, const Placed& placed, const Sprite& sprite)
{
    const int scale = placed.key.scale;
    if (scale == 1) {
        painter.drawImage(QPoint(placed.x + sprite.left, placed.y + sprite.top), sprite.image);
        return;
    }
    // The image holds device pixels: its corner lands on one.
    painter.drawImage(QPointF(double(placed.x + sprite.left) / scale,
                              double(placed.y + sprite.top) / scale),
                      sprite.image);
}

void SymbolSprites::queue(const Placed& placed, const QColor* fill, const QColor* outline)
{
    const int index = take(placed, fill, outline, true);
    // place() left the painter's translation out, and the blend writes to raw image pixels, so it
    // is added here.
    queue_.push_back(Queued{index, placed.x + target_.dx, placed.y + target_.dy, placed.alpha});
}

void SymbolSprites::begin(QPainter& painter, const QRect& clip)
{
    // Whatever waits for the previous target is blended first. It also clears target_, so each
    // early return below leaves drawing to QPainter.
    end();
    if (!usable(painter) || !clip.isValid())
        return;
    const QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return;
    auto* image = static_cast<QImage*>(device);
    const int scale = scale_of(painter);
    if ((image->format() != QImage::Format_ARGB32_Premultiplied &&
         image->format() != QImage::Format_RGB32) ||
        image->devicePixelRatioF() != scale)
        return;
    if (painter.renderHints() & QPainter::SmoothPixmapTransform)
        return;
    // Logical pixels scaled by the device's ratio, then moved by whole
    // device pixels.
    const QTransform t = painter.deviceTransform();
    // deviceTransform() includes the device's pixel ratio, so at ratio 2 an unscaled painter shows
    // 2 here. The limit on the translation keeps the integer sums with pixel positions far from
    // overflow.
    if (t.type() > QTransform::TxScale || t.m11() != scale || t.m22() != scale ||
        t.dx() != std::floor(t.dx()) || t.dy() != std::floor(t.dy()) || std::fabs(t.dx()) > 1e6 ||
        std::fabs(t.dy()) > 1e6)
        return;
    const int dx = static_cast<int>(t.dx()), dy = static_cast<int>(t.dy());
    const QRect device_clip(clip.x() * scale, clip.y() * scale, clip.width() * scale,
                            clip.height() * scale);
    // Cutting to the image's rectangle bounds the rows and columns the blend is given, even where
    // the clip hangs over the edge.
    QRect pixels = device_clip.translated(dx, dy) & image->rect();
    const QRegion system = engine->systemClip();
    if (!system.isEmpty()) {
        // The blend takes one rectangle. The bounding box of several would also cover pixels
        // outside the region being repainted.
        if (system.rectCount() != 1)
            return;
        pixels &= system.boundingRect();
    }
    // The painter writes into the image's current buffer; so do we.
    target_.bits = const_cast<uchar*>(image->constBits());
    target_.bpl = image->bytesPerLine();
    target_.clip = pixels;
    target_.dx = dx;
    target_.dy = dy;
}

void SymbolSprites::flush()
{
    // This comes before the stamps are made, as they hold raw pointers into the sprite images, and
    // before the empty test, as reserved images can be pending with nothing queued.
    renderPending();
    if (queue_.empty())
        return;
    const size_t n = queue_.size();
    stamps_.resize(n);
    // Bands of rows of the clip, each blending the stamps that reach
    // it in order, so the result does not depend on the threads. A
    // band holds a few of a core's cache of image rows. Each chunk of
    // stamps notes which reach each band.
    const QRect& clip = target_.clip;
    // With a clip 1000 rows high and a pool of 8, 1000 / 16 = 62 is cut to 16 bands of 63 rows,
    // the last one taking the 55 left. An empty clip gives one band, so the division by rows below
    // is not reached with 0.
    const int bands = n < kParallelStamps ? 1
                                          : std::clamp(clip.height() / kMinBandRows, 1,
                                                       2 * GxWorkerPool::shared().size());
    const int rows = (clip.height() + bands - 1) / bands;
    const size_t chunks = (n + kStampChunk - 1) / kStampChunk;
    const size_t bins = bands > 1 ? chunks * static_cast<size_t>(bands) : 0;
    // The bins grow but do not shrink, and clear() keeps their capacity, so later paints reuse the
    // memory.
    if (bins_.size() < bins)
        bins_.resize(bins);
    for (size_t b = 0; b < bins; ++b)
        bins_[b].clear();
    for_chunks(n, kStampChunk, kParallelStamps, [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            const Queued& q = queue_[i];
            const Sprite& sprite = sprites_[static_cast<size_t>(q.sprite)];
            const QImage& image = sprite.image;
            const int top = q.y + sprite.top;
            stamps_[i] = VexSpriteStamp{image.constBits(), static_cast<int>(image.bytesPerLine()),
                                        image.width(), image.height(), q.x + sprite.left,
                                        top, q.alpha};
            if (bands == 1)
                continue;
            // With bands of 63 rows and the clip at 0, a sprite 11 rows high at row 60 covers rows
            // 60 to 70 and goes into bands 0 and 1.
            const int first = std::max(top - clip.top(), 0) / rows;
            const int last = std::min((top + image.height() - 1 - clip.top()) / rows, bands - 1);
            // Each chunk has its own row of bins, so threads on different chunks do not push into
            // the same vector. With 16 bands, stamp 5000 is in chunk 1 and uses bins 16 to 31.
            std::vector<unsigned>* bin = &bins_[i / kStampChunk * static_cast<size_t>(bands)];
            // The second test drops sprites wholly above the clip: rows -20 to -10 give -10 / 63,
            // which truncates to band 0. Those below the clip have first past last and enter no
            // band.
            for (int b = first; b <= last && top + image.height() > clip.top(); ++b)
                bin[b].push_back(static_cast<unsigned>(i));
        }
    });
    queue_.clear();
    if (bands == 1) {
        vexkit_blend_sprites(target_.bits, target_.bpl, clip, stamps_.data(), stamps_.size());
        return;
    }
    // Resized before the threads start, since each then holds a reference to its own element.
    if (bandStamps_.size() < static_cast<size_t>(bands))
        bandStamps_.resize(static_cast<size_t>(bands));
    for_chunks(static_cast<size_t>(bands), 1, 0, [&](size_t begin, size_t end) {
        for (size_t b = begin; b < end; ++b) {
            std::vector<VexSpriteStamp>& mine = bandStamps_[b];
            mine.clear();
            // Chunks are read in order and each bin holds rising indices, so overlapping symbols
            // blend in the order they were queued.
            for (size_t c = 0; c < chunks; ++c)
                for (unsigned k : bins_[c * static_cast<size_t>(bands) + b])
                    mine.push_back(stamps_[k]);
            const int top = clip.top() + static_cast<int>(b) * rows;
            const QRect band(clip.left(), top, clip.width(),
                             std::min(rows, clip.bottom() + 1 - top));
            vexkit_blend_sprites(target_.bits, target_.bpl, band, mine.data(), mine.size());
        }
    });
}

// The caller must fill all the entries through queueAt() before the next flush, and nothing may
// evict sprites in between. An entry left unfilled would stand for sprite 0. The clock ticks once
// here because queueAt() runs on many threads and only reads it.
size_t SymbolSprites::queueRoom(size_t count)
{
    ++clock_;
    const size_t first = queue_.size();
    queue_.resize(first + count);
    return first;
}

void SymbolSprites::end()
{
    // The flush needs target_, so it comes before the target is cleared.
    flush();
    target_ = Target{};
}

void SymbolSprites::reset()
{
    // Queued symbols name sprites by index, so they are blended before the sprites go. The new
    // generation makes ready() refuse symbols placed earlier.
    end();
    pending_.clear();
    sprites_.clear();
    slots_.clear();
    bytes_ = 0;
    ++generation_;
}

int SymbolSprites::take(const Placed& placed, const QColor* fill, const QColor* outline, bool defer)
{
    // A ready symbol skips the second lookup. One placed before an eviction carries an old
    // generation, so its index may now name another sprite and find() looks its key up again.
    if (ready(placed)) {
        sprites_[static_cast<size_t>(placed.sprite)].used.set(++clock_);
        return placed.sprite;
    }
    return find(placed.key, placed.hash, fill, outline, defer);
}

int SymbolSprites::find(const Key& key, size_t hash, const QColor* fill, const QColor* outline,
                        bool defer)
{
    ++clock_;
    // The key may have been added since place() ran, as when several new symbols alike are placed
    // together: the first adds the sprite and the rest find it here.
    const int found = lookup(key, hash);
    if (found >= 0) {
        sprites_[static_cast<size_t>(found)].used.set(clock_);
        return found;
    }
    if (bytes_ > VexPolypoint::symbol_image_budget) {
        // Queued symbols refer to sprites by index; rendering the
        // pending ones also replaces their estimated sizes.
        flush();
    }
    if (bytes_ > VexPolypoint::symbol_image_budget) {
        // The flush above has emptied the queue and the pending list, both of which hold indices
        // that this reorders. The budget is tested before adding, so the cache can pass it by the
        // sprite added next.
        evictLeastRecentlyUsed();
        ++generation_;
    }
    if (!defer) {
        ++rendered_;
        Sprite made = render(key, fill, outline);
        const size_t bytes = static_cast<size_t>(made.image.sizeInBytes());
        return add(std::move(made), hash, bytes);
    }
    const size_t bytes = estimated_bytes(key);
    // The entry has no image yet but can be looked up, so further symbols with this key share one
    // rendering.
    const int index = add(Sprite{key, QImage(), 0, 0, 0}, hash, bytes);
    // The colours are copied because the rendering happens after this call, when the caller's
    // pointers may no longer hold.
    pending_.push_back(Pending{index, fill ? *fill : QColor(), outline ? *outline : QColor(), bytes});
    return index;
}

// Unlike find(), this refuses instead of evicting, so indices and generation stay valid for
// symbols already placed. A placed symbol still holds -1 afterwards and needs refind().
bool SymbolSprites::reserve(const Placed& placed, const QColor* fill, const QColor* outline)
{
    if (lookup(placed.key, placed.hash) >= 0)
        return true;
    const size_t bytes = estimated_bytes(placed.key);
    // Rendering replaces the estimates of what is reserved by the sizes
    // of the trimmed images, which are smaller.
    if (bytes_ + bytes > VexPolypoint::symbol_image_budget)
        renderPending();
    if (bytes_ + bytes > VexPolypoint::symbol_image_budget)
        return false;
    ++clock_;
    const int index = add(Sprite{placed.key, QImage(), 0, 0, 0}, placed.hash, bytes);
    pending_.push_back(Pending{index, fill ? *fill : QColor(), outline ? *outline : QColor(), bytes});
    return true;
}

int SymbolSprites::add(Sprite sprite, size_t hash, size_t bytes)
{
    sprites_.push_back(std::move(sprite));
    bytes_ += bytes;
    sprites_.back().used.set(clock_);
    const int index = static_cast<int>(sprites_.size()) - 1;
    // At least half the slots stay free, so a probe in lookup() ends at a free one. Sprite 513
    // makes 1026 > 1024 and doubles the table to 2048; rehash() also places the new sprite. Sizes
    // stay powers of two, as the masks need.
    if (sprites_.size() * 2 > slots_.size())
        rehash(std::max<size_t>(1024, slots_.size() * 2));
    else
        place(hash, index);
    return index;
}

// Renders many sprites on one thread through one painter: a painter
// made per sprite costs more than the sprite. Each is painted at the
// scratch image's corner, where a sprite's own image would have it.
class SymbolSprites::Renderer {
public:
    Renderer() : scratch_(kScratch, kScratch, QImage::Format_ARGB32_Premultiplied) {}

    Sprite render(const Key& key, const QColor* fill, const QColor* outline)
    {
        const int origin = origin_of(key);
        const int side = 2 * origin + 1;
        // The scratch is 193 pixels wide. Size 40 with a one-pixel pen needs 165 at scale 2 and
        // fits, but more than 320 at scale 4 and gets an image of its own.
        if (side > kScratch)
            return SymbolSprites::render(key, fill, outline);
        if (!painter_.isActive() || scale_ != key.scale) {
            // The scratch takes the ratio of the device the symbol lands on,
            // so its painter draws the outline as that device's would.
            if (painter_.isActive())
                painter_.end();
            scale_ = key.scale;
            scratch_.setDevicePixelRatio(scale_);
            painter_.begin(&scratch_);
            painter_.setRenderHint(QPainter::Antialiasing, true);
        }
        // Only the square in use is cleared. Pixels of earlier symbols may remain outside it, and
        // trimmed() does not read there.
        for (int y = 0; y < side; ++y)
            std::memset(scratch_.scanLine(y), 0, static_cast<size_t>(side) * 4u);
        // paint_symbol() translates on top of the current transform, so the previous symbol's
        // shift must go first.
        painter_.resetTransform();
        paint_symbol(painter_, key, fill, outline, origin);
        return trimmed(key, scratch_, origin);
    }

private:
    static constexpr int kScratch = 2 * (2 * kMaxSize + 16) + 1;
    QImage scratch_;
    // Declared after scratch_, so it is destroyed first: a painter must end before the image it
    // paints on.
    QPainter painter_;
    int scale_ = 0;
};

void SymbolSprites::renderPending()
{
    if (pending_.empty())
        return;
    // Each pending entry names a different sprite and sprites_ is not resized meanwhile, so the
    // threads write to separate elements. A colour the key lacks is passed as null, not as the
    // invalid QColor stored for it.
    auto render_one = [this](Renderer& renderer, const Pending& p) {
        Sprite& sprite = sprites_[static_cast<size_t>(p.sprite)];
        Sprite made = renderer.render(sprite.key, sprite.key.hasFill ? &p.fill : nullptr,
                                      sprite.key.hasOutline ? &p.outline : nullptr);
        sprite.image = std::move(made.image);
        sprite.left = made.left;
        sprite.top = made.top;
    };
    GxWorkerPool& pool = GxWorkerPool::shared();
    if (pending_.size() < kParallelSprites || pool.size() < 2) {
        Renderer renderer;
        for (const Pending& p : pending_)
            render_one(renderer, p);
    } else {
        std::atomic<size_t> next{0};
        pool.run([&](int, int) {
            // The first index is claimed before the renderer is made, so a worker that finds
            // nothing left does not pay for a scratch image.
            size_t i = next++;
            if (i >= pending_.size())
                return;
            Renderer renderer;
            for (; i < pending_.size(); i = next++)
                render_one(renderer, pending_[i]);
        });
    }
    // Swaps the estimate for the real size. An estimate of 900 and an image of 484 wrap the
    // unsigned difference, and adding it wraps back to 416 less.
    for (const Pending& p : pending_)
        bytes_ += static_cast<size_t>(sprites_[static_cast<size_t>(p.sprite)].image.sizeInBytes()) -
                  p.bytes;
    rendered_ += static_cast<long>(pending_.size());
    pending_.clear();
}

// Sorting changes the indices, so the queue and the pending list must be empty and the caller must
// raise the generation.
void SymbolSprites::evictLeastRecentlyUsed()
{
    std::sort(sprites_.begin(), sprites_.end(),
              [](const Sprite& a, const Sprite& b) { return a.used.get() > b.used.get(); });
    size_t kept = 0, bytes = 0;
    // The sprite that reaches half the budget is still kept, so the total may end a little above
    // it.
    while (kept < sprites_.size() && bytes < VexPolypoint::symbol_image_budget / 2)
        bytes += static_cast<size_t>(sprites_[kept++].image.sizeInBytes());
    sprites_.resize(kept);
    bytes_ = bytes;
    rehash(std::max<size_t>(1024, slots_.size()));
}

void SymbolSprites::place(size_t hash, int index)
{
    // Needs a table whose size is a power of two with at least one free slot, or the probe would
    // not end.
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i].index >= 0)
        i = (i + 1) & mask;
    slots_[i] = {hash, index};
}

void SymbolSprites::rehash(size_t size)
{
    slots_.assign(size, Slot{0, -1});
    for (size_t i = 0; i < sprites_.size(); ++i)
        place(KeyHash()(sprites_[i].key), static_cast<int>(i));
}

int SymbolSprites::origin_of(const Key& key)
{
    // Widths of zero and below count as one pixel, since symbol_pen() still draws a line for them.
    // Size 5, width 1 and scale 2 give 10 + 1 + 1 = 12, an image 25 pixels wide.
    const int width = std::max(key.linewidth, 1) * key.scale;
    const int extent = key.symbol >= VEX_SYMBOL_TRIANGLE && key.symbol <= VEX_SYMBOL_DIAMOND
                           ? key.size
                           : 2;
    // Room for half the pen, a pixel of antialiasing and the phase, in
    // device pixels.
    return extent * key.scale + (width + 1) / 2 + 1;
}

void SymbolSprites::paint_symbol(QPainter& p, const Key& key, const QColor* fill,
                                 const QColor* outline, int origin)
{
    // Pen and brush are set even when absent, because Renderer reuses one painter and would
    // otherwise keep the last symbol's.
    p.setPen(outline ? symbol_pen(*outline, key.linewidth) : QPen(Qt::NoPen));
    p.setBrush(fill ? QBrush(*fill, Qt::SolidPattern) : QBrush(Qt::NoBrush));
    const double scale = key.scale;
    // The painter works in logical pixels, hence the division: origin 12, phase 1 and scale 2 give
    // 6.25, which is device pixel 12.5.
    p.translate((origin + double(key.phaseX) / kPhases) / scale,
                (origin + double(key.phaseY) / kPhases) / scale);
    QPainterPath shape;
    append_symbol(&shape, key.symbol, key.size, 0.0, 0.0);
    p.drawPath(shape);
}

SymbolSprites::Sprite SymbolSprites::trimmed(const Key& key, const QImage& image, int origin)
{
    const int side = 2 * origin + 1;
    int x1 = side, x2 = -1, y1 = side, y2 = -1;
    for (int y = 0; y < side; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < side; ++x)
            if (qAlpha(line[x])) {
                x1 = std::min(x1, x);
                x2 = std::max(x2, x);
                y1 = std::min(y1, y);
                y2 = y;
            }
    }
    // A symbol that left no paint keeps one transparent pixel, so it has an image like the others
    // and is not rendered again.
    const QRect used = x2 < 0 ? QRect(0, 0, 1, 1) : QRect(QPoint(x1, y1), QPoint(x2, y2));
    QImage kept = image.copy(used);
    kept.setDevicePixelRatio(key.scale);
    // The offsets lead from the centre to the image's corner: with origin 7 and paint in columns 2
    // to 12, left is -5 and the image is 11 wide. The use time of 0 is replaced in add().
    return Sprite{key, std::move(kept), used.left() - origin, used.top() - origin, 0};
}

SymbolSprites::Sprite SymbolSprites::render(const Key& key, const QColor* fill, const QColor* outline)
{
    const int origin = origin_of(key);
    QImage image(2 * origin + 1, 2 * origin + 1, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(key.scale);
    // A new QImage holds uninitialised pixels, and trimmed() would take any stray alpha for paint.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before trimmed() reads the image.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        paint_symbol(p, key, fill, outline, origin);
    }
    return trimmed(key, image, origin);
}
