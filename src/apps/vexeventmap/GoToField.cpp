// The viewer's go-to field: see GoToField.h.
#include "GoToField.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

#include "MapPane.h"

// Turns typed text into a move of the map: parse() classifies the text without touching the pane,
// and go() carries the result out through the pane. Each outcome, good or refused, is reported by
// message(). The Return key clears the field after a success and keeps the text after a refusal,
// so that it can be corrected.
GoToField::GoToField(MapPane* pane, QWidget* parent) : QLineEdit(parent), pane_(pane)
{
    setPlaceholderText(QStringLiteral("Go to event id or lat lon"));
    setClearButtonEnabled(true);
    setMaximumWidth(220);
    connect(this, &QLineEdit::returnPressed, this, [this] {
        if (go(text()))
            clear();
    });
}

GoToTarget GoToField::parse(const QString& text)
{
    GoToTarget target;
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        target.error = QStringLiteral("type an event id or a latitude and longitude");
        return target;
    }
    // Commas, slashes and spaces all separate, and empty parts are dropped, so "35.7, 139.7" and
    // "35.7/139.7" both give two parts.
    const QStringList parts =
        t.split(QRegularExpression(QStringLiteral("\\s*[,/\\s]\\s*")), Qt::SkipEmptyParts);
    bool ok = false;
    if (parts.size() == 1) {
        const long evid = parts[0].toLong(&ok);
        if (!ok || evid < 0) {
            target.error = QStringLiteral("'%1' is no event id (a whole number) nor a latitude "
                                          "and longitude")
                               .arg(t);
            return target;
        }
        target.kind = GoToTarget::Event;
        target.evid = evid;
        return target;
    }
    bool okLon = false;
    // With three or more parts neither conversion runs, ok stays false and the test below refuses
    // the text.
    const double lat = parts.size() == 2 ? parts[0].toDouble(&ok) : NAN;
    const double lon = parts.size() == 2 ? parts[1].toDouble(&okLon) : NAN;
    if (!ok || !okLon || !std::isfinite(lat) || !std::isfinite(lon)) {
        target.error = QStringLiteral("'%1' is not a latitude and longitude (\"35.7 139.7\")").arg(t);
        return target;
    }
    if (std::fabs(lat) > 90.0 || std::fabs(lon) > 360.0) {
        target.error = QStringLiteral("latitude %1 or longitude %2 is off the globe").arg(lat).arg(lon);
        return target;
    }
    target.kind = GoToTarget::Place;
    target.lat = lat;
    // Longitudes up to 360 either way are accepted and brought into -180..180: 200 becomes -160.
    target.lon = std::remainder(lon, 360.0);
    return target;
}

bool GoToField::go(const QString& text)
{
    const GoToTarget target = parse(text);
    QString why = target.error;
    if (target.kind == GoToTarget::Event) {
        const int index = pane_->indexOfEvid(target.evid);
        if (index >= 0) {
            pane_->selectEvent(index, true);
            emit message(QStringLiteral("event %1").arg(target.evid));
            return true;
        }
        // The index comes from the pane, so a valid id it does not hold is refused with its own
        // reason.
        why = QStringLiteral("no event %1 among the events shown").arg(target.evid);
    } else if (target.kind == GoToTarget::Place) {
        if (pane_->centerOn(target.lat, target.lon)) {
            emit message(QStringLiteral("centred on %1, %2").arg(target.lat).arg(target.lon));
            return true;
        }
        why = QStringLiteral("cannot centre the map on %1, %2").arg(target.lat).arg(target.lon);
    }
    emit message(QStringLiteral("Go to: ") + why);
    return false;
}
