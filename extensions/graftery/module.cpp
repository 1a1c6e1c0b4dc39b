// The module `tarsel.vindra.util.graftery`: its state, its initialisation
// and the workshop class, whose methods bind their arguments from the table
// of operations.  The look-ups the operations make live in lookups.cpp.
#include "optable.hpp"

#include <structmember.h>

#include <cstring>
#include <new>
#include <utility>

namespace graftery {

namespace {

inline State *module_state(PyObject *m) { return static_cast<State *>(PyModule_GetState(m)); }

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// The workshop class.

// Every operation's entry point (workshop.hpp), in the order of the table.
using Entry = PyObject *(*)(PyObject *, PyObject *const *, Py_ssize_t, PyObject *);
constexpr Entry kEntries[kOpCount] = {
#define GRAFTERY_ENTRY_OF(id) &entry<Op::id, op_##id>,
    GRAFTERY_OPS(GRAFTERY_ENTRY_OF)
#undef GRAFTERY_ENTRY_OF
};

// `__init__` is both the class's own attribute and its tp_init slot.
int workshop_init(PyObject *self, PyObject *args, PyObject *kwargs) noexcept {
    State *st = state_of(self);
    if (!st) return -1;
    const Py_ssize_t n = PyTuple_GET_SIZE(args);
    Ref full = Ref::steal(PyTuple_New(n + 1));
    if (!full) return -1;
    PyTuple_SET_ITEM(full.get(), 0, Py_NewRef(self));
    for (Py_ssize_t i = 0; i < n; ++i)
        PyTuple_SET_ITEM(full.get(), i + 1, Py_NewRef(PyTuple_GET_ITEM(args, i)));
    Ref done = Ref::steal(PyObject_Call(st->descr[static_cast<int>(Op::init)], full.get(), kwargs));
    return done ? 0 : -1;
}

#ifdef GRAFTERY_MANAGED_DICT
// The interpreter keeps the instance dict and the weak references; the
// managed dict is traversed and cleared with what each version declares
// (compat.hpp).

int workshop_traverse(PyObject *self, visitproc visit, void *arg) noexcept {
    Py_VISIT(Py_TYPE(self));
    return GRAFTERY_VISIT_MANAGED_DICT(self, visit, arg);
}

int workshop_clear(PyObject *self) noexcept {
    GRAFTERY_CLEAR_MANAGED_DICT(self);
    return 0;
}

// Clearing the attributes may free the next workshop of a chain, and that
// the next: the trashcan defers the deeper ones, as for the interpreter's
// own containers, so that a long chain is not freed by a recursion of its
// length.  (The managed dict's values are no dict with a trashcan of its own.)
void workshop_dealloc(PyObject *self) noexcept {
    PyTypeObject *tp = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    Py_TRASHCAN_BEGIN(self, workshop_dealloc)
    PyObject_ClearWeakRefs(self);
    workshop_clear(self);
    tp->tp_free(self);
    Py_DECREF(tp);
    Py_TRASHCAN_END
}

// The head of the instance's list of weak references, as a class statement's
// `__weakref__` gives it.
PyObject *get_weakref(PyObject *self, void *) noexcept {
    State *st = state_of(self);
    if (!st) return nullptr;
    Ref refs = Ref::steal(PyObject_CallOneArg(st->getweakrefs, self));
    if (!refs) return nullptr;
    if (!PyList_Check(refs.get()) || PyList_GET_SIZE(refs.get()) == 0) Py_RETURN_NONE;
    return Py_NewRef(PyList_GET_ITEM(refs.get(), 0));
}

// `w.__dict__ = d`.  3.13's generic setter swaps the dict but leaves the
// inline attributes in force, which attribute access then keeps reading:
// the old namespace is dropped first, so that only the new dict counts.
int set_dict(PyObject *self, PyObject *value, void *) noexcept {
#ifdef VINDRA_HAS_PUBLIC_MANAGED_DICT
    if (!value) {
        PyErr_SetString(PyExc_TypeError, "cannot delete __dict__");
        return -1;
    }
    if (!PyDict_Check(value)) {
        PyErr_Format(PyExc_TypeError, "__dict__ must be set to a dictionary, not a '%.200s'",
                     Py_TYPE(value)->tp_name);
        return -1;
    }
    Ref keep = Ref::borrow(value);
    PyObject_ClearManagedDict(self);
#endif
    return PyObject_GenericSetDict(self, value, nullptr);
}

constexpr unsigned long kLayoutFlags = Py_TPFLAGS_MANAGED_DICT | Py_TPFLAGS_MANAGED_WEAKREF;
constexpr int kBasicSize = sizeof(PyObject);  // a bare header: 3.13 then keeps values inline

PyMemberDef workshop_members[] = {
    {nullptr, 0, 0, 0, nullptr},
};
#else
int workshop_traverse(PyObject *self, visitproc visit, void *arg) noexcept {
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(reinterpret_cast<Workshop *>(self)->dict);
    return 0;
}

int workshop_clear(PyObject *self) noexcept {
    Py_CLEAR(reinterpret_cast<Workshop *>(self)->dict);
    return 0;
}

// Reached for the workshop class and its subclasses that keep its layout
// (a subclass with a built-in base has that base's dealloc).  The trashcan
// as above, so that every version frees a long chain the same way.
void workshop_dealloc(PyObject *self) noexcept {
    PyTypeObject *tp = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    Py_TRASHCAN_BEGIN(self, workshop_dealloc)
    if (reinterpret_cast<Workshop *>(self)->weakreflist) PyObject_ClearWeakRefs(self);
    workshop_clear(self);
    tp->tp_free(self);
    Py_DECREF(tp);
    Py_TRASHCAN_END
}

// The descriptor may be applied to an instance of any subclass, one with a
// built-in base too: the list is where the instance's own class keeps it.
PyObject *get_weakref(PyObject *self, void *) noexcept {
    const Py_ssize_t offset = Py_TYPE(self)->tp_weaklistoffset;
    PyObject *w = offset > 0
                      ? *reinterpret_cast<PyObject **>(reinterpret_cast<char *>(self) + offset)
                      : nullptr;
    return Py_NewRef(w ? w : Py_None);
}

int set_dict(PyObject *self, PyObject *value, void *context) noexcept {
    return PyObject_GenericSetDict(self, value, context);
}

constexpr unsigned long kLayoutFlags = 0;
constexpr int kBasicSize = sizeof(Workshop);

PyMemberDef workshop_members[] = {
    {"__dictoffset__", T_PYSSIZET, offsetof(Workshop, dict), READONLY, nullptr},
    {"__weaklistoffset__", T_PYSSIZET, offsetof(Workshop, weakreflist), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};
#endif

// The class's method table, made once when the library is loaded: the
// class refers to it for as long as it lives, and the classes of all
// modules (one per interpreter) share it, docstrings included (kDocs).
template <int... I>
std::array<PyMethodDef, sizeof...(I) + 1> method_table(std::integer_sequence<int, I...>) {
    return {{{kOps[I].name, vindra::as_method(kEntries[I]),
              METH_FASTCALL | METH_KEYWORDS | (I == static_cast<int>(Op::init) ? METH_COEXIST : 0),
              kDocs[I].c_str()}...,
             {nullptr, nullptr, 0, nullptr}}};
}
std::array<PyMethodDef, kOpCount + 1> workshop_methods =
    method_table(std::make_integer_sequence<int, kOpCount>());

PyGetSetDef workshop_getset[] = {
    {"__dict__", PyObject_GenericGetDict, set_dict,
     "dictionary for instance variables (if defined)", nullptr},
    {"__weakref__", get_weakref, nullptr, "list of weak references to the object (if defined)",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const char kClassDoc[] =
    "\n    Neural network workshop.\n    \n"
    "    Usage of the modifyModel method with the different styles.\n    ";

// The class namespace in the order of a class statement: each alias right
// after its target (the very same descriptor), the offsets of the instance
// layout left out as a class statement has none.
struct Alias {
    const char *name, *target, *after;
};
constexpr Alias kAliases[] = {
    {"deleteSynapse", "deleteLink", "deleteLink"},
    {"addSynapse", "addLink", "normalizeInputs"},
    {"modifySynapse", "modifyLink", "addSynapse"},
};

bool order_namespace(PyTypeObject *type) {
    PyObject *dict = type->tp_dict;
    Ref old = Ref::steal(PyDict_Copy(dict));
    if (!old) return false;
    PyDict_Clear(dict);
    auto put = [&](const char *key, const char *from) {
        PyObject *v = PyDict_GetItemString(old.get(), from);
        return !v || PyDict_SetItemString(dict, key, v) == 0;
    };
    // Each alias goes right after the name it follows (a target or an alias).
    auto put_aliases_after = [&](const char *key, auto &self_) -> bool {
        for (const Alias &a : kAliases)
            if (!std::strcmp(a.after, key) && (!put(a.name, a.target) || !self_(a.name, self_)))
                return false;
        return true;
    };
    auto put_with_aliases = [&](const char *key) {
        return put(key, key) && put_aliases_after(key, put_aliases_after);
    };
    if (!put("__module__", "__module__") || !put("__doc__", "__doc__")) return false;
    for (const OpSpec &op : kOps)
        if (!put_with_aliases(op.name)) return false;
    if (!put("__dict__", "__dict__") || !put("__weakref__", "__weakref__")) return false;
    // Anything else the interpreter put there keeps its place at the end.
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(old.get(), &pos, &key, &value)) {
        if (PyUnicode_CompareWithASCIIString(key, "__dictoffset__") == 0 ||
            PyUnicode_CompareWithASCIIString(key, "__weaklistoffset__") == 0)
            continue;
        int has = PyDict_Contains(dict, key);
        if (has < 0 || (!has && PyDict_SetItem(dict, key, value) < 0)) return false;
    }
    PyType_Modified(type);
    return true;
}

// ---------------------------------------------------------------------------
// Module state.

bool init_state(State *st) {
    if (!st->obj.make(kObjects)) return false;
    for (int o = 0; o < kOpCount; ++o)
        if (!st->bound[o].make(kOps[o], "graftery")) return false;
    for (int k = 0; k < kKwCount; ++k) {
        const KwSpec &spec = kKws[k];
        int n = 0;
        while (n < kMaxParams && spec.names[n]) ++n;
        if (!(st->kwnames[k] = PyTuple_New(n))) return false;
        for (int j = 0; j < n; ++j) {
            PyObject *s = PyUnicode_InternFromString(spec.names[j]);
            if (!s) return false;
            PyTuple_SET_ITEM(st->kwnames[k], j, s);
        }
    }
    return true;
}

template <typename F>
void each_object(State *st, F f) {
    for (PyObject *&o : st->kwnames) f(o);
    for (PyObject *&o : st->descr) f(o);
    f(st->globals);
    f(st->builtins);
    f(st->watchers);
    f(st->getweakrefs);
    f(st->getswitchinterval);
    f(st->global_names.dict());
    f(st->constants.dict());
    f(reinterpret_cast<PyObject *&>(st->workshop_type));
}

int module_traverse(PyObject *m, visitproc visit, void *arg) noexcept {
    State *st = module_state(m);
    if (!st) return 0;
    if (int err = st->obj.traverse(visit, arg)) return err;
    for (const auto &b : st->bound)
        if (int err = b.traverse(visit, arg)) return err;
    int err = 0;
    each_object(st, [&](PyObject *&o) {
        if (!err && o) err = visit(o, arg);
    });
    return err;
}

int module_clear(PyObject *m) noexcept {
    if (State *st = module_state(m)) {
        st->obj.clear();
        for (auto &b : st->bound) b.clear();
        each_object(st, [](PyObject *&o) { Py_CLEAR(o); });
    }
    return 0;
}

// A module freed without the collector's help clears its state here.
void module_free(void *m) noexcept { module_clear(static_cast<PyObject *>(m)); }

bool bind_global(State *st, Obj n, PyObject *value) {
    return PyDict_SetItem(st->globals, st->obj[n], value) == 0;
}

// `from ..<module> import <names>`: binds each name in turn (under its alias),
// as the interpreter's import statement does.
struct Imported {
    Obj name, as;
};
bool import_names(State *st, const char *module, std::initializer_list<Imported> names) {
    Ref from = Ref::steal(PyTuple_New(names.size()));
    if (!from) return false;
    Py_ssize_t i = 0;
    for (const Imported &n : names) PyTuple_SET_ITEM(from.get(), i++, Py_NewRef(st->obj[n.name]));
    Ref modname = Ref::steal(PyUnicode_FromString(module));
    if (!modname) return false;
    Ref mod = Ref::steal(
        PyImport_ImportModuleLevelObject(modname.get(), st->globals, nullptr, from.get(), 2));
    if (!mod) return false;
    for (const Imported &n : names) {
        Ref v = attr(st, mod.get(), n.name);
        if (!v) {
            if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
                PyErr_Clear();
                PyErr_Format(PyExc_ImportError, "cannot import name %S", st->obj[n.name]);
            }
            return false;
        }
        if (!bind_global(st, n.as, v.get())) return false;
    }
    return true;
}

PyObject *make_workshop_class(PyObject *m, State *st) {
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char *>(kClassDoc)},
        {Py_tp_init, reinterpret_cast<void *>(workshop_init)},
        {Py_tp_traverse, reinterpret_cast<void *>(workshop_traverse)},
        {Py_tp_clear, reinterpret_cast<void *>(workshop_clear)},
        {Py_tp_dealloc, reinterpret_cast<void *>(workshop_dealloc)},
        {Py_tp_methods, workshop_methods.data()},
        {Py_tp_members, workshop_members},
        {Py_tp_getset, workshop_getset},
        {0, nullptr},
    };
    PyType_Spec spec = {
        .name = "tarsel.vindra.util.graftery.graftery",
        .basicsize = kBasicSize,
        .itemsize = 0,
        .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC | kLayoutFlags,
        .slots = slots,
    };
    PyObject *type = PyType_FromModuleAndSpec(m, &spec, nullptr);
    if (!type) return nullptr;
    PyTypeObject *tp = reinterpret_cast<PyTypeObject *>(type);
    if (!order_namespace(tp)) {
        Py_DECREF(type);
        return nullptr;
    }
    for (int i = 0; i < kOpCount; ++i) {
        PyObject *d = PyDict_GetItemString(tp->tp_dict, kOps[i].name);
        if (!d) {
            Py_DECREF(type);
            PyErr_Format(PyExc_SystemError, "workshop method %s missing", kOps[i].name);
            return nullptr;
        }
        st->descr[i] = Py_NewRef(d);
    }
    st->workshop_type = reinterpret_cast<PyTypeObject *>(Py_NewRef(type));
    return type;
}

int module_exec(PyObject *m) noexcept {
    // The interpreter hands over zeroed memory; give it its C++ life.
    State *st = new (module_state(m)) State{};
    if (!init_state(st)) return -1;
    st->globals = Py_NewRef(PyModule_GetDict(m));
    if (!(st->builtins = vindra::interpreter_builtins())) return -1;
#ifdef GRAFTERY_WATCHERS
    Watchers *w = interpreter_watchers(&st->watchers);
    if (!w) return -1;
    st->global_names.watchers = st->constants.watchers = st->classes.watchers =
        st->holders.watchers = w;
#endif
#ifdef GRAFTERY_MANAGED_DICT
    Ref weakref = Ref::steal(PyImport_ImportModule("_weakref"));
    if (!weakref || !(st->getweakrefs = PyObject_GetAttrString(weakref.get(), "getweakrefs")))
        return -1;
#endif
    Ref sys = Ref::steal(PyImport_ImportModule("sys"));
    if (!sys || !(st->getswitchinterval = PyObject_GetAttrString(sys.get(), "getswitchinterval")))
        return -1;
    Ref four = Ref::steal(PyLong_FromLong(4));
    if (!four || !bind_global(st, Obj::newfactory, four.get())) return -1;
    if (!import_names(st, "", {{Obj::vindraconst, Obj::C}})) return -1;
    if (!import_names(st, "vindrarecords",
                      {{Obj::LoopData, Obj::LoopData},
                       {Obj::SynapseData, Obj::SynapseData},
                       {Obj::NodeData, Obj::NodeData},
                       {Obj::LayerData, Obj::LayerData}}))
        return -1;
    Ref error = Ref::steal(
        PyErr_NewException("tarsel.vindra.util.graftery.GrafteryError", PyExc_Exception, nullptr));
    if (!error || !bind_global(st, Obj::GrafteryError, error.get())) return -1;
    Ref cls = Ref::steal(make_workshop_class(m, st));
    if (!cls || !bind_global(st, Obj::graftery, cls.get())) return -1;
    return 0;
}

// Everything mutable lives in the module's state, and each interpreter
// imports its own module, so interpreters with their own GIL may import it.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(module_exec)},
    VINDRA_LAST_SLOTS,
};

}  // namespace

PyModuleDef module_def = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "tarsel.vindra.util.graftery",
    .m_doc = "Workshop for neural network\n",
    .m_size = sizeof(State),
    .m_methods = nullptr,
    .m_slots = module_slots,
    .m_traverse = module_traverse,
    .m_clear = module_clear,
    .m_free = module_free,
};

}  // namespace graftery

PyMODINIT_FUNC PyInit_graftery(void) { return PyModuleDef_Init(&graftery::module_def); }
