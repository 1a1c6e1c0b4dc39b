// The workshop module's shared declarations: the object table, the operation
// table, the module state and the small helpers every operation uses.  The
// module lives in several files behind this header:
//
//   module.cpp      the module: state, initialisation, the workshop class
//   lookups.cpp     the look-ups of the operations: module-level names,
//                   constants, method fetch, the state from an instance, the
//                   interpreter's watchers
//   operations.hpp  the building blocks of the operations, and calling one
//                   of the workshop's own operations through the instance
//   nodes.cpp       the frame (__init__, reinitModel, modelXML), nodes,
//                   links and loops
//   layers.cpp      layer connection, layers, inputs and outputs
//   normalise.cpp   the normalisation stages of inputs and outputs
//   optable.hpp     the operation table and the keyword-name table
//   optable.cpp     the docstrings made from the operation table
//   caches.hpp      the namespace and class caches of the look-ups
//   turns.cpp       signal handlers' and other threads' turn in long loops
#pragma once

#include "attributes.hpp"
#include "binding.hpp"
#include "caches.hpp"
#include "call.hpp"
#include "declaration.hpp"
#include "lookup.hpp"
#include "names.hpp"
#include "pyref.hpp"
#include "slots.hpp"

#include <array>
#include <cstddef>

namespace graftery {

using vindra::Ref;

// ---------------------------------------------------------------------------
// Everything the state holds that is made once, when the module is
// executed: the interned names the operations use and the numbers and texts
// of their algorithms.  One table makes the ids and the values; the ids of
// names also index the look-up caches (caches.hpp).
// clang-format off
#define GRAFTERY_OBJECTS(X)                                         \
    /* module globals, looked up at every use */                    \
    X(newfactory, "newfactory")                                     \
    X(C, "C")                                                       \
    X(LoopData, "LoopData")                                         \
    X(SynapseData, "SynapseData")                                   \
    X(NodeData, "NodeData")                                         \
    X(LayerData, "LayerData")                                       \
    X(GrafteryError, "GrafteryError")                               \
    X(graftery, "graftery")                                         \
    X(super, "super")                                               \
    X(vindraconst, "vindraconst")                                   \
    X(vindrarecords, "vindrarecords")                               \
    /* engine and main model members */                             \
    X(driver, "driver")                                             \
    X(mainModel, "mainModel")                                       \
    X(modifyModel, "modifyModel")                                   \
    X(getNodeInfo, "getNodeInfo")                                   \
    X(getSynapseInfo, "getSynapseInfo")                             \
    X(info, "info")                                                 \
    X(nodeNames, "nodeNames")                                       \
    X(layerLength, "layerLength")                                   \
    X(deleteLink, "deleteLink")                                     \
    X(toFullXML, "toFullXML")                                       \
    X(NMLstring, "NMLstring")                                       \
    X(action, "action")                                             \
    X(inputCount, "inputCount")                                     \
    X(inputNames, "inputNames")                                     \
    X(outputNames, "outputNames")                                   \
    X(deleteNode, "deleteNode")                                     \
    X(moveNode, "moveNode")                                         \
    X(mergeNode, "mergeNode")                                       \
    X(createLink, "createLink")                                     \
    X(deleteLayer, "deleteLayer")                                   \
    X(isolateInput, "isolateInput")                                 \
    X(setOutputParams, "setOutputParams")                           \
    X(getLink, "getLink")                                           \
    /* record attributes and keywords */                            \
    X(value, "value")                                               \
    X(sname, "sname")                                               \
    X(style, "style")                                               \
    X(name, "name")                                                 \
    X(activation, "activation")                                     \
    X(nodeID, "nodeID")                                             \
    X(layerIndex, "layerIndex")                                     \
    X(nodeindex, "nodeindex")                                       \
    X(stylePos, "stylePos")                                         \
    X(originlayer, "originlayer")                                   \
    X(originindex, "originindex")                                   \
    X(targetlayer, "targetlayer")                                   \
    X(targetindex, "targetindex")                                   \
    X(inputbool, "inputbool")                                       \
    X(outputbool, "outputbool")                                     \
    X(index, "index")                                               \
    /* constants module */                                          \
    X(ADDNODE, "ADDNODE")                                           \
    X(DELETENODE, "DELETENODE")                                     \
    X(MOVENODE, "MOVENODE")                                         \
    X(MERGENODE, "MERGENODE")                                       \
    X(MODIFYNODE, "MODIFYNODE")                                     \
    X(ADDLINK, "ADDLINK")                                           \
    X(DELETELINK, "DELETELINK")                                     \
    X(MODIFYLINK, "MODIFYLINK")                                     \
    X(ADDLOOP, "ADDLOOP")                                           \
    X(DIFFERENTIALLOOP, "DIFFERENTIALLOOP")                         \
    X(ADDLAYER, "ADDLAYER")                                         \
    X(DELETELAYER, "DELETELAYER")                                   \
    X(COMPACTMODEL, "COMPACTMODEL")                                 \
    X(MA_REINIT_MODEL, "MA_REINIT_MODEL")                           \
    X(LS_FIXE, "LS_FIXE")                                           \
    X(LS_TELQUEL, "LS_TELQUEL")                                     \
    X(PS_KEEP_LINKS, "PS_KEEP_LINKS")                               \
    X(LAYER_COUNT, "LAYER_COUNT")                                   \
    X(INPUT_COUNT, "INPUT_COUNT")                                   \
    X(OUTPUT_COUNT, "OUTPUT_COUNT")                                 \
    X(II_P_LAYER_LENGTH, "II_P_LAYER_LENGTH")                       \
    X(II_P_SYN_CHILDREN, "II_P_SYN_CHILDREN")                       \
    X(II_P_SYN_CHILD_NUM, "II_P_SYN_CHILD_NUM")                     \
    X(getActivIndex, "getActivIndex")                               \
    /* the workshop's own operations called through the instance */ \
    X(addNode, "addNode")                                           \
    X(addSynapse, "addSynapse")                                     \
    X(addLink, "addLink")                                           \
    X(addLayer, "addLayer")                                         \
    X(normalizeInputs, "normalizeInputs")                           \
    X(normalizeOutputs, "normalizeOutputs")                         \
    X(dunder_init, "__init__")                                      \
    /* numbers and texts of the algorithms */                       \
    X(zero, 0)                                                      \
    X(one, 1)                                                       \
    X(two, 2)                                                       \
    X(minus_one, -1)                                                \
    X(minus_two, -2)                                                \
    X(float_zero, 0.0)                                              \
    X(float_one, 1.0)                                               \
    X(empty, "")                                                    \
    X(fmt_renamed, "%s_N")                                          \
    X(fmt_stddev, "stddev(%s)")                                     \
    X(fmt_mean, "mean(%s)")                                         \
    X(fmt_bias, "bias-%s")                                          \
    X(fmt_suffix, "_%d")                                            \
    X(dash, "-")
// clang-format on

enum class Obj : int { GRAFTERY_OBJECTS(VINDRA_OBJECT_ID) count };
inline constexpr vindra::Constant kObjects[] = {GRAFTERY_OBJECTS(VINDRA_OBJECT_VALUE)};
constexpr std::size_t kObjectCount = static_cast<std::size_t>(Obj::count);

// ---------------------------------------------------------------------------
// The class attributes: every operation with its parameters, defaults and
// docstring (kOps in optable.hpp).  Op is the index into that table.
// clang-format off
#define GRAFTERY_OPS(X)     \
    X(init)                 \
    X(reinitModel)          \
    X(setOutputParams)      \
    X(addLoop)              \
    X(differentialLoop)     \
    X(addNode)              \
    X(deleteNode)           \
    X(moveNode)             \
    X(mergeNode)            \
    X(setNodeValue)         \
    X(addInput)             \
    X(isolateInput)         \
    X(modelXML)             \
    X(addLink)              \
    X(connectLayer)         \
    X(deleteLink)           \
    X(modifyLink)           \
    X(addLayers)            \
    X(addLayer)             \
    X(deleteLayer)          \
    X(compactModel)         \
    X(nodeSynapseList)      \
    X(normalizeOutputs)     \
    X(normalizeInputs)
// clang-format on

enum class Op : int {
#define GRAFTERY_OP_ENUM(id) id,
    GRAFTERY_OPS(GRAFTERY_OP_ENUM)
#undef GRAFTERY_OP_ENUM
        count
};
constexpr int kOpCount = static_cast<int>(Op::count);
constexpr int kMaxParams = 11;

struct State;
// An operation receives its arguments bound, in parameter order.
using Impl = PyObject *(*)(State *, PyObject *self, PyObject *const *args);

struct OpSpec {
    const char *name;
    std::array<vindra::Param, kMaxParams> params;
    const char *doc;  // nullptr: no docstring
    Impl impl;
};

// Keyword-name tuples of the calls the operations make.  A tuple aimed at one
// of the workshop's own operations also knows the parameter index of each of
// its names, so that a direct call can place the values without binding.
// clang-format off
#define GRAFTERY_KWS(X)     \
    X(createLink)           \
    X(style)                \
    X(mergeNode)            \
    X(getNodeInfo2)         \
    X(getNodeInfo3)         \
    X(SynID)                \
    X(nodeAdd)              \
    X(nodeDelete)           \
    X(synStyled)            \
    X(synMerge)             \
    X(synLink)              \
    X(synStage)             \
    X(layerAdd)             \
    X(layerDelete)          \
    X(inputNode)            \
    X(inputLink)            \
    X(isolateLink)          \
    X(layerdata)            \
    X(fixedLink)            \
    X(activfunc)            \
    X(stageLink)
// clang-format on

enum class Kw : int {
#define GRAFTERY_KW_ENUM(id) id,
    GRAFTERY_KWS(GRAFTERY_KW_ENUM)
#undef GRAFTERY_KW_ENUM
        count
};
constexpr int kKwCount = static_cast<int>(Kw::count);

struct KwSpec {
    Kw id;      // the row's own name, checked against its place in the table
    Op callee;  // Op::count for a call on the engine or a record type
    std::array<const char *, kMaxParams> names;
};

// The instance layout where the interpreter does not manage the instance
// dict (GRAFTERY_MANAGED_DICT, compat.hpp).
#ifndef GRAFTERY_MANAGED_DICT
struct Workshop {
    PyObject_HEAD
    PyObject *dict;
    PyObject *weakreflist;
};
#endif

// ---------------------------------------------------------------------------
struct State {
    vindra::ObjectTable<Obj, kObjectCount> obj;
    PyObject *kwnames[kKwCount];
    vindra::Bound<kMaxParams> bound[kOpCount];  // names, defaults and binding of each operation
    PyObject *descr[kOpCount];                  // the method descriptors, for the direct path
    PyObject *globals;                          // the module's namespace
    PyObject *builtins;  // dict: the second place of every module-level look-up
    NamespaceCache global_names, constants;
    ClassFacts classes;  // the workshop class
    ClassFacts holders;  // the class of the object `C` names
#ifdef GRAFTERY_DRIVER_CACHE
    DictValue drivers;  // `driver` in the instance dict last read
#endif
    PyObject *watchers;  // the interpreter's watchers (a capsule), kept alive
    PyTypeObject *workshop_type;
    PyObject *getweakrefs;        // `_weakref.getweakrefs`, behind `__weakref__`
    PyObject *getswitchinterval;  // `sys.getswitchinterval`, for the loops' turns
};

// The operations, defined in nodes.cpp, layers.cpp and normalise.cpp.
#define GRAFTERY_OP_DECL(id) PyObject *op_##id(State *st, PyObject *self, PyObject *const *args);
GRAFTERY_OPS(GRAFTERY_OP_DECL)
#undef GRAFTERY_OP_DECL

// Each operation's entry point, a METH_FASTCALL | METH_KEYWORDS method: its
// arguments bound from the table, then its body.  Defined in operations.hpp
// and made beside each body (GRAFTERY_ENTRY there), so that the body is
// inlined into it.
template <Op op, Impl body>
PyObject *entry(PyObject *self, PyObject *const *args, Py_ssize_t nargsf,
                PyObject *kwnames) noexcept;

extern PyModuleDef module_def;
// Each operation's docstring with its text signature in front, made from its
// row at compile time.
constexpr std::size_t kDocCapacity = 512;
extern const std::array<vindra::DocText<kDocCapacity>, kOpCount> kDocs;

// The module's objects are read as st->obj[Obj::x], in both modules.
inline PyObject *kwnames(State *st, Kw k) { return st->kwnames[static_cast<int>(k)]; }

static_assert(kObjectCount <= NamespaceCache::kSlots && kObjectCount <= ClassFacts::kSlots);

// The state of the module that made the workshop class, reached from an
// instance of it or of a subclass; nullptr with an exception set when there
// is none.  Inlined where the interpreter finds the module (3.11 on).
#ifdef VINDRA_HAS_MODULE_BY_DEF
inline State *state_of(PyObject *self) noexcept {
    // The workshop class is the type or further up its method resolution order.
    PyObject *m = PyType_GetModuleByDef(Py_TYPE(self), &module_def);
    return m ? static_cast<State *>(PyModule_GetState(m)) : nullptr;
}
#else
State *state_of(PyObject *self) noexcept;
#endif

// ---------------------------------------------------------------------------
// Helpers of the operations.

// A module-level name looked up now: the module's namespace, then the
// builtins of the interpreter that executed the module (lookup.hpp).  The
// common case, a value kept from an earlier look-up, is inlined; the rest is
// in lookups.cpp.
Ref lookup_global(State *st, Obj n) noexcept;
inline Ref global(State *st, Obj n) noexcept {
    if (PyObject *v = st->global_names.kept(st->globals, n)) return Ref::borrow(v);
    return lookup_global(st, n);
}

// The truth value of an exact int or bool, which runs no code and needs no
// call; -1 for any other object.
inline int plain_truth(PyObject *v) noexcept {
    if (PyLong_CheckExact(v)) {
#ifdef VINDRA_HAS_COMPACT_LONG
        // Zero is compact; a value that is not compact is never zero.
        return !PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject *>(v)) ||
               PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject *>(v)) != 0;
#else
        return Py_SIZE(v) != 0;
#endif
    }
    if (v == Py_True) return 1;
    if (v == Py_False) return 0;
    return -1;
}

