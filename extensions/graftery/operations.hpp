// The building blocks of the workshop's operations, shared by the files
// that hold them (nodes.cpp, layers.cpp, normalise.cpp).  Each operation is
// the exact sequence of calls that drives the model engine: attribute reads,
// record constructors, constants, truth tests and comparisons happen in the
// order a Python transcription of the same code would make them, because
// engines, records and callers are allowed to observe that order.
#pragma once

#include "compiler.hpp"
#include "optable.hpp"
#include "turns.hpp"

#include <cstring>

namespace graftery {

// Not METH_METHOD, whose defining class would hand over the state: the
// interpreter specialises a caller's call only for a plain METH_FASTCALL.
// Flattened: the body and what it calls in its file are inlined, 10 to 55
// instructions less a call (addLink, setNodeValue on 3.11 to 3.13), for a
// module about 130 KB larger.
template <Op op, Impl body>
VINDRA_FLATTEN PyObject *entry(PyObject *self, PyObject *const *args, Py_ssize_t nargsf,
                               PyObject *kwnames) noexcept {
    constexpr const OpSpec &row = spec(op);
    State *st = state_of(self);
    if (!st) return nullptr;
    PyObject *bound[kMaxParams];
    if (!st->bound[static_cast<int>(op)]
             .template bind<vindra::param_count(row), required_count(row)>(
                 args, PyVectorcall_NARGS(nargsf), kwnames, bound))
        return nullptr;
    return body(st, self, bound);
}
// The entry points of the operations a file defines, made there.
#define GRAFTERY_ENTRY(id)                                                               \
    template PyObject *entry<Op::id, op_##id>(PyObject *, PyObject *const *, Py_ssize_t, \
                                              PyObject *) noexcept;

