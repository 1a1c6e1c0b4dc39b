// A model engine that does nothing, for the instruction-count benchmark only
// (bench/count_graftery.py builds it into a temporary folder; the package
// never ships it).  With it, what the counts show of a workshop operation is
// the workshop's own work and the calls it makes, not the engine's frames.
//
// Engine(node, info, nodeNames, length, mainModel=None):
//   - every edit method takes any arguments and returns None;
//   - getNodeInfo returns the one shared node record `node`;
//   - layerLength returns `length`;
//   - info, nodeNames and mainModel are read-only members.
//
// region(fn, *args) calls fn(*args).  The benchmark has callgrind collect
// only inside `bench_region`, the C function behind it, so that the counts
// cover exactly the measured loop on every interpreter version.
//
// start_instrumentation() switches callgrind's instrumentation on when the
// process was started with it off: start-up, imports and warm-up then run
// several times faster under valgrind.  It returns False, doing nothing, when
// valgrind's client-request header was missing at build time.
// The interpreter, and the switches on its version (extensions/common).
#include "compat.hpp"

#include <cstddef>

#if defined(__has_include)
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define NULLENGINE_CALLGRIND 1
#endif
#endif

#ifdef VINDRA_HAS_PUBLIC_MEMBER_TYPES
#define NULLENGINE_T_OBJECT Py_T_OBJECT_EX
#define NULLENGINE_READONLY Py_READONLY
#else
#include <structmember.h>
#define NULLENGINE_T_OBJECT T_OBJECT_EX
#define NULLENGINE_READONLY READONLY
#endif

namespace {

struct Engine {
    PyObject_HEAD
    PyObject *node;
    PyObject *info;
    PyObject *nodeNames;
    PyObject *length;
    PyObject *mainModel;
};

PyObject *engine_new(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
    static const char *kwlist[] = {"node", "info", "nodeNames", "length", "mainModel", nullptr};
    PyObject *node, *info, *names, *length, *model = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOOO|O:Engine", const_cast<char **>(kwlist),
                                     &node, &info, &names, &length, &model))
        return nullptr;
    auto *self = reinterpret_cast<Engine *>(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    Py_INCREF(node);
    self->node = node;
    Py_INCREF(info);
    self->info = info;
    Py_INCREF(names);
    self->nodeNames = names;
    Py_INCREF(length);
    self->length = length;
    Py_INCREF(model);
    self->mainModel = model;
    return reinterpret_cast<PyObject *>(self);
}

void engine_dealloc(PyObject *op) {
    auto *self = reinterpret_cast<Engine *>(op);
    PyTypeObject *type = Py_TYPE(op);
    Py_XDECREF(self->node);
    Py_XDECREF(self->info);
    Py_XDECREF(self->nodeNames);
    Py_XDECREF(self->length);
    Py_XDECREF(self->mainModel);
    type->tp_free(op);
    Py_DECREF(type);  // instances of a heap type own a reference to it
}

// Every edit: accepts anything, does nothing.
PyObject *nothing(PyObject *, PyObject *const *, Py_ssize_t, PyObject *) { Py_RETURN_NONE; }

PyObject *get_node_info(PyObject *op, PyObject *const *, Py_ssize_t, PyObject *) {
    PyObject *node = reinterpret_cast<Engine *>(op)->node;
    Py_INCREF(node);
    return node;
}

PyObject *layer_length(PyObject *op, PyObject *const *, Py_ssize_t, PyObject *) {
    PyObject *length = reinterpret_cast<Engine *>(op)->length;
    Py_INCREF(length);
    return length;
}

#define NULLENGINE_METHOD(name, fn)                                             \
    {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fn)), \
     METH_FASTCALL | METH_KEYWORDS, nullptr}

PyMethodDef engine_methods[] = {
    NULLENGINE_METHOD("modifyModel", nothing),
    NULLENGINE_METHOD("getNodeInfo", get_node_info),
    NULLENGINE_METHOD("getSynapseInfo", nothing),
    NULLENGINE_METHOD("deleteLink", nothing),
    NULLENGINE_METHOD("createLink", nothing),
    NULLENGINE_METHOD("deleteNode", nothing),
    NULLENGINE_METHOD("moveNode", nothing),
    NULLENGINE_METHOD("mergeNode", nothing),
    NULLENGINE_METHOD("deleteLayer", nothing),
    NULLENGINE_METHOD("isolateInput", nothing),
    NULLENGINE_METHOD("setOutputParams", nothing),
    NULLENGINE_METHOD("layerLength", layer_length),
    {nullptr, nullptr, 0, nullptr},
};

PyMemberDef engine_members[] = {
    {"info", NULLENGINE_T_OBJECT, offsetof(Engine, info), NULLENGINE_READONLY, nullptr},
    {"nodeNames", NULLENGINE_T_OBJECT, offsetof(Engine, nodeNames), NULLENGINE_READONLY, nullptr},
    {"mainModel", NULLENGINE_T_OBJECT, offsetof(Engine, mainModel), NULLENGINE_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot engine_slots[] = {
    {Py_tp_new, reinterpret_cast<void *>(engine_new)},
    {Py_tp_dealloc, reinterpret_cast<void *>(engine_dealloc)},
    {Py_tp_methods, engine_methods},
    {Py_tp_members, engine_members},
    {0, nullptr},
};

PyType_Spec engine_spec = {
    "nullengine.Engine", sizeof(Engine), 0, Py_TPFLAGS_DEFAULT, engine_slots,
};

}  // namespace

// Not static and not mangled: callgrind finds it by this name.
extern "C" __attribute__((noinline, visibility("default"))) PyObject *bench_region(
    PyObject *, PyObject *const *args, Py_ssize_t nargs) {
    if (nargs < 1) {
        PyErr_SetString(PyExc_TypeError, "region() needs a callable");
        return nullptr;
    }
    return PyObject_Vectorcall(args[0], args + 1, nargs - 1, nullptr);
}

namespace {

PyObject *start_instrumentation(PyObject *, PyObject *) {
#ifdef NULLENGINE_CALLGRIND
    CALLGRIND_START_INSTRUMENTATION;
    Py_RETURN_TRUE;
#else
    Py_RETURN_FALSE;
#endif
}

PyMethodDef module_methods[] = {
    {"region", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(bench_region)),
     METH_FASTCALL, nullptr},
    {"start_instrumentation", start_instrumentation, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

int module_exec(PyObject *m) {
    PyObject *type = PyType_FromModuleAndSpec(m, &engine_spec, nullptr);
    if (!type) return -1;
    int rc = PyModule_AddObject(m, "Engine", type);
    if (rc < 0) Py_DECREF(type);
    return rc;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(module_exec)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "nullengine", nullptr, 0,       module_methods,
    module_slots,          nullptr,      nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_nullengine(void) { return PyModuleDef_Init(&module_def); }