// `bool(v)`: 1, 0, or -1 on error; None, ints and bools without a call.
inline int truth(PyObject *v) noexcept {
    if (v == Py_None) return 0;
    const int t = plain_truth(v);
    return t >= 0 ? t : PyObject_IsTrue(v);
}

// Truth value of the module setting `newfactory`: 1, 0, or -1 on error.
// The namespace cache is asked once: a kept exact int or bool is tested
// here, anything else in setting_truth, which looks the setting up when
// nothing was kept (`kept` nullptr).
int setting_truth(State *st, PyObject *kept) noexcept;
inline int delegating(State *st) noexcept {
    PyObject *v = st->global_names.kept(st->globals, Obj::newfactory);
    if (v) {
        const int t = plain_truth(v);
        if (t >= 0) return t;
    }
    return setting_truth(st, v);
}
// C.<n>, with `C` looked up now.
Ref constant(State *st, Obj n) noexcept;

inline Ref attr(PyObject *o, PyObject *n) noexcept { return Ref::steal(vindra::get_attr(o, n)); }
inline Ref attr(State *st, PyObject *o, Obj n) noexcept { return attr(o, st->obj[n]); }

// Calls go through the common helpers (call.hpp): call(fn, a, b),
// call_kw(fn, kwnames, a, b), call_method(obj, name, a) and
// call_method_kw(obj, name, kwnames, a, b), and the same two forms below
// for a Method.
using vindra::call;
using vindra::call_kw;
using vindra::call_method;
using vindra::call_method_kw;

