// The look-up layer of the workshop's operations: module-level names and the
// setting `newfactory` answered from the namespace cache, the constants of
// `C`, the fetch of an engine's operation, the workshop's own state from an
// instance, and the interpreter's watchers that keep the caches honest.
#include "workshop.hpp"

#include <new>
#include <utility>

namespace graftery {

#ifndef VINDRA_HAS_MODULE_BY_DEF
State *state_of(PyObject *self) noexcept {
    auto own = [](PyObject *t) -> State * {
        PyTypeObject *tp = reinterpret_cast<PyTypeObject *>(t);
        if (!(tp->tp_flags & Py_TPFLAGS_HEAPTYPE)) return nullptr;
        PyObject *m = reinterpret_cast<PyHeapTypeObject *>(tp)->ht_module;
        return m && PyModule_GetDef(m) == &module_def ? static_cast<State *>(PyModule_GetState(m))
                                                      : nullptr;
    };
    PyTypeObject *tp = Py_TYPE(self);
    if (State *st = own(reinterpret_cast<PyObject *>(tp))) return st;
    // A subclass: the workshop class is further up its method resolution order.
    PyObject *mro = tp->tp_mro;
    for (Py_ssize_t i = 1; mro && i < PyTuple_GET_SIZE(mro); ++i)
        if (State *st = own(PyTuple_GET_ITEM(mro, i))) return st;
    PyErr_SetString(PyExc_TypeError, "not a graftery workshop");
    return nullptr;
}
#endif

// vindra::find_global with the module's namespace answered from its cache:
// the namespace, then the builtins of the interpreter that executed the
// module, else NameError.  Called once global() has found nothing kept.
Ref lookup_global(State *st, Obj n) noexcept {
    PyObject *key = st->obj[n];
    PyObject *v;
    if (!st->global_names.look_up(st->globals, key, n, &v))
        v = PyDict_GetItemWithError(st->globals, key);
    if (v) return Ref::borrow(v);
    if (PyErr_Occurred()) return {};
    v = PyDict_GetItemWithError(st->builtins, key);
    if (v) return Ref::borrow(v);
    if (!PyErr_Occurred()) vindra::raise_name_error(key);
    return {};
}

int setting_truth(State *st, PyObject *kept) noexcept {
    // Held across its truth test, whose __bool__ may rebind the setting.
    Ref v = kept ? Ref::borrow(kept) : lookup_global(st, Obj::newfactory);
    return v ? PyObject_IsTrue(v.get()) : -1;
}

#ifdef GRAFTERY_FETCH_BY_TYPE_LOOKUP
namespace {

// What generic attribute access finds for `obj.<n>` when the type's entry is
// a method: the instance dict's value of that name, else nothing
// (nullptr with no exception).  The dict an instance keeps inline is made
// here; 3.13 keeps the values inline after that, so the object's attribute
// loads stay specialised.
Ref instance_value(PyObject *obj, PyObject *n) noexcept {
    if (Py_TYPE(obj)->tp_dictoffset == 0) return {};
    Ref dict = Ref::steal(PyObject_GenericGetDict(obj, nullptr));
    if (!dict) return {};
    return Ref::borrow(PyDict_GetItemWithError(dict.get(), n));
}

}  // namespace
#endif

Method fetch(PyObject *obj, PyObject *n) noexcept {
    Method m;
#ifdef VINDRA_USE_UNBOUND_METHOD_LOAD
    // The interpreter's own method load: a plain function found on the type
    // comes back unbound, with no bound-method object made (declared up to
    // 3.12).
    PyObject *fn = nullptr;
    const int unbound = _PyObject_GetMethod(obj, n, &fn);
    m.fn = Ref::steal(fn);
    if (unbound && fn) m.self = obj;
#else
#ifdef GRAFTERY_FETCH_BY_TYPE_LOOKUP
    // 3.13 declares no such load, and a bound method costs about 300
    // instructions a call: the same steps as generic attribute access, the
    // type's method (a plain function, or a C method's descriptor: any
    // descriptor whose type says that calling it with the object in front
    // is the same as binding it) held before the instance dict is read (a
    // key's __eq__ there may change the class), and kept unbound when the
    // dict has nothing of that name.
    PyTypeObject *tp = Py_TYPE(obj);
    if (tp->tp_getattro == PyObject_GenericGetAttr) {
        Ref descr = Ref::borrow(_PyType_Lookup(tp, n));
        if (descr && PyType_HasFeature(Py_TYPE(descr.get()), Py_TPFLAGS_METHOD_DESCRIPTOR)) {
            m.fn = instance_value(obj, n);
            if (!m.fn && !PyErr_Occurred()) {
                m.fn = std::move(descr);
                m.self = obj;
            }
            return m;
        }
    }
#endif
    m.fn = Ref::steal(vindra::get_attr(obj, n));
#endif
    return m;
}

#ifdef GRAFTERY_CACHES
namespace {

// The dict in which generic attribute access finds `c.<key>` first, when it
// looks nowhere else: a plain module's namespace (no module type attribute
// carries the constants' names), or the instance dict at the offset that
// the object's own class gives (a `types.SimpleNamespace`; an instance of a
// class statement's class before 3.11, which later keeps its dict managed)
// when that class has nothing of that name.  nullptr for anything else,
// which takes the full path.
PyObject *holding_dict(State *st, PyObject *c, PyObject *key, Obj n) noexcept {
    if (PyModule_CheckExact(c)) return PyModule_GetDict(c);
    PyTypeObject *tp = Py_TYPE(c);
    if (tp->tp_dictoffset <= 0 || !st->holders.finds(tp, key, n, nullptr)) return nullptr;
    // Read after the class look-up, which may have run code.
    PyObject *d = *reinterpret_cast<PyObject **>(reinterpret_cast<char *>(c) + tp->tp_dictoffset);
    return d && PyDict_CheckExact(d) ? d : nullptr;
}

}  // namespace
#endif

// Only a holder whose namespace the cache may answer for is read directly;
// any other is read in full, so that its look-up runs exactly once.
Ref constant(State *st, Obj n) noexcept {
    Ref c = global(st, Obj::C);
    if (!c) return {};
    PyObject *key = st->obj[n];
#ifdef GRAFTERY_CACHES
    if (PyObject *d = holding_dict(st, c.get(), key, n)) {
        PyObject *v;
        if (st->constants.find(d, key, n, &v)) {
            if (v) return Ref::borrow(v);
            if (PyErr_Occurred()) return {};
        }
    }
#endif
    return attr(c.get(), key);
}

#ifdef GRAFTERY_WATCHERS
// ---------------------------------------------------------------------------
// The interpreter's watchers.  A callback learns nothing but what changed,
// so it finds the change counters in the interpreter's own dict.

namespace {

constexpr char kWatchersKey[] = "tarsel.vindra.util.graftery.watchers";

Watchers *watchers_of_this_interpreter() noexcept {
    PyObject *d = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (!d) return nullptr;
    PyObject *pending = PyErr_GetRaisedException();
    PyObject *capsule = PyDict_GetItemString(d, kWatchersKey);
    Watchers *w =
        capsule ? static_cast<Watchers *>(PyCapsule_GetPointer(capsule, kWatchersKey)) : nullptr;
    PyErr_Clear();
    PyErr_SetRaisedException(pending);
    return w;
}

int dict_changed(PyDict_WatchEvent, PyObject *, PyObject *, PyObject *) noexcept {
    if (Watchers *w = watchers_of_this_interpreter()) ++w->dict_changes;
    return 0;
}

int type_changed(PyTypeObject *) noexcept {
    if (Watchers *w = watchers_of_this_interpreter()) ++w->type_changes;
    return 0;
}

void release_watchers(PyObject *capsule) noexcept {
    auto *w = static_cast<Watchers *>(PyCapsule_GetPointer(capsule, kWatchersKey));
    if (!w) {
        PyErr_Clear();
        return;
    }
    PyObject *pending = PyErr_GetRaisedException();
    if (w->dict_id >= 0 && PyDict_ClearWatcher(w->dict_id) < 0) PyErr_Clear();
    if (w->type_id >= 0 && PyType_ClearWatcher(w->type_id) < 0) PyErr_Clear();
    PyErr_SetRaisedException(pending);
    delete w;
}

}  // namespace

Watchers *interpreter_watchers(PyObject **owner) noexcept {
    PyObject *d = PyInterpreterState_GetDict(PyInterpreterState_Get());
    if (!d) {
        PyErr_SetString(PyExc_RuntimeError, "the interpreter has no dict");
        return nullptr;
    }
    Ref key = Ref::steal(PyUnicode_FromString(kWatchersKey));
    if (!key) return nullptr;
    if (PyObject *capsule = PyDict_GetItemWithError(d, key.get())) {
        *owner = Py_NewRef(capsule);
        return static_cast<Watchers *>(PyCapsule_GetPointer(capsule, kWatchersKey));
    }
    if (PyErr_Occurred()) return nullptr;
    auto *w = new (std::nothrow) Watchers;
    if (!w) {
        PyErr_NoMemory();
        return nullptr;
    }
    // With every watcher id taken the caches stay off: each call looks up.
    if ((w->dict_id = PyDict_AddWatcher(dict_changed)) < 0) PyErr_Clear();
    if ((w->type_id = PyType_AddWatcher(type_changed)) < 0) PyErr_Clear();
    Ref capsule = Ref::steal(PyCapsule_New(w, kWatchersKey, release_watchers));
    if (!capsule) {
        if (w->dict_id >= 0) PyDict_ClearWatcher(w->dict_id);
        if (w->type_id >= 0) PyType_ClearWatcher(w->type_id);
        delete w;
        return nullptr;
    }
    if (PyDict_SetItem(d, key.get(), capsule.get()) < 0) return nullptr;
    *owner = capsule.release();
    return w;
}
#endif

}  // namespace graftery
