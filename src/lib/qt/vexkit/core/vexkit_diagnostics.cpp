/*
 * Sends Qt log messages to standard error and keeps a process-wide table that finds viewport
 * records by name. The first store creates the table; lookup and removal only use one that already
 * exists, so before any store they find nothing and change nothing. The table holds the address of
 * a record, so a record must be removed before it is destroyed or a later lookup would return a
 * dangling pointer.
 */
#include "vexkit_diagnostics.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "KeyedMap.h"
#include "VexViewport.h"
#include "gx_error.h"

namespace {

// Build-time debugging aid; no operation turns it on.
constexpr bool kPrintLineage = false;

const char* or_empty(const char* text) { return text ? text : ""; }

}  // namespace

void vexkit_MessageOutput(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    const char* word = nullptr;
    switch (type) {
    case QtDebugMsg: word = "Debug"; break;
    case QtCriticalMsg: word = "Critical"; break;
    case QtFatalMsg: word = "Fatal"; break;
    default: return;  // warnings and info are dropped
    }
    // Kept in a local because constData() points into it and must stay valid through the fprintf.
    const QByteArray text = msg.toLocal8Bit();
    fprintf(stderr, "%s: %s (%s:%u, %s)\n", word, text.constData(), or_empty(context.file),
            static_cast<unsigned>(context.line), or_empty(context.function));
    if (type == QtFatalMsg)
        abort();
}

void vexkit_print_lineage(VexViewport* vexvp, char* prefix)
{
    if (!kPrintLineage || !vexvp)
        return;
    if (prefix)
        fputs(prefix, stdout);
    fputs(or_empty(vexvp->viewport.name), stdout);
    QWidget* parent = vexvp->parentWidget();
    if (parent)
        printf(", parent = %s\n", parent->accessibleName().toLocal8Bit().constData());
    else
        fputs(", parent = NULL\n", stdout);
}

namespace {

// Process-wide, used from the GUI thread only.
KeyedMap* viewport_registry(bool create)
{
    static KeyedMap* registry = nullptr;
    // A failed allocation leaves the pointer null, which the setter reports as an error; the next
    // store tries again.
    if (!registry && create)
        registry = new (std::nothrow) KeyedMap();
    return registry;
}

}  // namespace

int vexkit_viewport_set_viewport(char* name, VexviewportItem* viewport)
{
    KeyedMap* registry = viewport_registry(true);
    if (!registry)
        return gx_register_error(0, "vexkit_viewport_set_viewport: newarr() error.");
    if (!name)
        return gx_register_error(0, "vexkit_viewport_set_viewport: no name.\n");
    registry->set(name, viewport);
    return 0;
}

VexviewportItem* vexkit_viewport_get_viewport(const char* name)
{
    KeyedMap* registry = viewport_registry(false);
    return registry && name ? static_cast<VexviewportItem*>(registry->get(name)) : nullptr;
}

void vexkit_viewport_remove_viewport(VexviewportItem* viewport)
{
    KeyedMap* registry = viewport_registry(false);
    if (!registry || !viewport)
        return;
    // One record may sit under several names. They are copied out first, since removing inside the
    // loop would change the map being walked.
    std::vector<std::string> names;
    for (const auto& entry : *registry)
        if (entry.second == viewport)
            names.push_back(entry.first);
    for (const std::string& name : names)
        registry->remove(name.c_str());
}
