// SPDX-License-Identifier: MIT
// An owning reference to a GObject, released with g_object_unref.
#pragma once

#include <glib-object.h>

#include <memory>

namespace vantix::usbbus {

struct ObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};

template <class T>
using ObjectRef = std::unique_ptr<T, ObjectUnref>;

// Adopt a reference the caller already owns (transfer full).
template <class T>
ObjectRef<T> adopt(T* object) {
    return ObjectRef<T>(object);
}

}  // namespace vantix::usbbus
