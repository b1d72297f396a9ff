// Named objects, boolean words and null-safe comparison.
#pragma once

typedef void* Gx_ClientData;

// Registers `object` under `name` with its class name. A later call with the same
// name replaces the entry. Returns 0, or -1 for a null or empty name.
int Gx_SetName(const char* name, const char* class_name, void* object);

// Object registered under `name`; when class_name is not null the entry must also
// have been registered with that class. Null when absent.
void* Gx_GetObject(const char* name, const char* class_name);

// A name under which `object` was registered (the first in byte order), or null.
const char* Gx_GetName(void* object, const char* class_name);

// Forgets every name of `object` (an object about to be deleted).
void Gx_RemoveObject(void* object);

// Accepts 0/1, yes/no, on/off, true/false, y/n, t/f in any letter case.
// Stores 0 or 1 and returns 0; returns -1 (result untouched) for other text.
int Gx_ParseBoolean(const char* text, int* result);

// strcmp with either side allowed to be null: null equals null and sorts first.
int Gx_Strcmp(const char* a, const char* b);