// Local to each file that includes this header, as they were to the single
// file the operations once shared: the compiler inlines a local function
// called once, and fields_or_args in op_addLink out of line cost about 33
// instructions a call.
namespace {

// ---------------------------------------------------------------------------
// Small building blocks.

// `if not record: record = build()`: a caller's record that tests true is used
// as it is, anything false counts as no record.
template <typename Build>
Ref record_or(PyObject *record, Build build) {
    int present = truth(record);
    if (present < 0) return {};
    if (present) return Ref::borrow(record);
    return build();
}

// Calls a record type looked up now, with the trailing arguments by keyword.
template <typename... A>
Ref make_record(State *st, Obj type, Kw kw, A... args) {
    Ref cls = global(st, type);
    if (!cls) return {};
    return call_kw(cls.get(), kwnames(st, kw), args...);
}

#ifndef GRAFTERY_MANAGED_DICT
// The instance dict, where the instance's own class keeps it: a subclass
// that also derives from a built-in type (`class M(list, graftery)`) has it
// after that type's fields, or at the end of a variable-sized object.
// nullptr when the class gives no fixed offset (the caller then takes the
// full path) or when the instance has no dict yet (*none set).
inline PyObject *instance_dict(PyObject *self, bool *none) noexcept {
    const Py_ssize_t offset = Py_TYPE(self)->tp_dictoffset;
    *none = false;
    if (offset <= 0) return nullptr;
    PyObject *d = *reinterpret_cast<PyObject **>(reinterpret_cast<char *>(self) + offset);
    *none = !d;
    return d;
}
#endif

// `self.driver`.  When generic attribute access would look nowhere but the
// instance dict (nothing of that name on the class, which is remembered
// while the class is unchanged), straight from that dict if a look-up there
// runs no code; up to 3.11 its `driver` is kept while the dict is unchanged.
// On 3.12 the instance dict is not made for this: its attributes stay
// inline, read by generic attribute access, since making the dict would
// stop the interpreter from specialising the caller's method loads.  3.13
// keeps them inline after the dict is made, and a store there changes no
// dict version and tells no watcher, so nothing is kept.
inline Ref driver(State *st, PyObject *self) {
    PyObject *key = st->obj[Obj::driver];
#ifndef GRAFTERY_DICT_NEVER_MADE
    if (st->classes.finds(Py_TYPE(self), key, Obj::driver, nullptr)) {
#ifdef GRAFTERY_MANAGED_DICT
        Ref held = Ref::steal(PyObject_GenericGetDict(self, nullptr));
        if (!held) return {};
        PyObject *dict = held.get();
#else
        bool none;
        PyObject *dict = instance_dict(self, &none);
#endif
        PyObject *v = nullptr;
        bool looked = false;
        if (dict) {
#ifdef GRAFTERY_DRIVER_CACHE
            looked = st->drivers.find(dict, key, &v);
#else
            // One look-up, as generic attribute access makes; held, since a
            // key's __eq__ may replace the instance's dict meanwhile.
            Ref keep = Ref::borrow(dict);
            v = PyDict_GetItemWithError(dict, key);
            looked = true;
            // Missing: the full path would look again, which a key other
            // than an exact str could notice; its error is raised here.
            if (!v && !PyErr_Occurred() && !only_str_keys(dict)) {
                PyErr_Format(PyExc_AttributeError, "'%.100s' object has no attribute '%U'",
                             Py_TYPE(self)->tp_name, key);
                vindra::attributes_detail::add_context(self, key);
                return {};
            }
#endif
        }
        if (v) return Ref::borrow(v);
        if (looked && PyErr_Occurred()) return {};
    }
#else
    (void)st;
#endif
    return attr(self, key);
}

// `self.driver.mainModel`
inline Ref main_model(State *st, PyObject *self) {
    Ref d = driver(st, self);
    return d ? attr(st, d.get(), Obj::mainModel) : Ref();
}

// `self.driver.modifyModel(record, C.<code>)`: the operation is fetched
// before the code is read.
inline Ref submit(State *st, PyObject *self, PyObject *record, Obj code) {
    Ref d = driver(st, self);
    if (!d) return {};
    Method fn = method(st, d.get(), Obj::modifyModel);
    if (!fn) return {};
    Ref c = constant(st, code);
    if (!c) return {};
    return call(fn, record, c.get());
}

// `self.driver.info[C.<code>]`
inline Ref info_count(State *st, PyObject *self, Obj code) {
    Ref d = driver(st, self);
    if (!d) return {};
    Ref info = attr(st, d.get(), Obj::info);
    if (!info) return {};
    Ref c = constant(st, code);
    if (!c) return {};
    return Ref::steal(PyObject_GetItem(info.get(), c.get()));
}

// `(a, b)`, without the variadic packing of PyTuple_Pack.
inline Ref pair_of(PyObject *a, PyObject *b) {
    PyObject *t = PyTuple_New(2);
    if (!t) return {};
    PyTuple_SET_ITEM(t, 0, Py_NewRef(a));
    PyTuple_SET_ITEM(t, 1, Py_NewRef(b));
    return Ref::steal(t);
}

// `self.driver.info[key, C.<code>]`, the key computed once the table is in
// hand (it may be an expression with side effects of its own).
template <typename Key>
Ref info_item(State *st, PyObject *self, Key key, Obj code) {
    Ref d = driver(st, self);
    if (!d) return {};
    Ref info = attr(st, d.get(), Obj::info);
    if (!info) return {};
    Ref k = key();
    if (!k) return {};
    Ref c = constant(st, code);
    if (!c) return {};
    Ref pair = pair_of(k.get(), c.get());
    if (!pair) return {};
    return Ref::steal(PyObject_GetItem(info.get(), pair.get()));
}

// `C.LS_FIXE + C.LS_TELQUEL`, computed anew at each use.
inline Ref fixed_as_is_style(State *st) {
    Ref fixe = constant(st, Obj::LS_FIXE);
    if (!fixe) return {};
    Ref telquel = constant(st, Obj::LS_TELQUEL);
    if (!telquel) return {};
    return Ref::steal(PyNumber_Add(fixe.get(), telquel.get()));
}

// The number of iterations of `for i in range(n)`; -1 on error.
inline Py_ssize_t range_length(PyObject *n) {
    Ref i = Ref::steal(PyNumber_Index(n));
    if (!i) return -1;
    int overflow = 0;
    const long long len = PyLong_AsLongLongAndOverflow(i.get(), &overflow);
    if (len == -1 && PyErr_Occurred()) return -1;
    // On overflow `len` is -1 too, so the sign of the overflow decides first.
    if (overflow > 0 || len > PY_SSIZE_T_MAX) {
        PyErr_SetString(PyExc_OverflowError, "count too large to iterate over");
        return -1;
    }
    if (overflow < 0 || len < 0) return 0;  // an empty range, however negative
    return static_cast<Py_ssize_t>(len);
}

// `a <op> b` followed by a truth test of the result.
inline int compare(PyObject *a, PyObject *b, int op) {
    Ref r = Ref::steal(PyObject_RichCompare(a, b, op));
    return r ? truth(r.get()) : -1;
}

// `lo <= x < hi` as the interpreter evaluates it in a condition.
inline int in_range(PyObject *lo, PyObject *x, PyObject *hi) {
    int t = compare(lo, x, Py_LE);
    return t <= 0 ? t : compare(x, hi, Py_LT);
}

inline Ref number(Py_ssize_t i) { return Ref::steal(PyLong_FromSsize_t(i)); }

inline Ref subtract(PyObject *a, PyObject *b) { return Ref::steal(PyNumber_Subtract(a, b)); }

// `fmt % arg` with the interpreter's operator, so that an operand of its own
// (a str subclass with `__rmod__`, say) has its say.
inline Ref format(PyObject *fmt, PyObject *arg) { return Ref::steal(PyNumber_Remainder(fmt, arg)); }

inline bool set_attr(State *st, PyObject *o, Obj n, PyObject *v) {
    return vindra::set_attr(o, st->obj[n], v);
}

// The two paths: the delegation path when `newfactory` is true, the record
// path otherwise, the setting read once per call.
template <typename Delegate, typename Record>
PyObject *by_path(State *st, Delegate delegate, Record record) {
    int t = delegating(st);
    if (t < 0) return nullptr;
    return t ? delegate() : record();
}

// Record path: `if not record: record = build()`, then
// `self.driver.modifyModel(record, C.<code>)`.
template <typename Build>
PyObject *submit_record(State *st, PyObject *self, PyObject *record, Obj code, Build build) {
    Ref rec = record_or(record, build);
    return rec ? submit(st, self, rec.get(), code).release() : nullptr;
}

// Delegation path: the first arguments of the operation, or, when the
// record tests true, the record's attributes of the same roles, read in the
// order given.  The arguments are used where they are (the caller holds
// them); only attributes read from a record are owned.
template <size_t N>
struct Fields {
    PyObject *const *value = nullptr;  // the arguments, or `own`
    PyObject *own[N];
    PyObject *operator[](size_t i) const noexcept { return value[i]; }
    ~Fields() {
        if (value == own)
            for (PyObject *v : own) Py_XDECREF(v);
    }
};
// The names are those of the attributes standing for args[0], args[1], ...
template <Obj... Names>
bool fields_or_args(State *st, PyObject *record, PyObject *const *args,
                    Fields<sizeof...(Names)> &out) {
    const int present = truth(record);
    if (present < 0) return false;
    if (!present) {
        out.value = args;
        return true;
    }
    static constexpr Obj names[] = {Names...};
    for (PyObject *&v : out.own) v = nullptr;
    out.value = out.own;
    for (size_t i = 0; i < sizeof...(Names); ++i)
        if (!(out.own[i] = attr(st, record, names[i]).release())) return false;
    return true;
}

// obj.<op>((targetlayer, targetindex), (originlayer, originindex), *extra),
// the trailing extras by keyword: the engine takes the target endpoint
// first.  `ends` holds originlayer, originindex, targetlayer, targetindex.
template <size_t N, typename... X>
PyObject *with_endpoints(State *st, PyObject *obj, Obj op, Kw kw, const Fields<N> &ends,
                         X... extra) {
    Ref target = pair_of(ends[2], ends[3]);
    Ref origin = target ? pair_of(ends[0], ends[1]) : Ref();
    if (!origin) return nullptr;
    return call_method_kw(obj, st->obj[op], kw == Kw::count ? nullptr : kwnames(st, kw),
                          target.get(), origin.get(), extra...)
        .release();
}

// ---------------------------------------------------------------------------
// Calling one of the workshop's own operations through the instance, so that
// a subclass, an instance attribute or a replaced class attribute is obeyed.
// When plain attribute access would find this module's own method, the
// operation is run directly with its arguments already in place.  Each call
// is checked against the callee's row at compile time (binds, optable.hpp):
// the direct path has no binder to catch a missing argument.
//
//     OwnMethod<Op::addLink> add;
//     if (!add.lookup(st, self, Obj::addLink)) ...
//     add(st, self, {ol, oi, tl, ti});                              // by position
//     add.keywords<Kw::fixedLink>(st, self, {ol, oi, tl, ti}, {style, value});
template <Op callee>
class OwnMethod {
public:
    // `self.<name>`: done before the call's arguments are computed.
    bool lookup(State *st, PyObject *self, Obj n) {
        PyObject *own = st->descr[static_cast<int>(callee)];
#ifdef GRAFTERY_DICT_NEVER_MADE
        // The interpreter's own method load looks in the inline attributes
        // without making the instance dict.
        bound_ = fetch(self, st->obj[n]);
        if (!bound_) return false;
        direct_ = bound_.self && bound_.fn.get() == own;
        return true;
#else
        Ref found;
        direct_ = finds_own_method(st, self, st->obj[n], n, own, &found);
        if (direct_) return true;
        if (PyErr_Occurred()) return false;
        if (found) {
            bound_.fn = std::move(found);
            return true;
        }
        bound_ = fetch(self, st->obj[n]);
        return bool(bound_);
#endif
    }

