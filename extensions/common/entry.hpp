// The entry points of a module's callables, made from its table of
// declarations (declaration.hpp).
//
// A module lists its callables once, in a table of rows that name each one,
// its parameters, defaults and docstring, and its body:
//
//     PyObject *body(State *st, PyObject *owner, PyObject *const *args);
//
// where `owner` is the module (or the instance of a method) and args[i] the
// bound argument of parameter i, a default where none was given.  From the
// row, at compile time, come the entry point's binding (its parameter counts
// as constants), its docstring with the text signature in front, and its
// place in the method table; nothing about a callable is written twice.
//
// The state must hold one vindra::Bound per row, in the order of the table,
// as `bound`.
#pragma once

#include "declaration.hpp"

#include <array>
#include <cstddef>
#include <utility>

namespace vindra {

// The number of parameters up to the last one without a default.
template <typename Row>
constexpr int required_params(const Row &row) {
    int required = 0;
    for (int i = 0; i < param_count(row); ++i)
        if (!row.params[i].default_) required = i + 1;
    return required;
}

// A METH_FASTCALL | METH_KEYWORDS entry point: the owner's state (none,
// with an exception set, ends the call), the arguments bound as row F of
// Rows declares them, then the row's body.
template <auto StateOf, const auto &Rows, std::size_t F>
PyObject *entry(PyObject *owner, PyObject *const *args, Py_ssize_t nargsf,
                PyObject *kwnames) noexcept {
    constexpr const auto &row = Rows[F];
    constexpr int kMax = static_cast<int>(row.params.size());
    auto *st = StateOf(owner);
    if (!st) return nullptr;
    PyObject *bound[kMax > 0 ? kMax : 1];
    if (!st->bound[F].template bind<param_count(row), required_params(row)>(
            args, PyVectorcall_NARGS(nargsf), kwnames, bound))
        return nullptr;
    return row.impl(st, owner, bound);
}

namespace entry_detail {

template <auto StateOf, const auto &Rows, const auto &Docs, std::size_t... F>
std::array<PyMethodDef, sizeof...(F) + 1> method_table(std::index_sequence<F...>) noexcept {
    return {{{Rows[F].name, as_method(&entry<StateOf, Rows, F>), METH_FASTCALL | METH_KEYWORDS,
              Docs[F].c_str()}...,
             {nullptr, nullptr, 0, nullptr}}};
}

}  // namespace entry_detail

// The method table of a module's functions, one row each, in the order of
// the table, with the sentinel.  Docs holds the signed docstrings
// (signed_docs) made from the same table.
template <auto StateOf, const auto &Rows, const auto &Docs>
std::array<PyMethodDef, std::size(Rows) + 1> method_table() noexcept {
    static_assert(std::size(Rows) == std::size(Docs), "a docstring for each row");
    return entry_detail::method_table<StateOf, Rows, Docs>(
        std::make_index_sequence<std::size(Rows)>());
}

}  // namespace vindra
