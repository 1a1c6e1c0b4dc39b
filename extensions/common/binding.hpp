// Argument binding for METH_FASTCALL | METH_KEYWORDS entry points, with the
// rules and the TypeError messages of the running interpreter for a Python
// function whose parameters are all positional-or-keyword.
#pragma once

#include "compiler.hpp"
#include "pyref.hpp"

#include <string>

namespace vindra {

struct Signature {
    const char *owner;  // the class of a method (counts `self`); nullptr for a function
    const char *name;
    PyObject *const *params;    // interned parameter names
    PyObject *const *defaults;  // per parameter; nullptr where one is required
    int count;
};

namespace binding_detail {

// The interpreter names a function by its qualified name from 3.10 on.
inline std::string display_name(const Signature &sig) {
#ifdef VINDRA_HAS_NAMED_ERRORS
    if (sig.owner) return std::string(sig.owner) + "." + sig.name + "()";
#endif
    return std::string(sig.name) + "()";
}

inline void too_many_positional(const Signature &sig, Py_ssize_t nargs) {
    const Py_ssize_t self = sig.owner ? 1 : 0;
    const Py_ssize_t argcount = sig.count + self, given = nargs + self;
    Py_ssize_t defcount = 0;
    for (int i = 0; i < sig.count; ++i) defcount += sig.defaults[i] != nullptr;
    const std::string fn = display_name(sig);
    const char *verb = given == 1 ? "was" : "were";
    if (defcount)
        PyErr_Format(PyExc_TypeError,
                     "%s takes from %zd to %zd positional arguments but %zd %s given", fn.c_str(),
                     argcount - defcount, argcount, given, verb);
    else
        PyErr_Format(PyExc_TypeError, "%s takes %zd positional argument%s but %zd %s given",
                     fn.c_str(), argcount, argcount == 1 ? "" : "s", given, verb);
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'"
inline void missing_arguments(const Signature &sig, PyObject *const *out) {
    Ref names = Ref::steal(PyList_New(0));
    if (!names) return;
    for (int i = 0; i < sig.count; ++i) {
        if (out[i] || sig.defaults[i]) continue;
        Ref r = Ref::steal(PyObject_Repr(sig.params[i]));
        if (!r || PyList_Append(names.get(), r.get()) < 0) return;
    }
    const Py_ssize_t n = PyList_GET_SIZE(names.get());
    Ref text = Ref::borrow(PyList_GET_ITEM(names.get(), n - 1));
    if (n > 1) {
        Ref head = Ref::steal(PyList_GetSlice(names.get(), 0, n - 1));
        Ref sep = head ? Ref::steal(PyUnicode_FromString(", ")) : Ref();
        Ref joined = sep ? Ref::steal(PyUnicode_Join(sep.get(), head.get())) : Ref();
        if (!joined) return;
        text = Ref::steal(
            PyUnicode_FromFormat(n == 2 ? "%U and %U" : "%U, and %U", joined.get(), text.get()));
        if (!text) return;
    }
    PyErr_Format(PyExc_TypeError, "%s missing %zd required positional argument%s: %U",
                 display_name(sig).c_str(), n, n == 1 ? "" : "s", text.get());
}

// The parameter a keyword names: by pointer first (keywords are nearly always
// interned), then by value; -1 when there is none.
inline int keyword_index(const Signature &sig, PyObject *key) {
    for (int i = 0; i < sig.count; ++i)
        if (sig.params[i] == key) return i;
    for (int i = 0; i < sig.count; ++i)
        if (PyUnicode_Compare(sig.params[i], key) == 0) return i;
    return -1;
}

// What a keyword names: a parameter's index, kSelf for the `self` of a
// method, kNoParam, or kFailed with an exception set.  An exact str is
// matched without running code.  Any other keyword (a str subclass) is
// compared as the interpreter compares it, `keyword == name` for each name
// in parameter order with `self` first, so that its own `__eq__` runs as
// often, in the same order, and may raise.
constexpr int kSelf = -2, kNoParam = -1, kFailed = -3;
inline int keyword_target(const Signature &sig, PyObject *key) {
    if (PyUnicode_CheckExact(key)) {
        const int i = keyword_index(sig, key);
        if (i >= 0) return i;
        return sig.owner && PyUnicode_CompareWithASCIIString(key, "self") == 0 ? kSelf : kNoParam;
    }
    if (sig.owner) {
        Ref self = Ref::steal(PyUnicode_InternFromString("self"));
        if (!self) return kFailed;
        const int eq = PyObject_RichCompareBool(key, self.get(), Py_EQ);
        if (eq) return eq < 0 ? kFailed : kSelf;
    }
    for (int i = 0; i < sig.count; ++i) {
        const int eq = PyObject_RichCompareBool(key, sig.params[i], Py_EQ);
        if (eq) return eq < 0 ? kFailed : i;
    }
    return kNoParam;
}

// The interpreter's order: keywords are matched first, then surplus
// positional arguments and missing ones are reported.
VINDRA_NOINLINE inline bool bind_general(const Signature &sig, PyObject *const *args,
                                         Py_ssize_t nargs, PyObject *kwnames, PyObject **out) {
    for (Py_ssize_t i = 0; i < sig.count; ++i) out[i] = i < nargs ? args[i] : nullptr;
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject *key = PyTuple_GET_ITEM(kwnames, k);
        if (!PyUnicode_Check(key)) {
            PyErr_Format(PyExc_TypeError, "%s keywords must be strings", display_name(sig).c_str());
            return false;
        }
        const int i = keyword_target(sig, key);
        if (i == kFailed) return false;
        // `self` is a parameter of a method too, and always given.
        if (i == kSelf || (i >= 0 && out[i])) {
            PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%S'",
                         display_name(sig).c_str(), key);
            return false;
        }
        if (i < 0) {
            PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'",
                         display_name(sig).c_str(), key);
            return false;
        }
        out[i] = args[nargs + k];
    }
    if (nargs > sig.count) {
        too_many_positional(sig, nargs);
        return false;
    }
    for (int i = 0; i < sig.count; ++i) {
        if (out[i]) continue;
        if (!sig.defaults[i]) {
            missing_arguments(sig, out);
            return false;
        }
        out[i] = sig.defaults[i];
    }
    return true;
}

}  // namespace binding_detail

}  // namespace vindra
