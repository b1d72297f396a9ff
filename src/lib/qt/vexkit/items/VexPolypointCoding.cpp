// Symbol coding: texts that turn data values (age, depth, residual, moment
// tensor) into a point's symbol, size, colour and opacity.
#include "VexPolypoint.h"

#include <QColor>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "VexColorShare_p.h"
#include "VexPolypoint_p.h"
#include "gx_error.h"
#include "gx_reference_p.h"
#include "gx_text.h"
#include "vexkit_palette.h"

namespace {

constexpr double kNoClamp = 2e30;
// Coded sizes are kept in this range (pixels): a symbol's drawing grows with
// its area, and no map needs one larger than this.
constexpr double kMaxCodedSize = 1000.0;
// Depth in km at which the hue ramp reaches red.
constexpr double kDepthRange = 650.0;

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t begin = 0;
    for (;;) {
        const size_t end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos)
            return parts;
        begin = end + 1;
    }
}

std::string trimmed(const std::string& s)
{
    const char* blanks = " \t\r\n";
    const size_t begin = s.find_first_not_of(blanks);
    if (begin == std::string::npos)
        return "";
    return s.substr(begin, s.find_last_not_of(blanks) + 1 - begin);
}

// Values that cannot be what their word names are refused with a message;
// the rest of the text still applies.
void refuse(const char* text, const std::string& what)
{
    gx_complain(0, "vexkit_parse_coding: %s in '%s'\n", what.c_str(), text);
}

