// The workshop module's shared declarations: interned names, the operation
// table, the module state and the small helpers every operation uses.
#pragma once

#include "binding.hpp"
#include "pyref.hpp"

#include <array>
#include <cstddef>

namespace graftery {

using vindra::Ref;

// ---------------------------------------------------------------------------
// Interned names.  One list makes the enum and the strings, so a name used by
// an operation is an interned str built once, when the module is executed.
#define GRAFTERY_NAMES(X)                                                     \
    /* module globals, looked up at every use */                              \
    X(newfactory) X(C) X(LoopData) X(SynapseData) X(NodeData) X(LayerData)    \
    X(GrafteryError) X(graftery) X(super) X(vindraconst) X(vindrarecords)     \
    /* engine and main model members */                                      \
    X(driver) X(mainModel) X(modifyModel) X(getNodeInfo) X(getSynapseInfo)    \
    X(info) X(nodeNames) X(layerLength) X(deleteLink) X(toFullXML)            \
    X(NMLstring) X(action) X(inputCount) X(inputNames) X(outputNames)         \
    X(deleteNode) X(moveNode) X(mergeNode) X(createLink) X(deleteLayer)       \
    X(isolateInput) X(setOutputParams) X(getLink)                             \
    /* record attributes and keywords */                                     \
    X(value) X(sname) X(style) X(name) X(activation) X(nodeID) X(layerIndex)  \
    X(nodeindex) X(stylePos) X(originlayer) X(originindex) X(targetlayer)     \
    X(targetindex) X(inputbool) X(outputbool) X(index)                        \
    /* constants module */                                                    \
    X(ADDNODE) X(DELETENODE) X(MOVENODE) X(MERGENODE) X(MODIFYNODE)           \
    X(ADDLINK) X(DELETELINK) X(MODIFYLINK) X(ADDLOOP) X(DIFFERENTIALLOOP)     \
    X(ADDLAYER) X(DELETELAYER) X(COMPACTMODEL) X(MA_REINIT_MODEL) X(LS_FIXE)  \
    X(LS_TELQUEL) X(PS_KEEP_LINKS) X(LAYER_COUNT) X(INPUT_COUNT)              \
    X(OUTPUT_COUNT) X(II_P_LAYER_LENGTH) X(II_P_SYN_CHILDREN)                 \
    X(II_P_SYN_CHILD_NUM) X(getActivIndex)                                    \
    /* the workshop's own operations called through the instance */          \
    X(addNode) X(addSynapse) X(addLink) X(addLayer) X(normalizeInputs)        \
    X(normalizeOutputs)

enum class Name : int {
#define GRAFTERY_NAME_ENUM(id) id,
    GRAFTERY_NAMES(GRAFTERY_NAME_ENUM)
#undef GRAFTERY_NAME_ENUM
    dunder_init,
    count
};

// ---------------------------------------------------------------------------
// The class attributes: every operation with its parameters, defaults and
// docstring (kOps in operations.cpp).  Op is the index into that table.
#define GRAFTERY_OPS(X)                                                       \
    X(init) X(reinitModel) X(setOutputParams) X(addLoop) X(differentialLoop)  \
    X(addNode) X(deleteNode) X(moveNode) X(mergeNode) X(setNodeValue)         \
    X(addInput) X(isolateInput) X(modelXML) X(addLink) X(connectLayer)        \
    X(deleteLink) X(modifyLink) X(addLayers) X(addLayer) X(deleteLayer)       \
    X(compactModel) X(nodeSynapseList) X(normalizeOutputs) X(normalizeInputs)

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

struct Param {
    const char *name;
    const char *default_;  // a Python literal; nullptr for a required one
};

struct OpSpec {
    const char *name;
    std::array<Param, kMaxParams> params;
    const char *doc;  // nullptr: no docstring
    Impl impl;
};

// Keyword-name tuples of the calls the operations make.  A tuple aimed at one
// of the workshop's own operations also knows the parameter index of each of
// its names, so that a direct call can place the values without binding.
enum class Kw : int {
    createLink, style, mergeNode, getNodeInfo2, getNodeInfo3, SynID,
    nodeAdd, nodeDelete, synStyled, synMerge, synLink, synStage,
    layerAdd, layerDelete,
    inputNode, inputLink, isolateLink, layerdata, fixedLink, activfunc,
    stageLink, stageFixed,
    count
};
constexpr int kKwCount = static_cast<int>(Kw::count);

struct KwSpec {
    Op callee;  // Op::count for a call on the engine or a record type
    std::array<const char *, kMaxParams> names;
};

// An instance: the generic `__dict__` holds `driver` and any attribute a
// caller adds.
struct Workshop {
    PyObject_HEAD
    PyObject *dict;
    PyObject *weakreflist;
};

// Values found in a namespace dict, kept for as long as that dict is
// unchanged.  The interpreter gives every dict a version tag that changes
// with each of its modifications, so a hit returns exactly what a new
// look-up would, without one.  (The tag is not visible from 3.14 on: there
// every call looks up.)
#if PY_VERSION_HEX < 0x030E0000
#define GRAFTERY_DICT_VERSIONS 1
#endif
class NamespaceCache {
public:
    // d[key], borrowed; nullptr when missing or on error.
    PyObject *find(PyObject *d, PyObject *key, Name n) noexcept {
#ifdef GRAFTERY_DICT_VERSIONS
        const uint64_t v = version_of(d);
        if (d != dict_ || v != version_) {
            Py_INCREF(d);
            Py_XSETREF(dict_, d);
            version_ = v;
            for (PyObject *&c : values_) c = nullptr;
        } else if (PyObject *hit = values_[static_cast<int>(n)]) {
            return hit;
        }
        PyObject *found = PyDict_GetItemWithError(d, key);
        // A key's __eq__ may have changed the dict meanwhile.
        if (found && version_of(d) == version_) values_[static_cast<int>(n)] = found;
        return found;
#else
        (void)n;
        return PyDict_GetItemWithError(d, key);
#endif
    }
    PyObject *&dict() noexcept { return dict_; }

private:
#ifdef GRAFTERY_DICT_VERSIONS
    static uint64_t version_of(PyObject *d) noexcept {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        return reinterpret_cast<PyDictObject *>(d)->ma_version_tag;
#pragma GCC diagnostic pop
    }
    uint64_t version_ = 0;
    PyObject *values_[static_cast<int>(Name::count)] = {};
#endif
    PyObject *dict_ = nullptr;  // strong: keeps the tag meaningful
};

// What generic attribute access finds on a workshop class, for the names the
// operations read on the instance: nothing (`driver`, kept in the instance),
// or this module's own method (the workshop's operations called through the
// instance).  The answers hold while the class keeps its version tag, which
// the interpreter changes whenever the class or one of its bases changes.
class ClassFacts {
public:
    // Whether `tp.<n>`, as generic attribute access resolves it, is `expected`.
    bool finds(PyTypeObject *tp, PyObject *key, Name n, PyObject *expected) noexcept {
        if (tp->tp_getattro != PyObject_GenericGetAttr) return false;
        if (!tagged(tp)) return _PyType_Lookup(tp, key) == expected;
        if (tp != type_ || tp->tp_version_tag != tag_) {
            type_ = tp;
            tag_ = tp->tp_version_tag;
            for (auto &k : known_) k = Unknown;
        }
        Known &k = known_[static_cast<int>(n)];
        if (k == Unknown) {
            PyObject *found = _PyType_Lookup(tp, key);
            // The look-up may have (re)assigned the tag: only a steady one counts.
            if (tp->tp_version_tag != tag_) return found == expected;
            k = found == expected ? Yes : No;
        }
        return k == Yes;
    }

private:
    static bool tagged(PyTypeObject *tp) noexcept {
        return PyType_HasFeature(tp, Py_TPFLAGS_VALID_VERSION_TAG) && tp->tp_version_tag != 0;
    }
    enum Known : signed char { Unknown, Yes, No };
    PyTypeObject *type_ = nullptr;  // compared only, with its tag
    unsigned int tag_ = 0;
    Known known_[static_cast<int>(Name::count)] = {};
};

// ---------------------------------------------------------------------------
struct State {
    PyObject *names[static_cast<int>(Name::count)];
    PyObject *kwnames[kKwCount];
    signed char kwindex[kKwCount][kMaxParams];
    PyObject *params[kOpCount][kMaxParams];    // interned parameter names
    PyObject *defaults[kOpCount][kMaxParams];  // nullptr: required
    vindra::Signature sigs[kOpCount];
    PyObject *descr[kOpCount];  // the method descriptors, for the direct path
    PyObject *globals;          // the module's namespace
    NamespaceCache global_names, constants;
    ClassFacts classes;
    PyTypeObject *workshop_type;
    // Constants of the algorithms.
    PyObject *zero, *one, *two, *minus_one, *minus_two, *float_zero, *float_one,
        *empty, *fmt_renamed, *fmt_stddev, *fmt_mean, *fmt_bias, *dash;
};

extern PyModuleDef module_def;
extern const OpSpec kOps[kOpCount];
extern const KwSpec kKws[kKwCount];

inline PyObject *name(State *st, Name n) { return st->names[static_cast<int>(n)]; }
inline PyObject *kwnames(State *st, Kw k) { return st->kwnames[static_cast<int>(k)]; }
inline const OpSpec &spec(Op op) { return kOps[static_cast<int>(op)]; }

// The state of the module that made the workshop class, reached from an
// instance of it or of a subclass.
State *state_of(PyObject *self) noexcept;

// ---------------------------------------------------------------------------
// Helpers of the operations.

// A module-level name looked up now: the module's namespace, then builtins.
Ref global(State *st, Name n) noexcept;
// Truth value of the module setting `newfactory`: 1, 0, or -1 on error.
int delegating(State *st) noexcept;
// C.<n>, with `C` looked up now.
Ref constant(State *st, Name n) noexcept;

inline Ref attr(PyObject *o, PyObject *n) noexcept {
    return Ref::steal(PyObject_GetAttr(o, n));
}
inline Ref attr(State *st, PyObject *o, Name n) noexcept { return attr(o, name(st, n)); }

// An operation fetched from an object, ready to be called: as the
// interpreter's method-call path does, a plain function found on the type is
// kept unbound with the object as its first argument, so that no bound-method
// object is made per call.
struct Method {
    Ref fn;
    PyObject *self = nullptr;  // borrowed; the caller keeps the object alive
    explicit operator bool() const noexcept { return bool(fn); }
};
Method method(PyObject *obj, PyObject *n) noexcept;
inline Method method(State *st, PyObject *obj, Name n) noexcept {
    return method(obj, name(st, n));
}

// fn(*args) with the trailing PyTuple_GET_SIZE(kw) arguments passed by
// keyword under the names of kw.
template <typename... A>
Ref call(PyObject *fn, PyObject *kw, A... args) noexcept {
    PyObject *stack[sizeof...(A) + 1] = {nullptr, args...};
    const size_t nkw = kw ? static_cast<size_t>(PyTuple_GET_SIZE(kw)) : 0;
    return Ref::steal(PyObject_Vectorcall(
        fn, stack + 1, (sizeof...(A) - nkw) | PY_VECTORCALL_ARGUMENTS_OFFSET, kw));
}
template <typename... A>
Ref call(const Method &m, PyObject *kw, A... args) noexcept {
    if (!m.self) return call(m.fn.get(), kw, args...);
    PyObject *stack[sizeof...(A) + 1] = {m.self, args...};
    const size_t nkw = kw ? static_cast<size_t>(PyTuple_GET_SIZE(kw)) : 0;
    return Ref::steal(PyObject_Vectorcall(m.fn.get(), stack, sizeof...(A) + 1 - nkw, kw));
}
// obj.<method>(*args): only for arguments already in hand, since the method
// is fetched as part of the call.
template <typename... A>
Ref call_method(PyObject *obj, PyObject *method, PyObject *kw, A... args) noexcept {
    PyObject *stack[sizeof...(A) + 1] = {obj, args...};
    const size_t nkw = kw ? static_cast<size_t>(PyTuple_GET_SIZE(kw)) : 0;
    return Ref::steal(PyObject_VectorcallMethod(
        method, stack, (sizeof...(A) + 1 - nkw) | PY_VECTORCALL_ARGUMENTS_OFFSET, kw));
}

}  // namespace graftery
