// Named objects of one viewport. Layers and pickers are shared by name
// between the items of a viewport; an object of that name on another
// viewport is never taken. The first viewport to use a name holds it as it
// is; the same name on another viewport is registered qualified by that
// viewport, so every viewport finds its own object and deleting one leaves
// the others' alone.
#pragma once

#include <string>

class QWidget;

// The widget registered under `name` for `viewport` (one of its children),
// or null. When `other` is given it receives the object that holds the
// plain name without being an item of any viewport (a name taken by
// another kind of object), or null.
QWidget* vexkit_viewport_object(const QWidget* viewport, const char* name, void** other = nullptr);

// Registers `object`, a child of `viewport`, under `name` for that viewport.
// Returns 0, or -1 for a null or empty name.
int vexkit_set_viewport_object(const QWidget* viewport, const char* name, const char* class_name,
                               void* object);

// The name `object` was registered under, without a viewport's qualifier;
// "" when it has none.
std::string vexkit_viewport_object_name(void* object);