// A whole finite number, nothing after it.
bool whole_number(const std::string& s, double* value)
{
    const char* begin = s.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    if (end == begin || *end != '\0' || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

// Names of the size and opacity modes; any other first field is a constant.
const struct {
    const char* name;
    int mode;
} kValueModes[] = {
    {"default", VEX_CODING_DEFAULT},   {"age", VEX_CODING_AGE},
    {"agerel", VEX_CODING_AGEREL},     {"ageresid", VEX_CODING_AGERESID},
    {"mag", VEX_CODING_MAG},
};

int age_mode(const std::string& name)
{
    for (const auto& entry : kValueModes)
        if (name == entry.name)
            return entry.mode;
    return VEX_CODING_CONSTANT;
}

double polypoint_coding_scale(double value, const VexpolypointCodingScaling* scaling)
{
    double r = (value - scaling->value1) * scaling->scale + scaling->coding1;
    if (scaling->coding_min != kNoClamp && r < scaling->coding_min)
        r = scaling->coding_min;
    if (scaling->coding_max != kNoClamp && r > scaling->coding_max)
        r = scaling->coding_max;
    return r;
}

// The value a mode scales: a missing magnitude (NaN) scales like the lowest
// value the coding can show; other modes take the value as it is.
double scaled_value(int mode, double value, const VexpolypointCodingScaling* scaling)
{
    if (mode != VEX_CODING_MAG || !std::isnan(value))
        return value;
    if (scaling->coding_min != kNoClamp && scaling->scale != 0.0)
        return (scaling->coding_min - scaling->coding1) / scaling->scale + scaling->value1;
    return scaling->value1;
}

int coded_size(double size)
{
    if (!(size > 0.0))
        return 0;
    return static_cast<int>(std::min(size, kMaxCodedSize));
}

bool unchanged(int mode)
{
    return mode == VEX_CODING_UNCHANGED;
}

// Hue, saturation and lightness as the colour parser reads them.
void set_hsl_text(Vex_Color* colour, double hue, double lightness)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f,%.2f,%.2f", hue, 1.0, lightness);
    vexkit_polypoint_parse_color(text, colour);
    // Held as RGB: drawing reads the value of every point's colour.
    if (colour->color) {
        vex_color_unshare(colour);
        *colour->color = colour->color->toRgb();
    }
}

// The whole number q for which "%.Nf" of v prints q / scale (scale 10^N):
// v * scale rounded half to even, settled exactly where the product's own
// rounding could put it on the wrong side of a half-way point.
double printed_quantum(double v, double scale)
{
    const double p = v * scale;
    double q = std::nearbyint(p);
    if (std::fabs(std::fabs(p - q) - 0.5) > 1e-6)
        return q;
    auto odd = [](double n) { return std::fmod(n, 2.0) != 0.0; };
    for (int i = 0; i < 2; ++i) {
        // fma gives the sign of v * scale - h exactly.
        const double above = std::fma(v, scale, -(q + 0.5));
        if (above > 0.0 || (above == 0.0 && odd(q))) {
            q += 1.0;
            continue;
        }
        const double below = std::fma(v, scale, -(q - 0.5));
        if (below < 0.0 || (below == 0.0 && odd(q))) {
            q -= 1.0;
            continue;
        }
        break;
    }
    return q;
}

// Depth colours by the text set_hsl_text would write: each distinct text is
// formatted and parsed once, later points take the colour as a number.
class HslColours {
public:
    // One per thread: points may be coded on many at once.
    static HslColours& instance()
    {
        static thread_local HslColours colours;
        return colours;
    }

    void set(Vex_Color* colour, double hue, double lightness)
    {
        // Beyond these the text would not be a colour anyway; keep it simple.
        if (!(std::fabs(hue) < 1e9) || !(std::fabs(lightness) < 1e9)) {
            set_hsl_text(colour, hue, lightness);
            return;
        }
        const double qh = printed_quantum(hue, 10.0), ql = printed_quantum(lightness, 100.0);
        // "-0.0" and "0.0" are different texts.
        const bool nh = qh == 0.0 && std::signbit(hue), nl = ql == 0.0 && std::signbit(lightness);
        const uint64_t key = (uint64_t(int64_t(qh)) << 34) ^ (uint64_t(int64_t(ql)) << 2) ^
                             (uint64_t(nh) << 1) ^ uint64_t(nl);
        auto it = entries_.find(key);
        if (it == entries_.end()) {
            if (entries_.size() >= kMaxEntries)
                entries_.clear();
            Entry entry;
            Vex_Color parsed{nullptr, nullptr};
            set_hsl_text(&parsed, hue, lightness);
            if (parsed.color) {
                entry.text = parsed.color_name;
                entry.color = *parsed.color;
                entry.valid = true;
            }
            Vex_ClearColor(&parsed);
            it = entries_.emplace(key, std::move(entry)).first;
        }
        Entry& entry = it->second;
        if (!entry.valid)
            return;  // the text would not parse: the colour stays
        // The entry keeps the shared colour it was given: no lookup the
        // next time.
        if (entry.shared.color) {
            if (colour->color != entry.shared.color || colour->color_name != entry.shared.color_name) {
                Vex_ClearColor(colour);
                *colour = entry.shared;
            }
            return;
        }
        if (vex_color_share(colour, entry.text.c_str(), entry.color)) {
            entry.shared = *colour;
            return;
        }
        if (colour->color && colour->color_name && entry.text == colour->color_name) {
            vex_color_unshare(colour);
            *colour->color = entry.color;
            return;
        }
        char* name = gx_strdup(entry.text.c_str());
        if (!name)
            return;
        Vex_ClearColor(colour);
        colour->color_name = name;
        colour->color = new QColor(entry.color);
    }

private:
    struct Entry {
        std::string text;
        QColor color;
        bool valid = false;
        Vex_Color shared{nullptr, nullptr};  // the store's: never freed
    };
    // Hues and lightnesses of any depth give far fewer texts than this.
    static constexpr size_t kMaxEntries = 1u << 16;
    std::unordered_map<uint64_t, Entry> entries_;
};

void set_hsl_cached(Vex_Color* colour, double hue, double lightness)
{
    HslColours::instance().set(colour, hue, lightness);
}

// Sets a colour from its hue and lightness.
using HslSetter = void (*)(Vex_Color* colour, double hue, double lightness);

// Sets a colour to an RGB value, keeping the colour object when it holds it already.
void set_rgb(Vex_Color* colour, const QColor& rgb)
{
    char name[16];
    snprintf(name, sizeof name, "#%02x%02x%02x", rgb.red(), rgb.green(), rgb.blue());
    if (colour->color && colour->color_name && std::strcmp(colour->color_name, name) == 0)
        return;
    char* copy = gx_strdup(name);
    if (!copy)
        return;
    Vex_ClearColor(colour);
    colour->color_name = copy;
    colour->color = new QColor(rgb);
}

// Where a depth falls on the coding's ramp, 0..1: over its depth range (in
// bands of depth_step, each at its middle), else over 0..650 km.
double depth_fraction(const VexpolypointCoding* coding, double d)
{
    if (!(coding->depth_max > coding->depth_min))
        return std::clamp(d / kDepthRange, 0.0, 1.0);
    const double span = coding->depth_max - coding->depth_min;
    double x = d - coding->depth_min;
    if (coding->depth_step > 0.0) {
        const double bands = std::ceil(span / coding->depth_step - 1e-9);
        const double k = std::clamp(std::floor(x / coding->depth_step), 0.0, bands - 1.0);
        x = std::min(span, (k + 0.5) * coding->depth_step);
    }
    return std::clamp(x / span, 0.0, 1.0);
}

// The hue and lightnesses of the classic ramp at depth d (km).
void classic_hsl(double d, double* hue, double* lightness, double* lightness_nodes)
{
    double h = std::fmod((1.0 - d / kDepthRange) * 240.0, 360.0);
    if (h < 0.0)
        h += 360.0;
    *hue = h;
    *lightness = 0.8 - 0.3 * d / kDepthRange;
    *lightness_nodes = 0.9 - 0.05 * d / kDepthRange;
}

void depth_colours(const VexpolypointCoding* coding, VexpolypointPoint* point, HslSetter set_hsl)
{
    double d = point->color_value;
    if (!std::isfinite(d))
        return;
    const bool beachball = point->symbol == VEX_SYMBOL_BEACHBALL && point->P_nodes;
    if (coding->palette == VEX_PALETTE_VIRIDIS || coding->palette == VEX_PALETTE_CIVIDIS) {
        const QColor colour = vexkit_palette_color(coding->palette, depth_fraction(coding, d));
        if (beachball) {
            // The tension quadrants in a pale tint of the colour.
            const QColor pale((colour.red() + 2 * 255) / 3, (colour.green() + 2 * 255) / 3,
                              (colour.blue() + 2 * 255) / 3);
            set_rgb(&point->fill, pale);
            set_rgb(&point->fill_nodes, colour);
        } else {
            set_rgb(&point->fill, colour);
        }
        return;
    }
    // The classic ramp; a depth range stretches it (clamped) over the range.
    if (coding->depth_max > coding->depth_min)
        d = depth_fraction(coding, d) * kDepthRange;
    double hue, lightness, lightness_nodes;
    classic_hsl(d, &hue, &lightness, &lightness_nodes);
    if (beachball) {
        set_hsl(&point->fill, hue, lightness_nodes);
        set_hsl(&point->fill_nodes, hue, lightness);
    } else {
        set_hsl(&point->fill, hue, lightness);
    }
}

// "dr=MIN:MAX[:STEP]" into the coding, or a complaint and nothing changed.
void parse_depth_range(const char* text, const std::string& value, VexpolypointCoding* coding)
{
    if (value == "default") {
        coding->depth_min = coding->depth_max = coding->depth_step = 0.0;
        return;
    }
    const std::vector<std::string> fields = split(value, ':');
    double v[3] = {0.0, 0.0, 0.0};
    bool ok = fields.size() == 2 || fields.size() == 3;
    for (size_t i = 0; ok && i < fields.size(); ++i)
        ok = whole_number(trimmed(fields[i]), &v[i]) && std::isfinite(v[i]);
    if (!ok || !(v[1] > v[0]) || v[2] < 0.0) {
        refuse(text, "dr '" + value + "' is not MIN:MAX or MIN:MAX:STEP with MIN below MAX and "
                                      "STEP 0 or more");
        return;
    }
    coding->depth_min = v[0];
    coding->depth_max = v[1];
    coding->depth_step = v[2];
}

}  // namespace

