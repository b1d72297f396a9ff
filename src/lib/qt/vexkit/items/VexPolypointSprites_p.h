// The point item's symbol images: rendered once, reused across paints and
// items, drawn through QPainter or queued and blended straight into the
// painter's image in bands of rows. Internal.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <atomic>
#include <cmath>
#include <cstddef>
#include <vector>

#include "vexkit_sprite_blend.h"

// Rendered symbols, reused across paints and items. Painting many small
// antialiased shapes through QPainter costs a few microseconds each; a
// cached image of the same shape costs a fraction of one. Centres are
// placed to a half device pixel. Only raster painting without scaling other
// than a whole device pixel ratio uses them; other devices get the outlines
// themselves.
class Q_DECL_HIDDEN SymbolSprites {
public:
    static constexpr int kMaxSize = 40;  // larger symbols are drawn as outlines
    static constexpr int kPhases = 2;    // sub-pixel positions per axis
    static constexpr int kMaxScale = 4;  // device pixels per logical one

    static SymbolSprites& instance();

    // Whether symbol images drawn on `painter` look as its outlines would.
    static bool usable(const QPainter& painter);

    // Device pixels per logical pixel of `painter`'s device: the size its
    // symbol images are rendered at.
    static int scale_of(const QPainter& painter);

    struct Key {
        int symbol, size, linewidth;
        QRgb fill, outline;
        bool hasFill, hasOutline;
        int phaseX, phaseY;
        int scale;  // device pixels per logical pixel

        bool operator==(const Key& o) const
        {
            return symbol == o.symbol && size == o.size && linewidth == o.linewidth &&
                   scale == o.scale &&
                   fill == o.fill && outline == o.outline && hasFill == o.hasFill &&
                   hasOutline == o.hasOutline && phaseX == o.phaseX && phaseY == o.phaseY;
        }
    };

    // A symbol placed at a pixel, with the sprite it had when placed.
    struct Placed {
        Key key;
        size_t hash;
        int x, y;            // whole part of the centre's device pixel
        int sprite;          // -1: none yet
        unsigned generation; // of the sprite indices the lookup saw
        int alpha;
    };

    // Where the symbol centred at logical pixel (x, y) goes on a device of
    // `scale` device pixels per logical one, and which sprite it takes.
    // Only reads the cache: callable from many threads while nothing
    // changes it.
    Placed place(int symbol, int size, int linewidth, const QColor* fill, QRgb fillRgb,
                 const QColor* outline, QRgb outlineRgb, double x, double y, double opacity,
                 int scale) const
    {
        const long nx = std::lround(std::floor(x * scale * kPhases + 0.5));
        const long ny = std::lround(std::floor(y * scale * kPhases + 0.5));
        const long ix = floor_div(nx), iy = floor_div(ny);
        Placed placed{Key{symbol, size, linewidth, fillRgb, outlineRgb, fill != nullptr,
                          outline != nullptr, static_cast<int>(nx - ix * kPhases),
                          static_cast<int>(ny - iy * kPhases), scale},
                      0,
                      static_cast<int>(ix),
                      static_cast<int>(iy),
                      -1,
                      generation_,
                      vexkit_sprite_alpha(opacity)};
        placed.hash = KeyHash()(placed.key);
        placed.sprite = lookup(placed.key, placed.hash);
        return placed;
    }

    // Draws the symbol centred at pixel (x, y) with the painter's opacity,
    // or, between begin() and end(), queues it with `opacity` for flush().
    void draw(QPainter& painter, int symbol, int size, int linewidth, const QColor* fill,
              QRgb fillRgb, const QColor* outline, QRgb outlineRgb, double x, double y,
              double opacity);

    // The kept plain way of the reference paint (VexPolypointReference.cpp):
    // the symbol's image, rendered now when it has none, through QPainter;
    // a full cache is emptied rather than thinned.
    void drawReference(QPainter& painter, int symbol, int size, int linewidth, const QColor* fill,
                       QRgb fillRgb, const QColor* outline, QRgb outlineRgb, double x, double y,
                       double opacity);

