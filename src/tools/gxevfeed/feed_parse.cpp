// Feed answers into events: format, limits, update times and deletions
// around the importer's catalogue readers.
#include "feed_parse.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <map>
#include <set>


namespace {

// Depth of JSON brackets outside strings; the readers get only documents
// within the limit.
bool jsonNestingWithin(const std::string& s, int limit)
{
    // Runs over the raw text without recursion, before any parser sees it. With a limit of 1,
    // "[1]" passes and "[[1]]" fails at the second bracket.
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets behind it are still not counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit)
                return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

// The comparison is exact, including letter case. It serves both the QuakeML type element and the
// type of the events the readers return.
bool isDeletedType(const std::string& type)
{
    return type == "not existing" || type == "deleted";
}

// Both are keyed by public id, and parse_feed() looks them up with the id the catalogue reader
// gave, so the two must spell an id alike.
struct SourceFacts {
    std::map<std::string, double> updated;  // public id -> epoch
    std::set<std::string> deleted;
};

// GeoJSON: the update time and status of each feature, which the catalogue
// reader does not keep. Deleted features are taken out before the reader sees
// them (a withdrawn event may come without usable values).
bool geojsonFacts(const std::string& body, std::string* filtered, SourceFacts* facts)
{
    // True means that *filtered holds a copy to read in place of the body; false means the body is
    // read as it came, be it without deletions or not a JSON object.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(body));
    if (!doc.isObject())
        return false;  // the reader words the error
    QJsonObject root = doc.object();
    const QJsonArray features = root.value("features").toArray();
    QJsonArray kept;
    for (const QJsonValue& fv : features) {
        const QJsonObject f = fv.toObject();
        const QJsonObject p = f.value("properties").toObject();
        const std::string id = ascii_text(f.value("id").toString());
        // The feed gives milliseconds: 1700000000123 becomes 1700000000.123. A missing or null
        // time leaves no entry.
        if (!id.empty() && p.value("updated").isDouble())
            facts->updated[id] = p.value("updated").toDouble() / 1000.0;
        // A deleted feature without an id cannot be reported as a deletion, so it stays among the
        // kept ones.
        if (!id.empty() && p.value("status").toString() == "deleted")
            facts->deleted.insert(id);
        else
            kept.append(fv);
    }
    if (facts->deleted.empty())
        return false;
    root.insert("features", kept);
    *filtered = QJsonDocument(root).toJson(QJsonDocument::Compact).toStdString();
    return true;
}

// QuakeML: nesting, DTDs (refused), the creation time and type of each event.
// Events of type "not existing" are recorded and, when there are any, left out
// of a copy for the reader.
bool quakemlFacts(const std::string& body, const std::string& source, std::string* filtered,
                  SourceFacts* facts, std::string* error)
{
    QXmlStreamReader xml(QByteArray::fromStdString(body));
    // The names of the open elements from the root down. Looking at the last two or three tells an
    // event's own type or creationInfo from those of its origins and magnitudes.
    std::vector<QString> path;
    std::string eventId;
    QString text;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isDTD()) {
            *error = source + ": XML with a document type declaration is not accepted";
            return false;
        }
        if (xml.isStartElement()) {
            path.push_back(xml.name().toString());
            // Cleared at each start and end tag, so at an end tag text holds what came since the
            // last tag, which for a leaf element is its whole content. It is appended to because
            // the reader may deliver one text in several pieces.
            text.clear();
            if (static_cast<int>(path.size()) > kFeedMaxNesting) {
                *error = source + ":" + std::to_string(xml.lineNumber()) +
                         ": XML nested deeper than " + std::to_string(kFeedMaxNesting);
                return false;
            }
            // Only an event directly below eventParameters counts. Without a publicID eventId
            // stays empty, and nothing is recorded for that event.
            if (path.back() == "event" && path.size() >= 2 &&
                path[path.size() - 2] == "eventParameters")
                eventId = xml.attributes().value("publicID").toString().trimmed().toStdString();
        } else if (xml.isCharacters()) {
            text += xml.text();
        } else if (xml.isEndElement()) {
            const size_t n = path.size();
            const bool inEvent = !eventId.empty();
            if (inEvent && n >= 2 && path[n - 1] == "type" && path[n - 2] == "event" &&
                isDeletedType(text.trimmed().toStdString()))
                facts->deleted.insert(eventId);
            if (inEvent && n >= 3 && path[n - 1] == "creationTime" &&
                path[n - 2] == "creationInfo" && path[n - 3] == "event") {
                double t = 0;
                if (parse_time_text(text.trimmed().toStdString(), &t))
                    facts->updated[eventId] = t;
            }
            if (n >= 2 && path[n - 1] == "event" && path[n - 2] == "eventParameters")
                eventId.clear();
            // Popped after the checks, which need the closing element still at the end of the
            // path.
            path.pop_back();
            text.clear();
        }
    }
    if (xml.hasError())
        return true;  // the reader words the error
    if (facts->deleted.empty())
        return true;
    // A second pass is needed because the type may follow other children of the event: only after
    // the first pass is it known which events to leave out from their start tag on.
    QXmlStreamReader in(QByteArray::fromStdString(body));
    QByteArray copy;
    QXmlStreamWriter out(&copy);
    int skipDepth = 0;
    while (!in.atEnd()) {
        in.readNext();
        if (skipDepth > 0) {
            // For a skipped event with one child the depth goes 1, 2, 1, 0. The end tag that
            // brings it to 0 is dropped too, and copying resumes with the next token.
            skipDepth += in.isStartElement() ? 1 : in.isEndElement() ? -1 : 0;
            continue;
        }
        if (in.isStartElement() && in.name() == QLatin1String("event") &&
            facts->deleted.count(
                in.attributes().value("publicID").toString().trimmed().toStdString())) {
            skipDepth = 1;
            continue;
        }
        out.writeCurrentToken(in);
    }
    *filtered = copy.toStdString();
    return true;
}