// An operation fetched from an object, ready to be called: as the
// interpreter's method-call path does, a plain function found on the type is
// kept unbound with the object as its first argument, so that no bound-method
// object is made per call.  Fetched before the call's arguments are computed,
// as `obj.<name>(...)` does.
struct Method {
    Ref fn;
    PyObject *self = nullptr;  // borrowed; the caller keeps the object alive
    explicit operator bool() const noexcept { return bool(fn); }
};
Method fetch(PyObject *obj, PyObject *n) noexcept;
inline Method method(State *st, PyObject *obj, Obj n) noexcept { return fetch(obj, st->obj[n]); }

// m(*args), the fetched object's operation called with the object in front
// when it was kept unbound.
template <typename... A>
Ref call(const Method &m, A... args) noexcept {
    if (!m.self) return call(m.fn.get(), args...);
    PyObject *stack[sizeof...(A) + 1] = {m.self, args...};
    return Ref::steal(PyObject_Vectorcall(m.fn.get(), stack, sizeof...(A) + 1, nullptr));
}
// The same with the trailing len(kwnames) arguments passed by keyword; the
// count is checked as the common helpers check it.
template <typename... A>
Ref call_kw(const Method &m, PyObject *kwnames, A... args) noexcept {
    if (!m.self) return call_kw(m.fn.get(), kwnames, args...);
    const Py_ssize_t npos = vindra::call_detail::positional_count(kwnames, sizeof...(A));
    if (npos < 0) return {};
    PyObject *stack[sizeof...(A) + 1] = {m.self, args...};
    return Ref::steal(
        PyObject_Vectorcall(m.fn.get(), stack, static_cast<size_t>(npos) + 1, kwnames));
}

}  // namespace graftery
