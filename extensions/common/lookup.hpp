// Module-level names, looked up when a call needs them.
//
// The modules behave as Python modules whose functions read their globals at
// call time: callers may replace any module-level name, and a name missing
// from the module falls back to the builtins.  The builtins are those of the
// interpreter that executed the module (what a function defined by an
// imported Python module sees), not those of whichever frame happens to call:
// code run by exec() with builtins of its own does not change what the
// modules find.
#pragma once

#include "pyref.hpp"

namespace vindra {

// The builtins a module's look-ups fall back to (a new reference to the
// dict); called once, when the module is executed.
inline PyObject *interpreter_builtins() noexcept {
    Ref mod = Ref::steal(PyImport_ImportModule("builtins"));
    return mod ? Py_NewRef(PyModule_GetDict(mod.get())) : nullptr;
}

// NameError("name 'x' is not defined"), with `.name` set where the
// interpreter's own NameError carries it (3.10 on).
inline void raise_name_error(PyObject *key) noexcept {
    Ref msg = Ref::steal(PyUnicode_FromFormat("name '%U' is not defined", key));
    Ref exc = msg ? Ref::steal(PyObject_CallOneArg(PyExc_NameError, msg.get())) : Ref();
    if (!exc) return;
#ifdef VINDRA_HAS_NAMED_ERRORS
    if (PyObject_SetAttrString(exc.get(), "name", key) < 0) return;
#endif
    PyErr_SetObject(PyExc_NameError, exc.get());
}

// globals[key], else builtins[key], else NameError: a borrowed reference,
// nullptr with an exception set.  A key's __eq__ may raise; that reaches
// the caller.
inline PyObject *find_global(PyObject *globals, PyObject *builtins, PyObject *key) noexcept {
    PyObject *v = PyDict_GetItemWithError(globals, key);
    if (v || PyErr_Occurred()) return v;
    v = PyDict_GetItemWithError(builtins, key);
    if (v || PyErr_Occurred()) return v;
    raise_name_error(key);
    return nullptr;
}

inline Ref module_global(PyObject *globals, PyObject *builtins, PyObject *key) noexcept {
    return Ref::borrow(find_global(globals, builtins, key));
}

}  // namespace vindra