    // self.<name>(*pos)
    template <size_t P>
    Ref operator()(State *st, PyObject *self, PyObject *const (&pos)[P]) {
        static_assert(binds(callee, P, Kw::count, 0), "a call that the callee's row does not bind");
        return call<Kw::count, P, 0>(st, self, pos, nullptr);
    }
    // self.<name>(*pos, **dict(zip(<names of row kw>, kwv)))
    template <Kw kw, size_t P, size_t K>
    Ref keywords(State *st, PyObject *self, PyObject *const (&pos)[P], PyObject *const (&kwv)[K]) {
        static_assert(binds(callee, P, kw, K), "a call that the callee's row does not bind");
        return call<kw, P, K>(st, self, pos, kwv);
    }
    // self.<name>(**dict(zip(<names of row kw>, kwv)))
    template <Kw kw, size_t K>
    Ref keywords(State *st, PyObject *self, PyObject *const (&kwv)[K]) {
        static_assert(binds(callee, 0, kw, K), "a call that the callee's row does not bind");
        return call<kw, 0, K>(st, self, nullptr, kwv);
    }

private:
    template <Kw kw, size_t P, size_t K>
    Ref call(State *st, PyObject *self, PyObject *const *pos, PyObject *const *kwv) {
        if (direct_) {
            PyObject *args[kMaxParams];
            std::memcpy(args, st->bound[static_cast<int>(callee)].defaults, sizeof args);
            for (size_t i = 0; i < P; ++i) args[i] = pos[i];
            static constexpr auto at = kw_positions(callee, kw);
            for (size_t i = 0; i < K; ++i) args[at[i]] = kwv[i];
            return Ref::steal(spec(callee).impl(st, self, args));
        }
        PyObject *stack[1 + P + K];
        for (size_t i = 0; i < P; ++i) stack[1 + i] = pos[i];
        for (size_t i = 0; i < K; ++i) stack[1 + P + i] = kwv[i];
        PyObject *names = kw == Kw::count ? nullptr : kwnames(st, kw);
        if (bound_.self) {
            stack[0] = bound_.self;
            return Ref::steal(PyObject_Vectorcall(bound_.fn.get(), stack, P + 1, names));
        }
        return Ref::steal(PyObject_Vectorcall(bound_.fn.get(), stack + 1,
                                              P | PY_VECTORCALL_ARGUMENTS_OFFSET, names));
    }

