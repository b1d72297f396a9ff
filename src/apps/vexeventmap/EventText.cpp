// Texts that describe an event.
#include "EventText.h"

#include <QStringList>

#include <cmath>
#include <cstdlib>

#include "GxEventView.h"
#include "KeyedMap.h"
#include "gx_time.h"

// Turns an event's preferred origin and magnitude into text for people to read, with
// eventDetails() composing its lines from the other three functions. Missing data is reported in
// the result: an empty text, "unknown", "none" or a count of -1.
QString originTimeText(double epoch, bool withZone)
{
    if (!std::isfinite(epoch))
        return QStringLiteral("unknown");
    // Tenths, rounded once, so that 59.96 s carries into the minute.
    const double tenths = std::round(epoch * 10.0) / 10.0;
    char* day = gx_epoch2str(std::floor(tenths), "%G %T");
    // Taking the floor keeps the digit right before 1970 as well: -0.3 is second -1 plus 0.7,
    // which gives 7. Rounding the product absorbs binary error in the fraction.
    const int tenth = static_cast<int>(std::lround((tenths - std::floor(tenths)) * 10.0)) % 10;
    const QString text = QString::fromLatin1(day ? day : "") + QStringLiteral(".%1").arg(tenth) +
                         (withZone ? QStringLiteral(" UTC") : QString());
    // The returned string is owned here and freed after fromLatin1() has copied it. Freeing null
    // is allowed.
    std::free(day);
    return text;
}

QString magnitudeText(const GXEVEvent* event)
{
    const GXEVMagnitude* mag = event ? event->pref_magnitude : nullptr;
    if (!mag || !std::isfinite(mag->magnitude))
        return QString();
    const QString type = QString::fromLatin1(mag->magtype).trimmed();
    return QString::number(mag->magnitude, 'f', 1) + (type.isEmpty() ? "" : " " + type);
}

int associatedStations(const GXEVEvent* event)
{
    const GXEVOrigin* origin = event ? event->pref_origin : nullptr;
    if (!origin)
        return -1;
    // An empty list of loaded associations falls through to nass, so a result of 0 means that nass
    // itself is 0.
    if (origin->stations && origin->stations->size() > 0)
        return origin->stations->size();
    return origin->nass >= 0 ? static_cast<int>(origin->nass) : -1;
}

QString eventDetails(const GXEVEvent* event)
{
    const GXEVOrigin* origin = event ? event->pref_origin : nullptr;
    // Past this check the event is non-null too, which the evid line below relies on.
    if (!origin)
        return QString();
    const QString magnitude = magnitudeText(event);
    const int stations = associatedStations(event);
    QStringList lines;
    lines << QStringLiteral("Origin time: %1").arg(originTimeText(origin->time))
          << QStringLiteral("Latitude: %1").arg(origin->lat, 0, 'f', 4)
          << QStringLiteral("Longitude: %1").arg(origin->lon, 0, 'f', 4)
          << QStringLiteral("Depth: %1 km").arg(origin->depth, 0, 'f', 1)
          << QStringLiteral("Magnitude: %1").arg(magnitude.isEmpty() ? "none" : magnitude)
          << QStringLiteral("evid/orid: %1/%2").arg(event->evid).arg(origin->orid)
          << QStringLiteral("Associated stations: %1")
                 .arg(stations >= 0 ? QString::number(stations) : QStringLiteral("unknown"));
    return lines.join('\n');
}
