#pragma once

#include "hl/refcounted.h"

// The constructors and assignments every SDK handle shares: a default null handle (or an object
// where the class says so), adoption of a raw pointer with its own reference, copies that share
// the object (moves copy), and assignment that references the new object before releasing the old.
#define HL_KORVEL_HANDLE_BASICS(Class, Iface)       \
    Class(Iface* p) : hl::RefersTo<Iface>(p) {}     \
    Class(const Class& other) = default;            \
    Class& operator=(const Class& other) = default; \
    Class& operator=(Iface* p) {                    \
        hl::RefersTo<Iface>::operator=(p);          \
        return *this;                               \
    }                                               \
    ~Class() override = default;
