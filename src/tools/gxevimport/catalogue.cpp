#include "catalogue.h"

#include <QString>

#include "gx_time.h"

namespace {

template <class Event, class Origin>
Origin* findPreferred(Event& e)
{
    if (e.origins.empty())
        return nullptr;
    for (auto& o : e.origins)
        if (!e.preferredOriginId.empty() && o.id == e.preferredOriginId)
            return &o;
    return &e.origins.front();
}

}  // namespace

const ImpOrigin* ImpEvent::preferredOrigin() const
{
    return findPreferred<const ImpEvent, const ImpOrigin>(*this);
}

ImpOrigin* ImpEvent::preferredOrigin()
{
    return findPreferred<ImpEvent, ImpOrigin>(*this);
}

const ImpMagnitude* ImpEvent::preferredMagnitude() const
{
    for (const ImpMagnitude& m : magnitudes)
        if (!preferredMagnitudeId.empty() && m.id == preferredMagnitudeId)
            return &m;
    return magnitudes.empty() ? nullptr : &magnitudes.front();
}

std::string ascii_text(const QString& text)
{
    const QString folded = text.normalized(QString::NormalizationForm_KD);
    std::string out;
    for (const QChar c : folded) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f)
            out += ' ';
        else if (u < 0x80)
            out += static_cast<char>(u);
    }
    return out;
}

bool parse_time_text(const std::string& text, double* epoch)
{
    return !text.empty() && gx_str2epoch(text.c_str(), epoch) == 0 && std::isfinite(*epoch);
}

long count_value(double v)
{
    return v >= 0.0 && v < 1e15 ? static_cast<long>(v) : -1;
}