int vexkit_parse_coding_entry(const char* entry, char** mode, VexpolypointCodingScaling* scaling)
{
    const std::vector<std::string> fields = split(trimmed(entry ? entry : ""), ':');
    double* targets[] = {&scaling->value1, &scaling->coding1,    &scaling->value2,
                         &scaling->coding2, &scaling->coding_min, &scaling->coding_max};
    for (size_t i = 1; i < fields.size() && i <= 6; ++i) {
        double v = 0.0;
        if (whole_number(trimmed(fields[i]), &v))
            *targets[i - 1] = v;
        else
            refuse(entry, "field " + std::to_string(i + 1) + " '" + fields[i] + "' is not a number");
    }
    scaling->scale = 0.0;
    if (scaling->value2 != scaling->value1) {
        const double s = (scaling->coding2 - scaling->coding1) / (scaling->value2 - scaling->value1);
        scaling->scale = std::isfinite(s) ? s : 0.0;
    }
    if (mode)
        *mode = gx_strdup(fields.front().c_str());
    return 0;
}

bool vexkit_coding_words_known(const char* text, std::string* word)
{
    static const char* const kKeys[] = {"sy", "sz", "szg", "fd", "fdg", "cl", "ot", "fi", "fin",
                                        "pal", "dr", "lw"};
    for (const std::string& raw : split(text ? text : "", ',')) {
        const std::string w = trimmed(raw);
        if (w.empty())
            continue;
        const size_t eq = w.find('=');
        const std::string key = eq == std::string::npos ? "" : w.substr(0, eq);
        if (std::none_of(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return key == k; })) {
            *word = w;
            return false;
        }
    }
    return true;
}

