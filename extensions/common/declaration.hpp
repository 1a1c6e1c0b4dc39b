// One declaration per callable gives its argument binding, its defaults and
// its signature text.
//
// A module describes each of its functions or methods once:
//
//     {.name = "inspectFile",
//      .params = {{{"filename"}, {"ftype", "''"}, {"forceTitles", "False"}}},
//      .doc = "Describe what a data file holds."}
//
// From that row come the interned parameter names and the default objects
// the binder uses (Bound, made when the module is executed) and, at compile
// time, the docstring with the text signature in front that `inspect` and
// help() read (signed_docs).  The three cannot drift apart.
#pragma once

#include "binding.hpp"
#include "compiler.hpp"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace vindra {

struct Param {
    const char *name = nullptr;
    const char *default_ = nullptr;  // a Python literal; nullptr for a required parameter
};

template <int MaxParams>
struct Declaration {
    const char *name;
    std::array<Param, MaxParams> params;
    const char *doc;  // nullptr: no docstring beyond the signature
};

// The functions below take a Declaration or any row of a module's own table
// with the same .name, .params and .doc (a row that also names its
// implementation, say).
template <typename Row>
constexpr int param_count(const Row &d) {
    const int max = static_cast<int>(d.params.size());
    int n = 0;
    while (n < max && d.params[n].name) ++n;
    return n;
}

// Whether `list`, a comma-separated list of identifiers as the preprocessor
// writes a macro's `__VA_ARGS__`, names the row's parameters, all of them and
// in order.  A body names the positions of its bound arguments so (an enum of
// the same list) and checks them with this at compile time, so that a
// parameter added to, removed from or moved in a row stops the build until
// the body follows.  One trailing underscore on a name is ignored: it leaves
// the plain name to a function or a variable of the body (`filename_` for
// the parameter, `filename` a local holding its argument).
template <typename Row>
constexpr bool names_params(const Row &d, const char *list) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    int i = 0;
    const char *p = list;
    while (true) {
        while (blank(*p)) ++p;
        if (!*p) return i == param_count(d);
        const char *start = p;
        while (*p && *p != ',' && !blank(*p)) ++p;
        const char *end = p;
        if (end - start > 1 && end[-1] == '_') --end;
        if (i >= param_count(d)) return false;
        const char *want = d.params[i++].name;
        for (const char *q = start; q != end; ++q, ++want)
            if (*q != *want) return false;
        if (*want) return false;
        while (blank(*p)) ++p;
        if (*p == ',') ++p;
    }
}

// ---------------------------------------------------------------------------
// Signature text, built at compile time.

template <std::size_t Capacity>
struct DocText {
    char text[Capacity] = {};
    constexpr const char *c_str() const { return text; }
};

namespace declaration_detail {

template <std::size_t Capacity>
struct Writer {
    DocText<Capacity> &out;
    std::size_t at = 0;
    // Writing past the capacity is not a constant expression: an overlong
    // docstring stops the build.
    constexpr void put(const char *s) {
        while (*s) out.text[at++] = *s++;
        out.text[at] = '\0';
    }
};

}  // namespace declaration_detail

// "name($self, /, a, b=1)\n--\n\n" followed by the docstring; `receiver` is
// "$self" for a method, "$module" for a module function.
template <std::size_t Capacity, typename Row>
constexpr DocText<Capacity> signed_doc(const Row &d, const char *receiver) {
    DocText<Capacity> doc;
    declaration_detail::Writer<Capacity> w{doc};
    w.put(d.name);
    w.put("(");
    w.put(receiver);
    w.put(", /");
    for (int i = 0; i < param_count(d); ++i) {
        w.put(", ");
        w.put(d.params[i].name);
        if (d.params[i].default_) {
            w.put("=");
            w.put(d.params[i].default_);
        }
    }
    w.put(")\n--\n\n");
    if (d.doc) w.put(d.doc);
    return doc;
}

template <std::size_t Capacity, typename Row, std::size_t N>
constexpr std::array<DocText<Capacity>, N> signed_docs(const Row (&table)[N],
                                                       const char *receiver) {
    std::array<DocText<Capacity>, N> docs{};
    for (std::size_t i = 0; i < N; ++i) docs[i] = signed_doc<Capacity>(table[i], receiver);
    return docs;
}

// ---------------------------------------------------------------------------
// The bound form, kept in a module's state.