    // Queues a placed symbol for flush(), between begin() and end(), in
    // the order of the calls. Queued symbols may wait for their image:
    // flush() renders them.
    void queue(const Placed& placed, const QColor* fill, const QColor* outline);

    // Symbols drawn from here on are blended straight into the painter's
    // image when it is a plain raster image that QPainter would blend them
    // into the same way: no scaling but the image's whole device pixel
    // ratio, translation by whole device pixels, SourceOver,
    // no smooth transforms, and `clip` (logical pixels) as its clip, which
    // the caller has just set. The image is the one painted on, or the one
    // a widget's paint goes to (its window's backing store), inside the
    // region being repainted. Otherwise they keep going through QPainter.
    void begin(QPainter& painter, const QRect& clip);

    // Blends what is queued, in order. Call before anything else paints.
    void flush();

    // Room for `count` more queued symbols, in order, all drawn at one tick
    // of the clock; filled by queueAt() from any thread. Returns the first.
    size_t queueRoom(size_t count);

    // Fills entry `at` of the room made for a ready placed symbol.
    void queueAt(size_t at, const Placed& placed)
    {
        sprites_[static_cast<size_t>(placed.sprite)].used.set(clock_);
        queue_[at] = Queued{placed.sprite, placed.x + target_.dx, placed.y + target_.dy, placed.alpha};
    }

    // Adds the image of a placed symbol whose lookup found none, to be
    // rendered by renderReserved(), unless the cache has it by now.
    // Returns false, adding nothing, when it would pass the budget even
    // after rendering what is reserved.
    bool reserve(const Placed& placed, const QColor* fill, const QColor* outline);

    // Renders the reserved images, on the worker pool when there are many.
    void renderReserved() { renderPending(); }

    // Looks a placed symbol's image up again. Only reads the cache.
    void refind(Placed& placed) const
    {
        placed.sprite = lookup(placed.key, placed.hash);
        placed.generation = generation_;
    }

    unsigned generation() const { return generation_; }

    // Whether a placed symbol's sprite is still the one its lookup found.
    bool ready(const Placed& placed) const
    {
        return placed.sprite >= 0 && placed.generation == generation_;
    }

    // Whether symbols are queued for blending rather than drawn.
    bool direct() const { return target_.bits != nullptr; }

    // Flushes and goes back to drawing through QPainter.
    void end();

    // Goes back to QPainter, dropping what is queued (memory ran out while
    // blending it).
    void abandon() noexcept
    {
        queue_.clear();
        target_ = Target{};
    }

    long rendered() const { return rendered_; }