int vexkit_parse_coding(const char* text, VexpolypointCoding* coding)
{
    if (!text || !coding)
        return 0;
    for (const std::string& raw : split(text, ',')) {
        const std::string word = trimmed(raw);
        const size_t eq = word.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = word.substr(0, eq), value = trimmed(word.substr(eq + 1));
        if (key == "sy") {
            static const struct {
                const char* name;
                int code;
            } names[] = {{"default", 0},
                         {"circle", VEX_SYMBOL_CIRCLE},
                         {"triangle", VEX_SYMBOL_TRIANGLE},
                         {"square", VEX_SYMBOL_SQUARE},
                         {"diamond", VEX_SYMBOL_DIAMOND},
                         {"star", VEX_SYMBOL_STAR},
                         {"bb", VEX_SYMBOL_BEACHBALL}};
            for (const auto& n : names)
                if (value == n.name)
                    coding->symbol = n.code;
        } else if (key == "sz" || key == "fd") {
            const bool size = key == "sz";
            const std::string name = trimmed(split(value, ':').front());
            const int mode = age_mode(name);
            // A constant is the field's leading number; text after it is
            // reported and dropped, as a plain number reader would drop it.
            double constant = 0.0;
            if (mode == VEX_CODING_CONSTANT) {
                char* rest = nullptr;
                constant = std::strtod(name.c_str(), &rest);
                if (rest == name.c_str() || !std::isfinite(constant)) {
                    refuse(text, key + " '" + name + "' is neither a mode nor a number");
                    continue;
                }
                if (*rest)
                    refuse(text, key + " '" + name + "': '" + rest + "' after the number is ignored");
            }
            vexkit_parse_coding_entry(value.c_str(), nullptr,
                                      size ? &coding->size_scaling : &coding->fader_scaling);
            if (size) {
                coding->size = mode;
                if (mode == VEX_CODING_CONSTANT) {
                    if (constant < 0.0 || constant > kMaxCodedSize)
                        refuse(text, "size " + name + " is clamped to 0.." +
                                         std::to_string(int(kMaxCodedSize)) + " pixels");
                    coding->size_constant =
                        static_cast<int>(std::clamp(std::trunc(constant), 0.0, kMaxCodedSize));
                }
            } else {
                coding->fader = mode;
                if (mode == VEX_CODING_CONSTANT)
                    coding->fader_constant = constant;
            }
        } else if (key == "szg" || key == "fdg") {
            double gain = 1.0;
            if (value != "default" && !whole_number(value, &gain)) {
                refuse(text, key + " '" + value + "' is not a number");
                continue;
            }
            (key == "szg" ? coding->size_gain : coding->fader_gain) = gain;
        } else if (key == "cl") {
            if (value == "default")
                coding->color = VEX_COLOR_DEFAULT;
            else if (value == "constant")
                coding->color = VEX_COLOR_CONSTANT;
            else if (value == "depth")
                coding->color = VEX_COLOR_DEPTH;
        } else if (key == "pal") {
            const int palette = vexkit_palette_by_name(value == "default" ? "classic" : value.c_str());
            if (palette < 0)
                refuse(text, "pal '" + value + "' is none of classic, viridis, cividis");
            else
                coding->palette = palette;
        } else if (key == "dr") {
            parse_depth_range(text, value, coding);
        } else if (key == "ot") {
            vexkit_polypoint_parse_color(value.c_str(), &coding->ot);
        } else if (key == "fi") {
            vexkit_polypoint_parse_color(value.c_str(), &coding->fi);
        } else if (key == "fin") {
            vexkit_polypoint_parse_color(value.c_str(), &coding->fin);
        }
    }
    return 0;
}

