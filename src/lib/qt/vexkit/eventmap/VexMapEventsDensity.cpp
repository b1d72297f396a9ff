// The event map's density view: its options, and the events item that draws
// it (VexEventPoints) in the place of a plain point item.
#include "VexMapEvents.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "VexLayer.h"
#include "gx_error.h"
#include "gx_names.h"
#include "gx_text.h"

namespace {

// These values serve twice: each option table row carries one as its offset, and parseDensity()
// uses that offset as the index into kRanges. The order here must therefore match the order of the
// rows in kRanges, or a value is checked against another option's limits.
enum { OPT_DENSITY_VIEW, OPT_DENSITY_THRESHOLD, OPT_DENSITY_SYMBOLS, OPT_DENSITY_CELL };

// The range each number option takes.
struct Range {
    const char* name;
    long low, high;
};
const Range kRanges[] = {
    {"density_view", 0, 1},
    {"density_threshold", 1, INT_MAX},
    {"density_symbols", 0, 1000000},
    {"density_cell", 1, 64},
};

// The offset is one of the OPT_DENSITY values, not a byte offset into the record. A new option
// needs its own case here, because an unlisted value lands on the cell field.
int* densityField(VexmapeventsDensity* d, int offset)
{
    switch (offset) {
    case OPT_DENSITY_VIEW:
        return &d->view;
    case OPT_DENSITY_THRESHOLD:
        return &d->threshold;
    case OPT_DENSITY_SYMBOLS:
        return &d->symbols;
    default:
        return &d->cell;
    }
}

// Checks the text completely before it writes, so a refused value leaves the old setting in place.
// A null value is accepted and changes nothing.
int parseDensity(Gx_ConfigureSpec*, Gx_ClientData clientData, char* value, char* widgRec,
                 int offset)
{
    if (!value)
        return 0;
    const Range& range = kRanges[offset];
    long number = 0;
    if (offset == OPT_DENSITY_VIEW) {
        int on = 0;
        if (Gx_ParseBoolean(value, &on) != 0)
            return gx_register_error(1, "mapevents_parse_density: %s takes yes or no, not '%s'.\n",
                                     range.name, value);
        number = on ? 1 : 0;
    } else {
        char* end = nullptr;
        // strtol() sets errno on overflow but does not clear it on success, so an ERANGE left by
        // an earlier call would refuse a good number.
        errno = 0;
        number = std::strtol(value, &end, 10);
        // Blanks after the number are skipped, so "12 " reads as 12, while "12x" stops at the x
        // and is refused.
        while (end && (*end == ' ' || *end == '\t' || *end == '\n'))
            ++end;
        if (end == value || !end || *end != '\0' || errno == ERANGE || number < range.low ||
            number > range.high)
            return gx_register_error(1,
                                     "mapevents_parse_density: %s takes a whole number from %ld "
                                     "to %ld, not '%s'.\n",
                                     range.name, range.low, range.high, value);
    }
    // The cast to int on the next line loses nothing, since no range in kRanges goes above
    // INT_MAX.
    auto* settings = reinterpret_cast<VexmapeventsDensity*>(widgRec);
    *densityField(settings, offset) = static_cast<int>(number);
    // What the events layer shows may change.
    if (auto* map = static_cast<VexMapEvents*>(clientData); map && map->mapevents.layer_events)
        map->mapevents.layer_events->setStale();
    return 0;
}

// The view option prints as 0 or 1, not as the yes or no it may have been given as. The text is
// duplicated because the buffer ends with this call.
char* printDensity(Gx_ConfigureSpec*, Gx_ClientData, char* widgRec, int offset)
{
    auto* settings = reinterpret_cast<VexmapeventsDensity*>(widgRec);
    char text[32];
    snprintf(text, sizeof text, "%d", *densityField(settings, offset));
    return gx_strdup(text);
}

}  // namespace

void VexMapEvents::bindDensityOptions()
{
    // The rows' procedures reach this map through the client data.
    densityOption_ = Gx_CustomOption{&parseDensity, &printDensity, this};
    densityTable_[0] = {"custom", "density_view", "no", OPT_DENSITY_VIEW, 0, &densityOption_};
    densityTable_[1] = {"custom", "density_threshold", "100000", OPT_DENSITY_THRESHOLD, 0,
                        &densityOption_};
    densityTable_[2] = {"custom", "density_symbols", "2000", OPT_DENSITY_SYMBOLS, 0,
                        &densityOption_};
    densityTable_[3] = {"custom", "density_cell", "4", OPT_DENSITY_CELL, 0, &densityOption_};
    densityTable_[4] = {"end", nullptr, nullptr, 0, 0, nullptr};
    setConfigureSpecs(densityTable_, &density, "VexMapEventsDensity");
}

// Without a main viewport the result is null and no error is registered; a failing constructor
// gives null with one. The item goes into owned_, so callers get a pointer they must not delete.
VexPolypoint* VexMapEvents::makeEventsItem(const char* fn)
{
    if (!map.vp)
        return nullptr;
    VexEventPoints* item = nullptr;
    try {
        item = new VexEventPoints(map.vp, &density, &mapevents.events, &mapevents.events_coding);
    } catch (const char* message) {
        gx_register_error(0, "%s: new VexPolypoint() error: %s.\n", fn, message);
        return nullptr;
    }
    // setLargestFirst() reaches an item that exists already, so a new one has to be given the
    // stored order here.
    item->setLargestFirst(largestFirst_);
    owned_.emplace_back(item);
    return item;
}

// The choice is stored even while there is no events item; makeEventsItem() passes it on later.
// Null keeps the current order.
int VexMapEvents::setLargestFirst(const char* value)
{
    if (!value)
        return 0;
    int on = 0;
    if (Gx_ParseBoolean(value, &on) != 0)
        return gx_register_error(1, "VexMapEvents: events_largest_first '%s' is not a boolean.\n",
                                 value);
    largestFirst_ = on != 0;
    if (mapevents.ppe) {
        mapevents.ppe->setLargestFirst(largestFirst_);
        markStale(mapevents.layer_events);
        update();
    }
    return 0;
}

// Null stands for no item, an item of another type, or a hidden one, so callers must test the
// result.
const VexDensityGrid* VexMapEvents::densityShown() const
{
    const auto* item = dynamic_cast<const VexEventPoints*>(mapevents.ppe);
    return item && !item->isHidden() ? item->densityShown() : nullptr;
}

void VexMapEvents::densityPointsChanged()
{
    if (auto* item = dynamic_cast<VexEventPoints*>(mapevents.ppe))
        item->pointsChanged();
}
