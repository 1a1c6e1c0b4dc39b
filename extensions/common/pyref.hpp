// Owning reference to a Python object: the one RAII type of the extensions.
//
// A Ref owns exactly one strong reference (or none).  Every path that leaves a
// scope, error paths included, releases what it took; ownership moves out of a
// Ref only through release().
#pragma once

#include "compat.hpp"

#include <utility>

namespace vindra {

class Ref {
public:
    Ref() noexcept = default;
    // Takes over a new reference (possibly NULL, which marks a failure).
    static Ref steal(PyObject *o) noexcept { return Ref(o); }
    // Adds a reference to a borrowed object.
    static Ref borrow(PyObject *o) noexcept {
        Py_XINCREF(o);
        return Ref(o);
    }

    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    Ref(Ref &&other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    Ref &operator=(Ref &&other) noexcept {
        if (this != &other) {
            PyObject *old = p_;
            p_ = other.p_;
            other.p_ = nullptr;
            Py_XDECREF(old);
        }
        return *this;
    }
    ~Ref() { Py_XDECREF(p_); }

    PyObject *get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // Hands the reference to the caller (for returning to the interpreter).
    PyObject *release() noexcept { return std::exchange(p_, nullptr); }

private:
    explicit Ref(PyObject *o) noexcept : p_(o) {}
    PyObject *p_ = nullptr;
};

}  // namespace vindra