// A default object from its Python literal: None, True, False, '...', an
// integer or a float.  A new reference.
inline PyObject *literal(const char *text) noexcept {
    if (!std::strcmp(text, "None")) return Py_NewRef(Py_None);
    if (!std::strcmp(text, "False")) return Py_NewRef(Py_False);
    if (!std::strcmp(text, "True")) return Py_NewRef(Py_True);
    if (text[0] == '\'') return PyUnicode_FromStringAndSize(text + 1, std::strlen(text) - 2);
    if (std::strchr(text, '.')) return PyFloat_FromDouble(std::strtod(text, nullptr));
    return PyLong_FromString(text, nullptr, 10);
}

// out[0..n) = args[0..n) for n <= Max <= 12: one jump into a run of
// assignments.  (A loop here becomes a call of memcpy, about 10 instructions
// more for the few arguments of a call.)
template <int Max>
VINDRA_ALWAYS_INLINE inline void copy_arguments(PyObject **out, PyObject *const *args,
                                                Py_ssize_t n) noexcept {
    static_assert(Max <= 12, "copy_arguments copies at most 12");
#define VINDRA_COPY_ARGUMENT(k)                           \
    case k:                                               \
        if constexpr (Max >= k) out[k - 1] = args[k - 1]; \
        [[fallthrough]];
    switch (n) {
        VINDRA_COPY_ARGUMENT(12)
        VINDRA_COPY_ARGUMENT(11)
        VINDRA_COPY_ARGUMENT(10)
        VINDRA_COPY_ARGUMENT(9)
        VINDRA_COPY_ARGUMENT(8)
        VINDRA_COPY_ARGUMENT(7)
        VINDRA_COPY_ARGUMENT(6)
        VINDRA_COPY_ARGUMENT(5)
        VINDRA_COPY_ARGUMENT(4)
        VINDRA_COPY_ARGUMENT(3)
        VINDRA_COPY_ARGUMENT(2)
        VINDRA_COPY_ARGUMENT(1)
        default: break;
    }
#undef VINDRA_COPY_ARGUMENT
}

template <int Max>
struct Bound {
    PyObject *params[Max] = {};    // interned names
    PyObject *defaults[Max] = {};  // nullptr where one is required
    Signature sig{};
    int required = 0;  // parameters up to the last one without a default

    // Fills out[0..Max) with borrowed references: the arguments given, then
    // the defaults.  A positional call that gives every required parameter,
    // the common case, is two fixed copies; anything else takes the
    // interpreter's rules and messages (binding.hpp).
    VINDRA_ALWAYS_INLINE bool bind(PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames,
                                   PyObject *(&out)[Max]) const noexcept {
        if (!kwnames && nargs >= required && nargs <= sig.count) {
            for (int i = 0; i < Max; ++i) out[i] = defaults[i];
            copy_arguments<Max>(out, args, nargs);
            return true;
        }
        return binding_detail::bind_general(sig, args, nargs, kwnames, out);
    }
    // The same for a signature known at compile time to have Count
    // parameters, the first Required of them without a default.
    template <int Count, int Required>
    VINDRA_ALWAYS_INLINE bool bind(PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames,
                                   PyObject *(&out)[Max]) const noexcept {
        static_assert(0 <= Required && Required <= Count && Count <= Max);
        if (!kwnames && nargs >= Required && nargs <= Count) {
            for (int i = Required; i < Count; ++i) out[i] = defaults[i];
            copy_arguments<Max>(out, args, nargs);
            return true;
        }
        return binding_detail::bind_general(sig, args, nargs, kwnames, out);
    }

    // `owner` names the class of a method, nullptr for a module function.
    template <typename Row>
    bool make(const Row &d, const char *owner) noexcept {
        static_assert(sizeof(Row::params) <= sizeof(Param) * Max,
                      "a row with more parameters than Max");
        const int n = param_count(d);
        for (int i = 0; i < n; ++i) {
            const Param &p = d.params[i];
            if (!(params[i] = PyUnicode_InternFromString(p.name))) return false;
            if (p.default_ && !(defaults[i] = literal(p.default_))) return false;
            if (!p.default_) required = i + 1;
        }
        sig = {owner, d.name, params, defaults, n};
        return true;
    }
    int traverse(visitproc visit, void *arg) const noexcept {
        for (PyObject *o : params) Py_VISIT(o);
        for (PyObject *o : defaults) Py_VISIT(o);
        return 0;
    }
    void clear() noexcept {
        for (PyObject *&o : params) Py_CLEAR(o);
        for (PyObject *&o : defaults) Py_CLEAR(o);
    }
};

// The cast a METH_FASTCALL entry point needs to sit in a PyMethodDef.
template <typename F>
PyCFunction as_method(F *f) noexcept {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(f));
}

}  // namespace vindra
