// The text answer of an FDSN event web service (format=text): one event a
// line, fields separated by '|', under a '#' header naming the columns.
#pragma once

#include <string>

#include "catalogue.h"

class QByteArray;

// Columns are found by header name (letter case ignored): EventID, Time,
// Latitude, Longitude, Depth/km, Author, Catalog, Contributor, ContributorID,
// MagType, Magnitude, MagAuthor, EventLocationName and, where the service
// gives it, EventType. Without a header line the 13 standard columns are
// taken in their standard order. Returns false with "<file>:<line>: <what>".
bool read_fdsn_text(const QByteArray& data, const std::string& file, Catalogue* out,
                    std::string* error);
