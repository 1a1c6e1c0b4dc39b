// Attribute access by an interned name, straight through generic attribute
// access where the object's type uses it: the same look-up, errors and
// exception context as PyObject_GetAttr and PyObject_SetAttr, without the
// checks and the name interning those add around it (about 20 instructions
// a read and 50 a store on 3.12).
#pragma once

#include "compiler.hpp"
#include "pyref.hpp"

namespace vindra {

namespace attributes_detail {

// What PyObject_GetAttr adds to an AttributeError that generic attribute
// access lets through (a descriptor's own, say): `name` and `obj`, unless
// the exception already carries one of them (3.10 on).  An error while
// setting them replaces the original.
VINDRA_NOINLINE VINDRA_COLD inline void add_context(PyObject *obj, PyObject *name) noexcept {
#ifdef VINDRA_HAS_NAMED_ERRORS
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return;
#ifdef VINDRA_HAS_RAISED_EXCEPTION
    PyObject *exc = PyErr_GetRaisedException();
#else
    PyObject *type, *exc, *tb;
    PyErr_Fetch(&type, &exc, &tb);
    PyErr_NormalizeException(&type, &exc, &tb);
#endif
    bool augment = PyErr_GivenExceptionMatches(exc, PyExc_AttributeError);
    if (augment) {
        auto *e = reinterpret_cast<PyAttributeErrorObject *>(exc);
        augment = !e->name && !e->obj;
    }
    if (augment && (PyObject_SetAttrString(exc, "name", name) < 0 ||
                    PyObject_SetAttrString(exc, "obj", obj) < 0)) {
#ifdef VINDRA_HAS_RAISED_EXCEPTION
        Py_DECREF(exc);
#else
        Py_XDECREF(type);
        Py_XDECREF(exc);
        Py_XDECREF(tb);
#endif
        return;
    }
#ifdef VINDRA_HAS_RAISED_EXCEPTION
    PyErr_SetRaisedException(exc);
#else
    PyErr_Restore(type, exc, tb);
#endif
#else
    (void)obj;
    (void)name;
#endif
}

}  // namespace attributes_detail

// `obj.<name>`, name an interned str: a new reference, nullptr on error.
inline PyObject *get_attr(PyObject *obj, PyObject *name) noexcept {
    if (Py_TYPE(obj)->tp_getattro != PyObject_GenericGetAttr) return PyObject_GetAttr(obj, name);
    PyObject *v = PyObject_GenericGetAttr(obj, name);
    if (!v) attributes_detail::add_context(obj, name);
    return v;
}

// `obj.<name> = value`, name an interned str: false with an exception set
// on failure.  The modules' own set_attr(st, obj, id, value) follow the same
// convention.
inline bool set_attr(PyObject *obj, PyObject *name, PyObject *value) noexcept {
    if (Py_TYPE(obj)->tp_setattro == PyObject_GenericSetAttr)
        return PyObject_GenericSetAttr(obj, name, value) == 0;
    return PyObject_SetAttr(obj, name, value) == 0;
}

}  // namespace vindra
