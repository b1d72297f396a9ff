// Diagnostics for hosts: a Qt message handler, a lineage printer and a
// registry of viewport records by name.
#pragma once

#include <QtGlobal>

class QMessageLogContext;
class QString;
class VexViewport;
struct VexviewportItem;

// Qt message handler (install with qInstallMessageHandler). Debug, critical
// and fatal messages go to standard error with file, line and function;
// warnings are dropped; fatal aborts.
void vexkit_MessageOutput(QtMsgType type, const QMessageLogContext& context, const QString& msg);

// Prints the viewport's name and its parent's accessible name when the
// build-time switch is on; otherwise does nothing.
void vexkit_print_lineage(VexViewport* vexvp, char* prefix);

// Stores a record under a name (replacing an earlier one). 0, or -1.
int vexkit_viewport_set_viewport(char* name, VexviewportItem* viewport);
// The record stored under a name, or null.
VexviewportItem* vexkit_viewport_get_viewport(const char* name);
// Drops every name under which the record is stored (a viewport going away).
void vexkit_viewport_remove_viewport(VexviewportItem* viewport);
