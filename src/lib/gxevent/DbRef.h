#ifndef GXEVENT_DBREF_H
#define GXEVENT_DBREF_H

// Reference to one field of one row in an open CSS3.0 flat-file database.
// The four indices are plain longs so a DbRef can be copied into any record,
// map item or widget without knowing the database behind it. All -1 is the
// one invalid value; a reference with any negative database, table or record
// index is not valid. field may be -1 to mean "the whole row".
struct DbRef {
    long database = -1;
    long table = -1;
    long field = -1;
    long record = -1;

    static constexpr DbRef invalid() { return DbRef{}; }
    constexpr bool isValid() const { return database >= 0 && table >= 0 && record >= 0; }

    friend constexpr bool operator==(const DbRef &a, const DbRef &b)
    {
        return a.database == b.database && a.table == b.table && a.field == b.field
            && a.record == b.record;
    }
    friend constexpr bool operator!=(const DbRef &a, const DbRef &b) { return !(a == b); }
};

inline constexpr DbRef dbref_invalid() { return DbRef{}; }

#endif
