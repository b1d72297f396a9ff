// A feed answer read completely into events before anything is written:
// USGS GeoJSON summary feeds, QuakeML (FDSN format=xml) and FDSN text.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "catalogue.h"

enum class FeedFormat { Auto, GeoJson, QuakeMl, FdsnText };

// "auto", "geojson", "quakeml" or "text". False for any other name.
bool feed_format_from_name(const std::string& name, FeedFormat* format);

struct FeedItem {
    ImpEvent event;      // public id in event.id; only the id for a deletion
    double updated = NAN;  // when the source last changed it (epoch), NaN unknown
    bool deleted = false;
};

struct FeedBatch {
    std::vector<FeedItem> items;
    long withoutId = 0;  // events left out: no public id to follow them by
};

// Deepest nesting of JSON arrays and objects, or of XML elements, accepted:
// the catalogue readers' own bound, checked before they are given the text.
constexpr int kFeedMaxNesting = kMaxNesting;

// Reads a whole answer. Auto tells the format by the first character ('{',
// '<', or a text line). Deletions: GeoJSON features with status "deleted",
// QuakeML events and FDSN text rows of type "not existing" (or "deleted").
// Returns false with one line in *error, leaving *batch empty.
bool parse_feed(const std::string& body, FeedFormat format, const std::string& source,
                FeedBatch* batch, std::string* error);
