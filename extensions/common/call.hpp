// Calls into Python: every call is a vectorcall over a stack array, with
// interned names for methods and keywords.
//
//     call(fn, a, b)                     fn(a, b)
//     call_kw(fn, kwnames, a, b, c)      fn(a, b=c) for kwnames ('b',) -- the
//                                        trailing len(kwnames) values go by keyword
//     call_method(obj, name, a)          obj.name(a), with no bound method made
//     call_method_kw(obj, name, kwnames, a, b)
//
// The keyword count is checked against the values given before any
// arithmetic on it: a keyword tuple longer than the values raises
// SystemError instead of passing a wrapped-around count.
#pragma once

#include "pyref.hpp"

#include <cstddef>

namespace vindra {

namespace call_detail {

inline Py_ssize_t keyword_count(PyObject *kwnames) noexcept {
    return kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
}

// Positional count for `values` arguments of which `kwnames` name the last
// ones; -1 with SystemError when there are more names than values.
inline Py_ssize_t positional_count(PyObject *kwnames, std::size_t values) noexcept {
    const Py_ssize_t nkw = keyword_count(kwnames);
    if (nkw > static_cast<Py_ssize_t>(values)) {
        PyErr_SetString(PyExc_SystemError, "more keyword names than values in a call");
        return -1;
    }
    return static_cast<Py_ssize_t>(values) - nkw;
}

}  // namespace call_detail

template <typename... A>
Ref call(PyObject *fn, A... args) noexcept {
    // A slot in front of the arguments lets the callee prepend `self` in place.
    PyObject *stack[sizeof...(A) + 1] = {nullptr, args...};
    return Ref::steal(
        PyObject_Vectorcall(fn, stack + 1, sizeof...(A) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

template <typename... A>
Ref call_kw(PyObject *fn, PyObject *kwnames, A... args) noexcept {
    const Py_ssize_t npos = call_detail::positional_count(kwnames, sizeof...(A));
    if (npos < 0) return {};
    PyObject *stack[sizeof...(A) + 1] = {nullptr, args...};
    return Ref::steal(PyObject_Vectorcall(
        fn, stack + 1, static_cast<size_t>(npos) | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames));
}

template <typename... A>
Ref call_method(PyObject *obj, PyObject *name, A... args) noexcept {
    PyObject *stack[sizeof...(A) + 1] = {obj, args...};
    return Ref::steal(PyObject_VectorcallMethod(
        name, stack, (sizeof...(A) + 1) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

template <typename... A>
Ref call_method_kw(PyObject *obj, PyObject *name, PyObject *kwnames, A... args) noexcept {
    const Py_ssize_t npos = call_detail::positional_count(kwnames, sizeof...(A));
    if (npos < 0) return {};
    PyObject *stack[sizeof...(A) + 1] = {obj, args...};
    return Ref::steal(PyObject_VectorcallMethod(
        name, stack, static_cast<size_t>(npos + 1) | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames));
}

}  // namespace vindra
