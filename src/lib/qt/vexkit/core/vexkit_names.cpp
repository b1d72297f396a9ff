// Named objects of one viewport: the plain name on the viewport that took it
// first, a qualified one ("name@viewport") on every other.
#include "vexkit_names.h"

#include <QApplication>
#include <QObject>
#include <QWidget>

#include <cstdio>
#include <cstring>

#include "VexViewport.h"
#include "gx_names.h"

namespace {

constexpr char kQualifier = '@';

std::string qualified(const QWidget* viewport, const char* name)
{
    char suffix[32];
    snprintf(suffix, sizeof suffix, "%c%p", kQualifier, static_cast<const void*>(viewport));
    return std::string(name) + suffix;
}

// Registered objects are the most derived objects of their classes.
QWidget* childOf(const QWidget* viewport, const void* object)
{
    if (!viewport || !object)
        return nullptr;
    for (QObject* child : viewport->children())
        if (child && dynamic_cast<void*>(child) == object && child->isWidgetType())
            return static_cast<QWidget*>(child);
    return nullptr;
}

// Whether `object` is an item of some viewport.
bool onViewport(const void* object)
{
    if (!object)
        return false;
    for (QWidget* widget : QApplication::allWidgets())
        if (dynamic_cast<void*>(widget) == object)
            return dynamic_cast<VexViewport*>(widget->parentWidget()) != nullptr;
    return false;
}

}  // namespace

QWidget* vexkit_viewport_object(const QWidget* viewport, const char* name, void** other)
{
    if (other)
        *other = nullptr;
    if (!viewport || !name || !*name)
        return nullptr;
    void* plain = Gx_GetObject(name, nullptr);
    if (QWidget* own = childOf(viewport, plain))
        return own;
    if (plain && other && !onViewport(plain))
        *other = plain;
    return childOf(viewport, Gx_GetObject(qualified(viewport, name).c_str(), nullptr));
}

int vexkit_set_viewport_object(const QWidget* viewport, const char* name, const char* class_name,
                               void* object)
{
    if (!name || !*name)
        return -1;
    void* plain = Gx_GetObject(name, nullptr);
    // The plain name stays with a widget of another viewport.
    if (plain && plain != object && viewport && !childOf(viewport, plain) && onViewport(plain))
        return Gx_SetName(qualified(viewport, name).c_str(), class_name, object);
    return Gx_SetName(name, class_name, object);
}

std::string vexkit_viewport_object_name(void* object)
{
    const char* name = object ? Gx_GetName(object, nullptr) : nullptr;
    if (!name)
        return "";
    const char* qualifier = strchr(name, kQualifier);
    return qualifier ? std::string(name, qualifier) : std::string(name);
}