FeedFormat sniff(const std::string& body)
{
    // Skips blanks and the three bytes of a UTF-8 byte order mark, which would otherwise hide the
    // first bracket.
    const size_t i = body.find_first_not_of(" \t\r\n\xef\xbb\xbf");
    // An empty body counts as text, the format that is also the fallback for any other first
    // character.
    if (i == std::string::npos)
        return FeedFormat::FdsnText;
    return body[i] == '{' ? FeedFormat::GeoJson
           : body[i] == '<' ? FeedFormat::QuakeMl
                            : FeedFormat::FdsnText;
}

}  // namespace

bool feed_format_from_name(const std::string& name, FeedFormat* format)
{
    // Names must match exactly; for an unknown one *format is left as it was.
    static const std::map<std::string, FeedFormat> names = {{"auto", FeedFormat::Auto},
                                                           {"geojson", FeedFormat::GeoJson},
                                                           {"quakeml", FeedFormat::QuakeMl},
                                                           {"text", FeedFormat::FdsnText}};
    const auto it = names.find(name);
    if (it == names.end())
        return false;
    *format = it->second;
    return true;
}

bool parse_feed(const std::string& body, FeedFormat format, const std::string& source,
                FeedBatch* batch, std::string* error)
{
    *batch = FeedBatch();
    if (format == FeedFormat::Auto)
        format = sniff(body);
    SourceFacts facts;
    std::string filtered;
    bool useFiltered = false;
    Catalogue catalogue;
    bool ok = false;
    switch (format) {
    case FeedFormat::GeoJson:
        // Checked before geojsonFacts(), which already parses the whole document.
        if (!jsonNestingWithin(body, kFeedMaxNesting)) {
            *error = source + ": JSON nested deeper than " + std::to_string(kFeedMaxNesting);
            return false;
        }
        useFiltered = geojsonFacts(body, &filtered, &facts);
        ok = read_geojson(QByteArray::fromStdString(useFiltered ? filtered : body), source,
                          &catalogue, error);
        break;
    case FeedFormat::QuakeMl:
        if (!quakemlFacts(body, source, &filtered, &facts, error))
            return false;
        useFiltered = !facts.deleted.empty();
        ok = read_quakeml(QByteArray::fromStdString(useFiltered ? filtered : body), source,
                          &catalogue, error);
        break;
    case FeedFormat::FdsnText:
    // sniff() never returns Auto, so this label only completes the switch.
    case FeedFormat::Auto:
        ok = read_fdsn_text(QByteArray::fromStdString(body), source, &catalogue, error);
        break;
    }
    if (!ok)
        return false;
    FeedBatch out;
    for (ImpEvent& e : catalogue.events) {
        // Without an id an event could not be found again at the next poll, so it is counted but
        // not passed on.
        if (e.id.empty()) {
            ++out.withoutId;
            continue;
        }
        FeedItem item;
        const auto u = facts.updated.find(e.id);
        if (u != facts.updated.end())
            item.updated = u->second;
        item.deleted = isDeletedType(e.type);
        // Moved last, as the id and type of e are still needed above.
        item.event = std::move(e);
        out.items.push_back(std::move(item));
    }
    // The readers never saw these events, so each becomes an item with just its id, the deletion
    // mark and, if known, the update time. They come after all the events that were read.
    for (const std::string& id : facts.deleted) {
        FeedItem item;
        item.event.id = id;
        const auto u = facts.updated.find(id);
        if (u != facts.updated.end())
            item.updated = u->second;
        item.deleted = true;
        out.items.push_back(std::move(item));
    }
    *batch = std::move(out);
    return true;
}