QColor vexkit_coding_depth_color(const VexpolypointCoding* coding, double depth)
{
    if (!coding || !std::isfinite(depth))
        return QColor();
    VexpolypointPoint point{};
    point.color_value = depth;
    depth_colours(coding, &point, set_hsl_cached);
    const QColor colour = point.fill.color ? point.fill.color->toRgb() : QColor();
    Vex_ClearColor(&point.fill);
    return colour;
}

void vexkit_clear_coding(VexpolypointCoding* coding)
{
    if (!coding)
        return;
    Vex_ClearColor(&coding->fi);
    Vex_ClearColor(&coding->fin);
    Vex_ClearColor(&coding->ot);
}

int vexkit_coded_size(const VexpolypointCoding* coding, double value)
{
    if (!coding)
        return 0;
    switch (coding->size) {
    case VEX_CODING_VALUE:
    case VEX_CODING_AGE:
    case VEX_CODING_AGEREL:
    case VEX_CODING_MAG:
        return coded_size(polypoint_coding_scale(scaled_value(coding->size, value, &coding->size_scaling),
                                                 &coding->size_scaling) *
                          coding->size_gain);
    default:
        return coded_size(coding->size_constant * coding->size_gain);
    }
}

// Colours are copied into the point: a point owns its colours, so a coding
// whose colours are later parsed again never leaves points with stale ones.
int VexPolypoint::makeSymbol(VexpolypointCoding* coding, VexpolypointPoint* point)
{
    if (!coding || !point)
        return 0;
    if (!unchanged(coding->symbol)) {
        if (coding->symbol == VEX_SYMBOL_BEACHBALL)
            makeBeachballPoint(point);
        else
            point->symbol = coding->symbol;
    }
    vex_color_copy_shared(&coding->ot, &point->outline);

    if (!unchanged(coding->color)) {
        if (coding->color == VEX_COLOR_DEFAULT || coding->color == VEX_COLOR_CONSTANT) {
            point->color = coding->color;
            vex_color_copy_shared(&coding->fi, &point->fill);
            vex_color_copy_shared(&coding->fin, &point->fill_nodes);
        } else if (coding->color == VEX_COLOR_DEPTH) {
            // The reference formats and parses every colour's text.
            depth_colours(coding, point,
                          gx_reference(GxReference::Symbols) ? set_hsl_text : set_hsl_cached);
            point->color = VEX_COLOR_DEPTH;
        }
    }

    if (!unchanged(coding->size))
        point->size = vexkit_coded_size(coding, point->size_value);

    if (!unchanged(coding->fader)) {
        switch (coding->fader) {
        case VEX_CODING_CONSTANT:
            point->fader = VEX_CODING_CONSTANT;
            point->opacity = coding->fader_constant * coding->fader_gain;
            break;
        case VEX_CODING_VALUE:
        case VEX_CODING_AGE:
        case VEX_CODING_AGEREL:
        case VEX_CODING_MAG:
            point->fader = coding->fader;
            point->opacity = polypoint_coding_scale(scaled_value(coding->fader, point->fader_value,
                                                                 &coding->fader_scaling),
                                                    &coding->fader_scaling) *
                             coding->fader_gain;
            break;
        default:
            point->fader = coding->fader;
            break;
        }
    }
    return 0;
}

int VexPolypoint::makeSymbols(VexpolypointCoding* coding, VexpolypointPoint* points, int n)
{
    if (!coding || !points || n <= 0)
        return 0;
    if (gx_reference(GxReference::Symbols))
        return makeSymbolsReference(coding, points, n);
    constexpr size_t kChunk = 1024, kParallel = 4096;
    const size_t count = static_cast<size_t>(n);
    auto code = [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            makeSymbol(coding, &points[i]);
    };
    if (coding->symbol == VEX_SYMBOL_BEACHBALL)
        code(0, count);
    else
        vexkit_polypoint::for_chunks(count, kChunk, kParallel, code);
    return 0;
}