    // Forgets every symbol image (benchmarks start from a cold cache).
    void reset();

private:
    struct Target {
        uchar* bits = nullptr;  // null: draw through QPainter
        qsizetype bpl = 0;
        QRect clip;             // device pixels
        int dx = 0, dy = 0;     // the painter's translation, device pixels
    };
    struct Queued {
        int sprite;  // index into sprites_, valid until the next eviction
        int x, y;    // device pixel of the whole part of its centre, translated
        int alpha;
    };
    // A sprite whose image is still to be rendered, with its colours.
    struct Pending {
        int sprite;
        QColor fill, outline;
        size_t bytes;  // counted for it until it is rendered
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            unsigned long long h = (static_cast<unsigned long long>(k.fill) << 32) | k.outline;
            for (int v : {k.symbol, k.size, k.linewidth, int(k.hasFill) * 2 + int(k.hasOutline),
                          k.phaseX * 8 + k.phaseY, k.scale})
                h = mix(h ^ static_cast<unsigned>(v));
            return static_cast<size_t>(mix(h));
        }
        static unsigned long long mix(unsigned long long x)
        {
            x ^= x >> 30;
            x *= 0xbf58476d1ce4e5b9ULL;
            x ^= x >> 27;
            x *= 0x94d049bb133111ebULL;
            return x ^ (x >> 31);
        }
    };
    // When a sprite was last drawn, for eviction; set from many threads
    // at once (to the same value) while queueing runs of symbols.
    struct Clock {
        std::atomic<unsigned long> value{0};
        Clock(unsigned long v = 0) : value(v) {}
        Clock(const Clock& o) : value(o.get()) {}
        Clock& operator=(const Clock& o)
        {
            set(o.get());
            return *this;
        }
        unsigned long get() const { return value.load(std::memory_order_relaxed); }
        void set(unsigned long v) { value.store(v, std::memory_order_relaxed); }
    };
    struct Sprite {
        Key key;
        QImage image;
        int left, top;  // the image's corner from the whole part of the centre (device pixels)
        Clock used;
    };
    // Open addressing over a small array: most of a paint's time is lookups.
    struct Slot {
        size_t hash;
        int index;  // into sprites_, -1 when free
    };
    class Renderer;

    static long floor_div(long n) { return n >= 0 ? n / kPhases : -((-n + kPhases - 1) / kPhases); }

    // The sprite index of `key`, -1 when it has none.
    int lookup(const Key& key, size_t hash) const
    {
        if (slots_.empty())
            return -1;
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask; slots_[i].index >= 0; i = (i + 1) & mask)
            if (slots_[i].hash == hash && sprites_[static_cast<size_t>(slots_[i].index)].key == key)
                return slots_[i].index;
        return -1;
    }

    // The sprite of a placed symbol, its lookup taken when still valid,
    // marked as used now.
    int take(const Placed& placed, const QColor* fill, const QColor* outline, bool defer);
    // The sprite of `key`, rendered now or, when `defer`, by the next
    // renderPending().
    int find(const Key& key, size_t hash, const QColor* fill, const QColor* outline, bool defer);
    // The bytes counted for a sprite of `key` until it is rendered.
    static size_t estimated_bytes(const Key& key)
    {
        const size_t side = static_cast<size_t>(2 * origin_of(key) + 1);
        return side * side * 4u;
    }
    // Adds a sprite of `bytes` and its slot, used now; returns its index.
    int add(Sprite sprite, size_t hash, size_t bytes);
    // Renders the deferred sprites, on the worker pool when there are many,
    // each worker through a renderer of its own.
    void renderPending();
    // Keeps the most recently used sprites filling half the budget.
    void evictLeastRecentlyUsed();
    void place(size_t hash, int index);
    void rehash(size_t size);

    // Distance of the centre from the rendered image's edges.
    static int origin_of(const Key& key);
    // Paints the symbol of `key` with its centre at device pixel (origin,
    // origin) plus its phase; `p` is antialiased and untransformed, on an
    // image of the key's device pixel ratio.
    static void paint_symbol(QPainter& p, const Key& key, const QColor* fill, const QColor* outline,
                             int origin);
    // The painted part of the top-left (2 origin + 1) square of `image`:
    // blending costs per pixel. It keeps the key's device pixel ratio.
    static Sprite trimmed(const Key& key, const QImage& image, int origin);
    static Sprite render(const Key& key, const QColor* fill, const QColor* outline);
    // Draws a placed symbol's sprite through `painter`.
    static void drawSprite(QPainter& painter, const Placed& placed, const Sprite& sprite);

    // Fewer symbols than this are blended on the painting thread alone.
    static constexpr size_t kParallelStamps = 2000;
    static constexpr size_t kParallelSprites = 64;
    static constexpr int kMinBandRows = 16;
    static constexpr size_t kStampChunk = 4096;
    std::vector<Sprite> sprites_;
    std::vector<Slot> slots_;
    size_t bytes_ = 0;
    unsigned long clock_ = 0;
    unsigned generation_ = 0;  // changes whenever sprite indices do
    Target target_;
    std::vector<Queued> queue_;
    std::vector<Pending> pending_;
    long rendered_ = 0;
    std::vector<VexSpriteStamp> stamps_;
    // Per chunk of stamps and band: the stamps that reach the band.
    std::vector<std::vector<unsigned>> bins_;
    std::vector<std::vector<VexSpriteStamp>> bandStamps_;
};