    // Whether `self.<n>` is `own`: found so on the class, and not in the
    // instance's own namespace.
    // When the instance's own namespace has the name, *found takes its
    // value: what the full fetch would give (a method on the class yields to
    // the instance's attribute), without a second look-up there.
    static bool finds_own_method(State *st, PyObject *self, PyObject *key, Obj n, PyObject *own,
                                 Ref *found) {
        if (!st->classes.finds(Py_TYPE(self), key, n, own)) return false;
#ifdef GRAFTERY_MANAGED_DICT
        // 3.13 keeps the attributes inline after the dict is made, so the
        // caller's method loads stay specialised.
        Ref dict = Ref::steal(PyObject_GenericGetDict(self, nullptr));
        if (!dict) return false;
        PyObject *d = dict.get();
#else
        bool none;
        PyObject *d = instance_dict(self, &none);
        if (none) return true;
        if (!d) return false;
#endif
        if (PyDict_GET_SIZE(d) == 0) return true;
        // Held: a key's __eq__ may replace the instance's dict meanwhile.
        Ref keep = Ref::borrow(d);
        if (PyObject *v = PyDict_GetItemWithError(d, key)) {
            *found = Ref::borrow(v);
            return false;
        }
        return !PyErr_Occurred();
    }

    bool direct_ = false;
    Method bound_;
};

}  // namespace
}  // namespace graftery
