// The objects a module's state holds, declared once.
//
// A module lists everything it keeps (interned names, texts of its own,
// numbers its algorithms use) in one X-macro table of rows X(id, value):
//
//     #define MODULE_OBJECTS(X)  X(open, "open") X(minus_one, -1) X(half, 0.5)
//
// and gets from it an enum of ids and a table of values:
//
//     enum class Obj : int { MODULE_OBJECTS(VINDRA_OBJECT_ID) count };
//     constexpr vindra::Constant kObjects[] = {MODULE_OBJECTS(VINDRA_OBJECT_VALUE)};
//
// A text becomes an interned str, an integer an int, a floating-point
// literal a float.  ObjectTable makes them when the module is executed and
// visits and clears them with the rest of the state.
#pragma once

#include "pyref.hpp"

#include <cstddef>

#define VINDRA_OBJECT_ID(id, value) id,
#define VINDRA_OBJECT_VALUE(id, value) ::vindra::Constant(value),

namespace vindra {

// A value of the table, as written in the source.
struct Constant {
    enum Kind : unsigned char { Text, Int, Float };
    Kind kind;
    const char *text = nullptr;
    long integer = 0;
    double real = 0.0;

    constexpr Constant(const char *t) noexcept : kind(Text), text(t) {}
    constexpr Constant(int i) noexcept : kind(Int), integer(i) {}
    constexpr Constant(long i) noexcept : kind(Int), integer(i) {}
    constexpr Constant(double d) noexcept : kind(Float), real(d) {}

    // A new reference; nullptr with an exception set on failure.
    PyObject *make() const noexcept {
        switch (kind) {
            case Text: return PyUnicode_InternFromString(text);
            case Int: return PyLong_FromLong(integer);
            case Float: return PyFloat_FromDouble(real);
        }
        return nullptr;
    }
};

// Same text, usable in static_asserts over the tables.
constexpr bool same_text(const char *a, const char *b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

template <typename Id, std::size_t N>
class ObjectTable {
public:
    bool make(const Constant (&values)[N]) noexcept {
        for (std::size_t i = 0; i < N; ++i)
            if (!(objects_[i] = values[i].make())) return false;
        return true;
    }
    PyObject *operator[](Id id) const noexcept { return objects_[static_cast<std::size_t>(id)]; }

    int traverse(visitproc visit, void *arg) const noexcept {
        for (PyObject *o : objects_) Py_VISIT(o);
        return 0;
    }
    void clear() noexcept {
        for (PyObject *&o : objects_) Py_CLEAR(o);
    }

private:
    PyObject *objects_[N] = {};
};

}  // namespace vindra
