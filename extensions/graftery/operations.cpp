// The workshop's operations.  Each one is the exact sequence of calls that
// drives the model engine: attribute reads, record constructors, constants,
// truth tests and comparisons happen in the order a Python transcription of
// the same code would make them, because engines, records and callers are
// allowed to observe that order.
#include "workshop.hpp"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace graftery {
namespace {

// ---------------------------------------------------------------------------
// Small building blocks.

// `if not record: record = build()`: a caller's record that tests true is used
// as it is, anything false counts as no record.
template <typename Build>
Ref record_or(PyObject *record, Build build) {
    // PyObject_IsTrue gives -1 with an exception set, and the empty Ref passes that error up; a
    // record that tests true is borrowed, and `build` runs only when the record tests false, as
    // the default None does.
    int present = PyObject_IsTrue(record);
    if (present < 0) return {};
    if (present) return Ref::borrow(record);
    return build();
}

// Calls a record type looked up now, with the trailing arguments by keyword.
template <typename... A>
Ref make_record(State *st, Name type, Kw kw, A... args) {
    // The type is fetched from the module globals at every call, so rebinding that global changes
    // the type built. An empty Ref means the exception is already set.
    Ref cls = global(st, type);
    if (!cls) return {};
    // The keyword names go to the last arguments, one per name in the row for `kw`, and earlier
    // arguments go by position. For example, nodeDelete names three, so of the seven values in
    // op_deleteNode the first four bind by position.
    return call(cls.get(), kwnames(st, kw), args...);
}

// `self.driver`.  With a managed dict, generic attribute access reads the
// inline attributes without making the instance dict (which would stop the
// interpreter from specialising the caller's method loads on 3.12).  With a
// dict at an offset, straight from that dict when generic attribute access
// would look nowhere else first (nothing of that name on the class, which is
// remembered while the class is unchanged).
Ref driver(State *st, PyObject *self) {
    // The key is looked up in State once and serves both the dict read and the generic fallback.
    PyObject *key = name(st, Name::driver);
#ifndef GRAFTERY_MANAGED_DICT
    PyObject *dict = reinterpret_cast<Workshop *>(self)->dict;
    // The dict is read directly only when the class check allows it; otherwise, or with no dict
    // yet, control falls to the generic lookup below.
    if (dict && st->classes.finds(Py_TYPE(self), key, Name::driver, nullptr)) {
        // A miss without error is not final: the generic lookup at the end reports the missing
        // attribute in the usual way.
        if (PyObject *v = PyDict_GetItemWithError(dict, key)) return Ref::borrow(v);
        if (PyErr_Occurred()) return {};
    }
#else
    (void)st;
#endif
    // This generic path handles no instance dict, a class that defines `driver`, and a dict miss.
    // An empty Ref carries the AttributeError or other exception.
    return attr(self, key);
}

// `self.driver.mainModel`
Ref main_model(State *st, PyObject *self) {
    Ref d = driver(st, self);
    // Both attribute reads happen on every call; nothing is cached between operations.
    return d ? attr(st, d.get(), Name::mainModel) : Ref();
}

// `self.driver.modifyModel(record, C.<code>)`: the operation is fetched
// before the code is read.
Ref submit(State *st, PyObject *self, PyObject *record, Name code) {
    // The order is driver, then the bound `modifyModel`, then the constant, then the call. A
    // failed method lookup therefore never reads the constant.
    Ref d = driver(st, self);
    if (!d) return {};
    Method fn = method(st, d.get(), Name::modifyModel);
    if (!fn) return {};
    Ref c = constant(st, code);
    if (!c) return {};
    // The call's result is returned as is; most record-path operations hand it back to their
    // caller.
    return call(fn, nullptr, record, c.get());
}

// `self.driver.info[C.<code>]`
Ref info_count(State *st, PyObject *self, Name code) {
    // `info` is read fresh each time, so an engine that replaces its table is followed.
    Ref d = driver(st, self);
    if (!d) return {};
    Ref info = attr(st, d.get(), Name::info);
    if (!info) return {};
    Ref c = constant(st, code);
    if (!c) return {};
    // PyObject_GetItem returns a new reference, or null with the lookup error set.
    return Ref::steal(PyObject_GetItem(info.get(), c.get()));
}

// `(a, b)`, without the variadic packing of PyTuple_Pack.
Ref pair_of(PyObject *a, PyObject *b) {
    // PyTuple_SET_ITEM steals a reference, so Py_NewRef gives the tuple its own; the caller keeps
    // its references to `a` and `b`.
    PyObject *t = PyTuple_New(2);
    if (!t) return {};
    PyTuple_SET_ITEM(t, 0, Py_NewRef(a));
    PyTuple_SET_ITEM(t, 1, Py_NewRef(b));
    return Ref::steal(t);
}

// `self.driver.info[key, C.<code>]`, the key computed once the table is in
// hand (it may be an expression with side effects of its own).
template <typename Key>
Ref info_item(State *st, PyObject *self, Key key, Name code) {
    // The order is driver, then `info`, then the key, then the constant, then the tuple, then the
    // lookup. In nodeSynapseList the key `id + 65536*i` is computed only after the table is
    // fetched.
    Ref d = driver(st, self);
    if (!d) return {};
    Ref info = attr(st, d.get(), Name::info);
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
Ref fixed_as_is_style(State *st) {
    // The left operand is fetched first. PyNumber_Add lets the constants be any addable objects,
    // not only ints.
    Ref fixe = constant(st, Name::LS_FIXE);
    if (!fixe) return {};
    Ref telquel = constant(st, Name::LS_TELQUEL);
    if (!telquel) return {};
    return Ref::steal(PyNumber_Add(fixe.get(), telquel.get()));
}

// The number of iterations of `for i in range(n)`; -1 on error.
Py_ssize_t range_length(PyObject *n) {
    // PyNumber_Index accepts ints and objects with `__index__` and raises TypeError for floats, as
    // `range` does.
    Ref i = Ref::steal(PyNumber_Index(n));
    if (!i) return -1;
    int overflow = 0;
    // The count is read as a long long, and the overflow flag covers values outside it in either
    // direction.
    const long long len = PyLong_AsLongLongAndOverflow(i.get(), &overflow);
    if (len == -1 && PyErr_Occurred()) return -1;
    // On overflow `len` is -1 too, so the sign of the overflow decides first.
    if (overflow > 0 || len > PY_SSIZE_T_MAX) {
        PyErr_SetString(PyExc_OverflowError, "count too large to iterate over");
        return -1;
    }
    // For example, -5 gives len -5 and zero iterations; -(2**70) sets overflow to -1 and also
    // gives zero.
    if (overflow < 0 || len < 0) return 0;  // an empty range, however negative
    return static_cast<Py_ssize_t>(len);
}

// `a <op> b` followed by a truth test of the result.
int compare(PyObject *a, PyObject *b, int op) {
    // The truth test is separate, so a comparison that returns a non-bool object has its own
    // `__bool__` called, or raises from it.
    Ref r = Ref::steal(PyObject_RichCompare(a, b, op));
    return r ? PyObject_IsTrue(r.get()) : -1;
}

// `lo <= x < hi` as the interpreter evaluates it in a condition.
int in_range(PyObject *lo, PyObject *x, PyObject *hi) {
    // This mirrors chained-comparison short-circuiting. If `lo <= x` is false (0) or fails (-1),
    // `x < hi` is never evaluated. For example, lo=0 and x=-1 returns 0 without touching hi.
    int t = compare(lo, x, Py_LE);
    return t <= 0 ? t : compare(x, hi, Py_LT);
}

// Returns a new int, or an empty Ref with MemoryError set.
Ref number(Py_ssize_t i) { return Ref::steal(PyLong_FromSsize_t(i)); }

// Uses the interpreter's `-`, so operand types with their own `__sub__` or `__rsub__` take part.
Ref subtract(PyObject *a, PyObject *b) { return Ref::steal(PyNumber_Subtract(a, b)); }

// `fmt % arg` with the interpreter's operator, so that an operand of its own
// (a str subclass with `__rmod__`, say) has its say.
Ref format(PyObject *fmt, PyObject *arg) { return Ref::steal(PyNumber_Remainder(fmt, arg)); }

// The name object comes from State; on failure it returns false with the exception set.
bool set_attr(State *st, PyObject *o, Name n, PyObject *v) {
    return PyObject_SetAttr(o, name(st, n), v) == 0;
}

// The two paths: the delegation path when `newfactory` is true, the record
// path otherwise, the setting read once per call.
template <typename Delegate, typename Record>
PyObject *by_path(State *st, Delegate delegate, Record record) {
    // The setting is read once here, so both the truth test and the choice of lambda see the same
    // value. Helpers called inside a lambda, such as layer_length, read it again.
    int t = delegating(st);
    if (t < 0) return nullptr;
    return t ? delegate() : record();
}

// Record path: `if not record: record = build()`, then
// `self.driver.modifyModel(record, C.<code>)`.
template <typename Build>
PyObject *submit_record(State *st, PyObject *self, PyObject *record, Name code, Build build) {
    // release() hands the `modifyModel` result to the caller as the operation's own return value.
    Ref rec = record_or(record, build);
    return rec ? submit(st, self, rec.get(), code).release() : nullptr;
}

// Delegation path: the arguments, or, when the record tests true, the
// record's attributes of the same roles, read in the order given.  The
// arguments are used as they are (the caller holds them); only attributes
// read from a record are owned, by `held`.
struct Field {
    // `name` is the attribute read from a record that tests true; `arg` is the borrowed argument
    // used otherwise.
    Name name;
    PyObject *arg;
};
template <size_t N>
struct Fields {
    // Borrowed pointers, valid while the caller's arguments and `held` live.
    PyObject *value[N];
    // Owns the attributes read from a record; `value[i]` points into `held[i]` in that case, so
    // the Fields must outlive any use of its values.
    Ref held[N];
    PyObject *operator[](size_t i) const noexcept { return value[i]; }
};
template <size_t N>
bool fields_or_args(State *st, PyObject *record, const Field (&fields)[N], Fields<N> &out) {
    // The record is truth-tested once, before any attribute is read, so a None record yields
    // exactly the arguments.
    int present = PyObject_IsTrue(record);
    if (present < 0) return false;
    for (size_t i = 0; i < N; ++i) {
        // Without a record, `held` stays empty and only borrowed argument pointers are stored.
        if (!present) {
            out.value[i] = fields[i].arg;
            continue;
        }
        // Attributes are read in the order of `fields`. The first failure stops the loop, and any
        // refs already held are released when `out` is destroyed.
        out.held[i] = attr(st, record, fields[i].name);
        if (!(out.value[i] = out.held[i].get())) return false;
    }
    return true;
}

// obj.<op>((targetlayer, targetindex), (originlayer, originindex), *extra),
// the trailing extras by keyword: the engine takes the target endpoint
// first.  `ends` holds originlayer, originindex, targetlayer, targetindex.
template <size_t N, typename... X>
PyObject *with_endpoints(State *st, PyObject *obj, Name op, Kw kw, const Fields<N> &ends,
                         X... extra) {
    // The target tuple is built first, matching Python's left-to-right evaluation of the call's
    // first argument. With ends (ol, oi, tl, ti), the call is `op((tl, ti), (ol, oi), *extra)`.
    Ref target = pair_of(ends[2], ends[3]);
    // The origin tuple is built only if the target tuple succeeded, so an empty origin covers both
    // failures.
    Ref origin = target ? pair_of(ends[0], ends[1]) : Ref();
    if (!origin) return nullptr;
    // Kw::count means no keywords, so a null names tuple makes every extra positional.
    return call_method(obj, name(st, op), kw == Kw::count ? nullptr : kwnames(st, kw),
                       target.get(), origin.get(), extra...)
        .release();
}

// ---------------------------------------------------------------------------
// Calling one of the workshop's own operations through the instance, so that
// a subclass, an instance attribute or a replaced class attribute is obeyed.
// When plain attribute access would find this module's own method, the
// operation is run directly with its arguments already in place.
class OwnMethod {
public:
    // `self.<name>`: done before the call's arguments are computed.
    bool lookup(State *st, PyObject *self, Name n, Op op) {
        // The op is remembered for the direct call; `own` is the object this module stored as that
        // operation's method.
        op_ = op;
        PyObject *own = st->descr[static_cast<int>(op)];
#if defined(GRAFTERY_MANAGED_DICT) && PY_VERSION_HEX < 0x030D0000
        // The interpreter's own method load looks in the inline attributes
        // without making the instance dict.
        bound_ = fetch(self, name(st, n));
        // The fetched method splits into the function and the instance when the name resolves to a
        // method on the class, and `self` is null when it came from an instance attribute or
        // another callable.
        if (!bound_) return false;
        // The direct path is taken only when the lookup produced an instance method whose function
        // is this module's own object; anything else, such as an instance attribute, is called
        // through `bound_`.
        direct_ = bound_.self && bound_.fn.get() == own;
        return true;
#else
        // When the class check and the instance-dict check both confirm the module's method, no
        // attribute object is fetched at all.
        direct_ = finds_own_method(st, self, name(st, n), n, own);
        if (direct_) return true;
        // A false answer may come from a failed dict lookup, so a pending exception aborts the
        // lookup instead of being masked by `fetch`.
        if (PyErr_Occurred()) return false;
        bound_ = fetch(self, name(st, n));
        return bool(bound_);
#endif
    }

    // `pos` fills positional parameters from the first; `kwv` holds the values for the names in
    // the row for `kw`, in that row's order.
    Ref operator()(State *st, PyObject *self, std::initializer_list<PyObject *> pos,
                   Kw kw = Kw::count, std::initializer_list<PyObject *> kwv = {}) {
        if (direct_) {
            const int o = static_cast<int>(op_);
            PyObject *args[kMaxParams];
            // Each parameter starts at its default, so any slot not given below behaves as an
            // omitted argument.
            std::memcpy(args, st->defaults[o], sizeof args);
            size_t i = 0;
            // Positional values fill slots 0, 1, and so on; keyword values go to the slot the
            // `kwindex` row gives for each name.
            for (PyObject *v : pos) args[i++] = v;
            const signed char *index = st->kwindex[static_cast<int>(kw)];
            i = 0;
            // For example, Kw::fixedLink on addLink places its two values in the slots of `style`
            // and `value`, 5 and 7 in addLink's parameter list.
            for (PyObject *v : kwv) args[index[i++]] = v;
            // The implementation receives the full argument array and returns a new reference, or
            // null with an exception set.
            return Ref::steal(spec(op_).impl(st, self, args));
        }
        // Slot 0 is kept free: it holds `self` for a split method, and otherwise the offset flag
        // lets the callee use it temporarily.
        PyObject *stack[1 + kMaxParams];
        // Keyword values follow the positionals, and the names tuple tells the callee how many of
        // the trailing values are keywords.
        size_t n = 1;
        for (PyObject *v : pos) stack[n++] = v;
        for (PyObject *v : kwv) stack[n++] = v;
        PyObject *names = kw == Kw::count ? nullptr : kwnames(st, kw);
        // For a split method, `self` is prepended and the positional count grows by one.
        if (bound_.self) {
            stack[0] = bound_.self;
            return Ref::steal(PyObject_Vectorcall(bound_.fn.get(), stack, pos.size() + 1, names));
        }
        // Without a split `self`, the call starts at slot 1 and the offset flag permits the callee
        // to overwrite slot 0.
        return Ref::steal(PyObject_Vectorcall(
            bound_.fn.get(), stack + 1, pos.size() | PY_VECTORCALL_ARGUMENTS_OFFSET, names));
    }

private:
    // Whether `self.<n>` is `own`: found so on the class, and not in the
    // instance's own namespace.
    static bool finds_own_method(State *st, PyObject *self, PyObject *key, Name n, PyObject *own) {
        // The class must resolve the name to `own`; any other class-level result rules out the
        // direct call.
        if (!st->classes.finds(Py_TYPE(self), key, n, own)) return false;
#ifdef GRAFTERY_MANAGED_DICT
        // 3.13 keeps the attributes inline after the dict is made, so the
        // caller's method loads stay specialised.
        Ref dict = Ref::steal(PyObject_GenericGetDict(self, nullptr));
        if (!dict) return false;
        PyObject *d = dict.get();
#else
        PyObject *d = reinterpret_cast<Workshop *>(self)->dict;
        // With no instance dict there are no instance attributes, so the class answer stands.
        if (!d) return true;
#endif
        // An empty dict cannot shadow the method, which skips the hash lookup.
        if (PyDict_GET_SIZE(d) == 0) return true;
        // A key in the instance dict shadows the class method, so the answer is false. A lookup
        // error also gives false but leaves the exception set for `lookup` to see.
        return !PyDict_GetItemWithError(d, key) && !PyErr_Occurred();
    }

    // Op::count marks an OwnMethod whose `lookup` has not run.
    Op op_ = Op::count;
    // True only when the instance attribute would resolve to this module's implementation.
    bool direct_ = false;
    // Holds the attribute fetched for the non-direct path; unused when `direct_` is set.
    Method bound_;
};

// ---------------------------------------------------------------------------
// Frame.

PyObject *op_init(State *st, PyObject *self, PyObject *const *a) {
    // This performs `super(graftery, self).__init__()` and then `self.driver = target`, in that
    // order.
    PyObject *target = a[0];
    // Both `super` and the class are global lookups made at call time, so rebinding either in the
    // module is followed.
    Ref super_type = global(st, Name::super);
    if (!super_type) return nullptr;
    Ref cls = global(st, Name::graftery);
    if (!cls) return nullptr;
    Ref parent = call(super_type.get(), nullptr, cls.get(), self);
    if (!parent) return nullptr;
    Ref init = attr(st, parent.get(), Name::dunder_init);
    if (!init) return nullptr;
    // The parent initialiser is called with no arguments; its return value is only checked for
    // failure.
    Ref done = call(init.get(), nullptr);
    if (!done) return nullptr;
    // `driver` is assigned only after the parent initialiser returns, so the parent initialiser
    // cannot read it.
    if (!set_attr(st, self, Name::driver, target)) return nullptr;
    Py_RETURN_NONE;
}

PyObject *op_reinitModel(State *st, PyObject *self, PyObject *const *) {
    // On the delegation path this operation does nothing and returns None.
    int t = delegating(st);
    if (t < 0) return nullptr;
    if (t) Py_RETURN_NONE;
    // The constant is read before the driver, so a failing constant lookup leaves `self.driver`
    // unread.
    Ref code = constant(st, Name::MA_REINIT_MODEL);
    if (!code) return nullptr;
    Ref d = driver(st, self);
    if (!d || !set_attr(st, d.get(), Name::action, code.get())) return nullptr;
    Py_RETURN_NONE;
}

PyObject *op_modelXML(State *st, PyObject *self, PyObject *const *) {
    // The setting is read before the driver. Delegation returns `driver.toFullXML()`; the record
    // path returns the `NMLstring` attribute as is.
    int t = delegating(st);
    if (t < 0) return nullptr;
    Ref d = driver(st, self);
    if (!d) return nullptr;
    if (t) return call_method(d.get(), name(st, Name::toFullXML), nullptr).release();
    return attr(st, d.get(), Name::NMLstring).release();
}

// ---------------------------------------------------------------------------
// Nodes.

PyObject *op_addNode(State *st, PyObject *self, PyObject *const *a) {
    // The enumerators follow addNode's parameter list in kOps, so `a[nodedata]` is argument 10.
    enum { layerindex, nodeindex, name_, activation, nodeID, nodetype, style,
           nodeposition, value, netindex, nodedata };
    return submit_record(st, self, a[nodedata], Name::ADDNODE, [&] {
        // All eleven values go by keyword, matching the nodeAdd row; st->zero is the `isnetname`
        // value.
        return make_record(st, Name::NodeData, Kw::nodeAdd, a[name_], st->zero,
                           a[layerindex], a[nodeindex], a[activation], a[nodeID],
                           a[nodetype], a[style], a[nodeposition], a[value], a[netindex]);
    });
}

PyObject *op_deleteNode(State *st, PyObject *self, PyObject *const *a) {
    // The enumerators follow deleteNode's parameter list in kOps.
    enum { layerindex, nodeindex, style, netindex, nodedata };
    return by_path(st, [&]() -> PyObject * {
        Fields<3> f;
        // With a record, its `layerIndex`, `nodeindex` and `stylePos` attributes are read in that
        // order; `netindex` plays no part on this path.
        if (!fields_or_args(st, a[nodedata], {{Name::layerIndex, a[layerindex]},
                                              {Name::nodeindex, a[nodeindex]},
                                              {Name::stylePos, a[style]}}, f))
            return nullptr;
        Ref model = main_model(st, self);
        if (!model) return nullptr;
        // The main model's `deleteNode` takes the three values positionally.
        return call_method(model.get(), name(st, Name::deleteNode), nullptr, f[0],
                           f[1], f[2]).release();
    }, [&] {
        return submit_record(st, self, a[nodedata], Name::DELETENODE, [&] {
            // The first four values go by position and the last three bind to netindex, style and
            // activation, the row for Kw::nodeDelete.
            return make_record(st, Name::NodeData, Kw::nodeDelete, st->empty, st->zero,
                               a[layerindex], a[nodeindex], a[netindex], a[style], st->empty);
        });
    });
}

// A move of a node and a delete of a link name two endpoints and a style
// alike; they differ in the object that carries the delegation path's
// operation and in the action code.
PyObject *styled_endpoint_edit(State *st, PyObject *self, PyObject *const *a, Name op,
                               bool on_main_model, Name code) {
    // The enumerators follow the shared parameter list of moveNode and deleteLink in kOps.
    enum { originlayer, originindex, targetlayer, targetindex, style, netindex,
           synapsedata };
    return by_path(st, [&]() -> PyObject * {
        Fields<5> f;
        if (!fields_or_args(st, a[synapsedata],
                            {{Name::originlayer, a[originlayer]}, {Name::originindex, a[originindex]},
                             {Name::targetlayer, a[targetlayer]}, {Name::targetindex, a[targetindex]},
                             {Name::style, a[style]}}, f))
            return nullptr;
        // A move goes to the main model, a link delete to the engine itself.
        Ref target = on_main_model ? main_model(st, self) : driver(st, self);
        if (!target) return nullptr;
        // The style goes by the keyword `style`: `target.op((tl, ti), (ol, oi), style=s)`.
        return with_endpoints(st, target.get(), op, Kw::style, f, f[4]);
    }, [&] {
        return submit_record(st, self, a[synapsedata], code, [&] {
            // All six values go by keyword, matching the synStyled row.
            return make_record(st, Name::SynapseData, Kw::synStyled, a[originlayer],
                               a[originindex], a[targetlayer], a[targetindex], a[style],
                               a[netindex]);
        });
    });
}

PyObject *op_moveNode(State *st, PyObject *self, PyObject *const *a) {
    // A node move is sent to the main model and submitted as C.MOVENODE.
    return styled_endpoint_edit(st, self, a, Name::moveNode, true, Name::MOVENODE);
}

PyObject *op_mergeNode(State *st, PyObject *self, PyObject *const *a) {
    // The enumerators follow mergeNode's parameter list in kOps.
    enum { originlayer, originindex, targetlayer, targetindex, inputbool, outputbool,
           netindex, synapsedata };
    return by_path(st, [&]() -> PyObject * {
        Fields<6> f;
        if (!fields_or_args(st, a[synapsedata],
                            {{Name::originlayer, a[originlayer]}, {Name::originindex, a[originindex]},
                             {Name::targetlayer, a[targetlayer]}, {Name::targetindex, a[targetindex]},
                             {Name::inputbool, a[inputbool]}, {Name::outputbool, a[outputbool]}},
                            f))
            return nullptr;
        Ref model = main_model(st, self);
        if (!model) return nullptr;
        // The record's or the arguments' inputbool and outputbool go as the keywords `inputs` and
        // `outputs`.
        return with_endpoints(st, model.get(), Name::mergeNode, Kw::mergeNode, f, f[4],
                              f[5]);
    }, [&] {
        return submit_record(st, self, a[synapsedata], Name::MERGENODE, [&] {
            return make_record(st, Name::SynapseData, Kw::synMerge, a[originlayer],
                               a[originindex], a[targetlayer], a[targetindex], a[inputbool],
                               a[outputbool], a[netindex]);
        });
    });
}

PyObject *op_setNodeValue(State *st, PyObject *self, PyObject *const *a) {
    // The enumerators follow setNodeValue's parameter list in kOps.
    enum { layer, index, netindex, value };
    // This operation takes the record path whatever `newfactory` says: it fetches, edits and
    // resubmits the node record.
    Ref d = driver(st, self);
    if (!d) return nullptr;
    // The three values are passed positionally to the engine's `getNodeInfo`.
    Ref node = call_method(d.get(), name(st, Name::getNodeInfo), nullptr, a[layer],
                           a[index], a[netindex]);
    if (!node) return nullptr;
    Ref keep = constant(st, Name::PS_KEEP_LINKS);
    // The style is set before the value, and both attribute writes happen on the fetched record
    // before it is submitted.
    if (!keep || !set_attr(st, node.get(), Name::style, keep.get())) return nullptr;
    if (!set_attr(st, node.get(), Name::value, a[value])) return nullptr;
    if (!submit(st, self, node.get(), Name::MODIFYNODE)) return nullptr;
    Py_RETURN_NONE;
}

// ---------------------------------------------------------------------------
// Links.

PyObject *op_addLink(State *st, PyObject *self, PyObject *const *a) {
    // The enumerators follow addLink's parameter list in kOps.
    enum { originlayer, originindex, targetlayer, targetindex, name_, style, netindex,
           value, synapsedata };
    return by_path(st, [&]() -> PyObject * {
        // A record gives the endpoints, the name and the style; the value
        // stays the argument's.
        Fields<6> f;
        if (!fields_or_args(st, a[synapsedata],
                            {{Name::originlayer, a[originlayer]}, {Name::originindex, a[originindex]},
                             {Name::targetlayer, a[targetlayer]}, {Name::targetindex, a[targetindex]},
                             {Name::name, a[name_]}, {Name::style, a[style]}}, f))
            return nullptr;
        Ref model = main_model(st, self);
        if (!model) return nullptr;
        // The keywords go in the createLink row's order (value, style, name), so the style is f[5]
        // and the name f[4].
        return with_endpoints(st, model.get(), Name::createLink, Kw::createLink, f, a[value],
                              f[5], f[4]);
    }, [&] {
        return submit_record(st, self, a[synapsedata], Name::ADDLINK, [&] {
            // All eight values go by keyword, matching the synLink row.
            return make_record(st, Name::SynapseData, Kw::synLink, a[name_], a[originlayer],
                               a[originindex], a[targetlayer], a[targetindex], a[style],
                               a[netindex], a[value]);
        });
    });
}

PyObject *op_deleteLink(State *st, PyObject *self, PyObject *const *a) {
    // Deleting a link is the engine's own operation, not its main model's.
    return styled_endpoint_edit(st, self, a, Name::deleteLink, false, Name::DELETELINK);
}

PyObject *op_modifyLink(State *st, PyObject *self, PyObject *const *a) {
    // The enumerators follow modifyLink's parameter list in kOps, which puts `name` first.
    enum { name_, originlayer, originindex, targetlayer, targetindex, style, netindex,
           value, synapsedata };
    // Only the record path exists here; the `newfactory` setting is not read.
    return submit_record(st, self, a[synapsedata], Name::MODIFYLINK, [&] {
        return make_record(st, Name::SynapseData, Kw::synLink, a[name_], a[originlayer],
                           a[originindex], a[targetlayer], a[targetindex], a[style],
                           a[netindex], a[value]);
    });
}

PyObject *op_nodeSynapseList(State *st, PyObject *self, PyObject *const *a) {
    // The enumerators follow nodeSynapseList's parameter list in kOps.
    enum { layerindex, nodeindex, nodedata };
    Ref d = driver(st, self);
    if (!d) return nullptr;
    // All three values go by keyword, matching the getNodeInfo3 row.
    Ref node = call_method(d.get(), name(st, Name::getNodeInfo), kwnames(st, Kw::getNodeInfo3),
                           a[layerindex], a[nodeindex], a[nodedata]);
    if (!node) return nullptr;
    Ref id = attr(st, node.get(), Name::nodeID);
    if (!id) return nullptr;
    // The result list is made before the child count is read, as in a Python transcription that
    // starts with `res = []`.
    Ref res = Ref::steal(PyList_New(0));
    if (!res) return nullptr;
    // The table key is the node id itself, borrowed from the node record.
    Ref count = info_item(st, self, [&] { return Ref::borrow(id.get()); },
                          Name::II_P_SYN_CHILDREN);
    if (!count) return nullptr;
    // A negative child count yields an empty list, as `range` would.
    const Py_ssize_t n = range_length(count.get());
    if (n < 0) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        // The i-th child link's key: the node id plus i times 2**16.
        Ref link_id = info_item(st, self, [&] {
            // For example, id 7 and i=2 give the key 7 + 131072 = 131079.
            Ref stride = number(65536 * i);
            return stride ? Ref::steal(PyNumber_Add(id.get(), stride.get())) : Ref();
        }, Name::II_P_SYN_CHILD_NUM);
        if (!link_id) return nullptr;
        // The driver is fetched anew in each iteration, as `self.driver.getSynapseInfo` would be.
        Ref dd = driver(st, self);
        if (!dd) return nullptr;
        // Passed as `SynID=link_id`; each returned link is appended in child order.
        Ref link = call_method(dd.get(), name(st, Name::getSynapseInfo), kwnames(st, Kw::SynID),
                               link_id.get());
        if (!link || PyList_Append(res.get(), link.get()) < 0) return nullptr;
    }
    return res.release();
}

// ---------------------------------------------------------------------------
// Layer connection.

// The node count of a layer: the main model's answer on the delegation path,
// the engine's table on the record path; the setting is read at each use.
Ref layer_length(State *st, PyObject *self, PyObject *layer) {
    // This setting read is separate from any by_path read made by the caller.
    int t = delegating(st);
    if (t < 0) return {};
    if (t) {
        Ref model = main_model(st, self);
        if (!model) return {};
        // The main model's `layerLength(layer)` is returned as it comes; the caller turns it into
        // a count.
        return call_method(model.get(), name(st, Name::layerLength), nullptr, layer);
    }
    // On the record path the table key is the layer index itself.
    return info_item(st, self, [&] { return Ref::borrow(layer); }, Name::II_P_LAYER_LENGTH);
}

// `self.driver.nodeNames[layer, index]`
Ref node_name(State *st, PyObject *self, PyObject *layer, PyObject *index) {
    // `nodeNames` is read on every call, so each link name reflects the table at that moment.
    Ref d = driver(st, self);
    if (!d) return {};
    Ref names = attr(st, d.get(), Name::nodeNames);
    if (!names) return {};
    Ref key = pair_of(layer, index);
    // The key is the tuple (layer, index), not two separate subscripts.
    return key ? Ref::steal(PyObject_GetItem(names.get(), key.get())) : Ref();
}

// The name of a link between two named nodes: "<origin>-<target>".
Ref joined_name(State *st, PyObject *origin, PyObject *target) {
    // Both names go through str() first, so non-string names still join.
    Ref o = Ref::steal(PyObject_Str(origin));
    if (!o) return {};
    Ref t = Ref::steal(PyObject_Str(target));
    if (!t) return {};
    // The separator string comes from State.
    Ref head = Ref::steal(PyUnicode_Concat(o.get(), st->dash));
    return head ? Ref::steal(PyUnicode_Concat(head.get(), t.get())) : Ref();
}

// The links into one target node: its bias link, then one per origin node.
bool connect_target(State *st, PyObject *self, PyObject *const *a, PyObject *originlayer,
                    PyObject *withBias, PyObject *ti) {
    // The enumerators index connectLayer's arguments; the origin layer and bias flag come as
    // parameters instead, because connectLayer may have replaced them.
    enum { targetlayer, originlayer_, withBias_, named, fixed1 };
    PyObject *tl = a[targetlayer];
    // The target's name is read before the bias flag is tested, even when no link ends up named.
    Ref target_name = node_name(st, self, tl, ti);
    if (!target_name) return false;
    // For example, withBias=0 gives no bias link.
    int bias = PyObject_IsTrue(withBias);
    if (bias < 0) return false;
    if (bias) {
        // `named` is truth-tested at each use, not once per call.
        int t = PyObject_IsTrue(a[named]);
        if (t < 0) return false;
        // With naming, the bias link's name is st->fmt_bias applied by `%` to the target's name;
        // otherwise it is the empty string from State.
        Ref nam = t ? format(st->fmt_bias, target_name.get()) : Ref::borrow(st->empty);
        if (!nam) return false;
        OwnMethod add;
        // `self.addLink` is looked up for each link, so a replaced or overridden addLink is called
        // every time.
        if (!add.lookup(st, self, Name::addLink, Op::addLink)) return false;
        // The bias link runs from node (-1, 0) to (tl, ti), with five positional values.
        if (!add(st, self, {st->minus_one, st->zero, tl, ti, nam.get()})) return false;
    }
    // The origin layer's length is read after the bias link is added, on the path chosen by
    // `newfactory` at that moment.
    Ref count = layer_length(st, self, originlayer);
    if (!count) return false;
    const Py_ssize_t n = range_length(count.get());
    if (n < 0) return false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Origin node indices run from 0 to the origin layer length minus 1.
        Ref oi = number(i);
        if (!oi) return false;
        int t = PyObject_IsTrue(a[named]);
        if (t < 0) return false;
        Ref nam;
        if (t) {
            Ref origin_name = node_name(st, self, originlayer, oi.get());
            nam = origin_name ? joined_name(st, origin_name.get(), target_name.get()) : Ref();
        } else {
            nam = Ref::borrow(st->empty);
        }
        if (!nam) return false;
        // `fixed1` is also truth-tested per link, after the name is computed and before addLink is
        // looked up.
        int fixed = PyObject_IsTrue(a[fixed1]);
        if (fixed < 0) return false;
        OwnMethod add;
        if (!add.lookup(st, self, Name::addLink, Op::addLink)) return false;
        Ref done;
        // A fixed link passes `style=C.LS_FIXE, value=1.0` by keyword; the constant is read after
        // the lookup.
        if (fixed) {
            Ref style = constant(st, Name::LS_FIXE);
            if (!style) return false;
            done = add(st, self, {originlayer, oi.get(), tl, ti, nam.get()}, Kw::fixedLink,
                       {style.get(), st->float_one});
        } else {
            done = add(st, self, {originlayer, oi.get(), tl, ti, nam.get()});
        }
        if (!done) return false;
    }
    return true;
}

PyObject *op_connectLayer(State *st, PyObject *self, PyObject *const *a) {
    enum { targetlayer, originlayer, withBias, named, fixed1 };
    // Borrowed so that the branches below can replace them with values of their own.
    Ref origin = Ref::borrow(a[originlayer]);
    Ref bias = Ref::borrow(a[withBias]);
    // The test is `originlayer <= -2`. For example, targetlayer 3 with the default -2 makes the
    // origin layer 2.
    int t = compare(origin.get(), st->minus_two, Py_LE);
    if (t < 0) return nullptr;
    if (t) {
        origin = subtract(a[targetlayer], st->one);
        if (!origin) return nullptr;
    } else {
        // Only when the first test failed: an origin of -1 replaces withBias with 0, so
        // connect_target adds no separate bias link.
        t = compare(origin.get(), st->minus_one, Py_EQ);
        if (t < 0) return nullptr;
        if (t) bias = Ref::borrow(st->zero);
    }
    // Every node of the target layer gets the full set of links, index by index.
    Ref count = layer_length(st, self, a[targetlayer]);
    if (!count) return nullptr;
    const Py_ssize_t n = range_length(count.get());
    if (n < 0) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref ti = number(i);
        // The origin and bias values reach every target node unchanged.
        if (!ti || !connect_target(st, self, a, origin.get(), bias.get(), ti.get()))
            return nullptr;
    }
    Py_RETURN_NONE;
}

// ---------------------------------------------------------------------------
// Loops.

PyObject *op_addLoop(State *st, PyObject *self, PyObject *const *a) {
    // The enumerators follow addLoop's parameter list in kOps.
    enum { layer, node, order, nosynapse, existingnode, loopdata };
    return submit_record(st, self, a[loopdata], Name::ADDLOOP, [&] {
        Ref cls = global(st, Name::LoopData);
        // The loop record's type is called with five positional values and no keywords.
        return cls ? call(cls.get(), nullptr, a[layer], a[node], a[order], a[nosynapse],
                          a[existingnode])
                   : Ref();
    });
}

PyObject *op_differentialLoop(State *st, PyObject *self, PyObject *const *a) {
    // The argument is submitted as is: no truth test, and no record is built.
    return submit(st, self, a[0], Name::DIFFERENTIALLOOP).release();
}

// ---------------------------------------------------------------------------
// Layers.

PyObject *op_addLayer(State *st, PyObject *self, PyObject *const *a) {
    // The enumerators follow addLayer's parameter list in kOps; `value` is not part of the record.
    enum { name_, index, length, activfunc, ntype, value, style, layerdata };
    Ref record = record_or(a[layerdata], [&] {
        return make_record(st, Name::LayerData, Kw::layerAdd, a[name_], a[index], a[length],
                           a[activfunc], a[ntype], a[style]);
    });
    if (!record) return nullptr;
    // The layer is submitted first; its result is what the operation returns.
    Ref res = submit(st, self, record.get(), Name::ADDLAYER);
    if (!res) return nullptr;
    // With value None, the operation ends after the submit.
    if (a[value] == Py_None) return res.release();
    // The node count is the `length` argument (default 0), not the record's, so passing only
    // `layerdata` with a value sets no nodes.
    const Py_ssize_t n = range_length(a[length]);
    if (n < 0) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref d = driver(st, self);
        if (!d) return nullptr;
        Ref ni = number(i);
        if (!ni) return nullptr;
        // Called as `getNodeInfo(layerindex=index, nodeindex=i)`, with the driver fetched anew for
        // each node.
        Ref node = call_method(d.get(), name(st, Name::getNodeInfo), kwnames(st, Kw::getNodeInfo2),
                               a[index], ni.get());
        // Only the value is set before each node record is submitted as C.MODIFYNODE.
        if (!node || !set_attr(st, node.get(), Name::value, a[value])) return nullptr;
        if (!submit(st, self, node.get(), Name::MODIFYNODE)) return nullptr;
    }
    return res.release();
}

PyObject *op_addLayers(State *st, PyObject *self, PyObject *const *a) {
    PyObject *layers = a[0];
    // None means nothing to add.
    if (layers == Py_None) Py_RETURN_NONE;
    Ref cls = global(st, Name::LayerData);
    if (!cls) return nullptr;
    // A single layer record is wrapped in a 1-tuple; anything else must be iterable.
    int single = PyObject_IsInstance(layers, cls.get());
    if (single < 0) return nullptr;
    Ref batch = single ? Ref::steal(PyTuple_Pack(1, layers)) : Ref::borrow(layers);
    if (!batch) return nullptr;
    Ref it = Ref::steal(PyObject_GetIter(batch.get()));
    if (!it) return nullptr;
    // Each element goes through `self.addLayer(layerdata=layer)`, looked up per element.
    while (Ref layer = Ref::steal(PyIter_Next(it.get()))) {
        OwnMethod add;
        if (!add.lookup(st, self, Name::addLayer, Op::addLayer)) return nullptr;
        if (!add(st, self, {}, Kw::layerdata, {layer.get()})) return nullptr;
    }
    // PyIter_Next returns null both at the end and on error; only a pending exception makes it an
    // error.
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyObject *op_deleteLayer(State *st, PyObject *self, PyObject *const *a) {
    enum { index, style, layerdata };
    return by_path(st, [&]() -> PyObject * {
        Fields<2> f;
        if (!fields_or_args(st, a[layerdata],
                            {{Name::index, a[index]}, {Name::stylePos, a[style]}}, f))
            return nullptr;
        Ref model = main_model(st, self);
        if (!model) return nullptr;
        return call_method(model.get(), name(st, Name::deleteLayer), nullptr, f[0],
                           f[1]).release();
    }, [&] {
        return submit_record(st, self, a[layerdata], Name::DELETELAYER, [&] {
            return make_record(st, Name::LayerData, Kw::layerDelete, a[index], a[style]);
        });
    });
}

PyObject *op_compactModel(State *st, PyObject *self, PyObject *const *a) {
    return submit(st, self, a[0], Name::COMPACTMODEL).release();
}

// ---------------------------------------------------------------------------
// Inputs and outputs.

PyObject *op_addInput(State *st, PyObject *self, PyObject *const *a) {
    // The enumerators follow addInput's parameter list in kOps.
    enum { index, name_, activation, connect };
    // `connect` is truth-tested here to choose the style, and again below to decide on links, as a
    // Python transcription evaluating it twice would.
    int t = PyObject_IsTrue(a[connect]);
    if (t < 0) return nullptr;
    // A connected input gets style 0; an unconnected one gets C.PS_KEEP_LINKS.
    Ref style = t ? Ref::borrow(st->zero) : constant(st, Name::PS_KEEP_LINKS);
    if (!style) return nullptr;
    OwnMethod add_node;
    if (!add_node.lookup(st, self, Name::addNode, Op::addNode)) return nullptr;
    // Called as `self.addNode(name=, layerindex=0, nodeindex=index, activation=, style=)`; all
    // five values go by keyword.
    Ref res = add_node(st, self, {}, Kw::inputNode,
                       {a[name_], st->zero, a[index], a[activation], style.get()});
    if (!res) return nullptr;
    t = PyObject_IsTrue(a[connect]);
    if (t < 0) return nullptr;
    if (!t) return res.release();
    // The number of links is the length of layer 1, read from the engine's table whatever
    // `newfactory` says.
    Ref count = info_item(st, self, [&] { return Ref::borrow(st->one); },
                          Name::II_P_LAYER_LENGTH);
    if (!count) return nullptr;
    const Py_ssize_t n = range_length(count.get());
    if (n < 0) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref ind = number(i);
        if (!ind) return nullptr;
        OwnMethod add_link;
        // The attribute looked up is `addSynapse`, but the direct path is taken only when it
        // resolves to this module's addLink.
        if (!add_link.lookup(st, self, Name::addSynapse, Op::addLink)) return nullptr;
        // Each link runs from input node (0, index) to node (1, i), with all four endpoints by
        // keyword.
        if (!add_link(st, self, {}, Kw::inputLink, {st->zero, a[index], st->one, ind.get()}))
            return nullptr;
    }
    return res.release();
}

PyObject *op_isolateInput(State *st, PyObject *self, PyObject *const *a) {
    // A delegating engine gets `model.isolateInput(index, C.LS_TELQUEL)`, with the method fetched
    // before the constant.
    PyObject *index = a[0];
    int t = delegating(st);
    if (t < 0) return nullptr;
    if (t) {
        Ref model = main_model(st, self);
        if (!model) return nullptr;
        Method fn = method(st, model.get(), Name::isolateInput);
        if (!fn) return nullptr;
        Ref telquel = constant(st, Name::LS_TELQUEL);
        if (!telquel) return nullptr;
        return call(fn, nullptr, index, telquel.get()).release();
    }
    Ref inputs = info_count(st, self, Name::INPUT_COUNT);
    if (!inputs) return nullptr;
    // The index must satisfy `0 <= index < input count`; otherwise IndexError is raised with no
    // message.
    t = in_range(st->zero, index, inputs.get());
    if (t < 0) return nullptr;
    if (!t) {
        PyErr_SetNone(PyExc_IndexError);
        return nullptr;
    }
    // Every layer is scanned, layer 0 included.
    Ref layers = info_count(st, self, Name::LAYER_COUNT);
    if (!layers) return nullptr;
    const Py_ssize_t nl = range_length(layers.get());
    if (nl < 0) return nullptr;
    for (Py_ssize_t il = 0; il < nl; ++il) {
        Ref layer = number(il);
        Ref d = layer ? driver(st, self) : Ref();
        if (!d) return nullptr;
        // The length comes from the engine's `layerLength`, not the info table.
        Ref len = call_method(d.get(), name(st, Name::layerLength), nullptr, layer.get());
        if (!len) return nullptr;
        const Py_ssize_t nn = range_length(len.get());
        if (nn < 0) return nullptr;
        for (Py_ssize_t j = 0; j < nn; ++j) {
            Ref node = number(j);
            if (!node) return nullptr;
            OwnMethod del;
            // The lookup precedes reading the constant, as Python fetches `self.deleteLink` before
            // evaluating its arguments.
            if (!del.lookup(st, self, Name::deleteLink, Op::deleteLink)) return nullptr;
            Ref telquel = constant(st, Name::LS_TELQUEL);
            if (!telquel) return nullptr;
            // Each link from (0, index) to every node is deleted by keyword with style
            // C.LS_TELQUEL.
            if (!del(st, self, {}, Kw::isolateLink,
                     {st->zero, index, layer.get(), node.get(), telquel.get()}))
                return nullptr;
        }
    }
    Py_RETURN_NONE;
}

// `"_%d" % n`.  An exact int is written out here: the interpreter's `%`
// goes through its general formatting machinery (about 1,400 instructions)
// to give the same digits.
Ref numbered_suffix(State *st, PyObject *n) {
    // Only an exact int takes the fast path; subclasses and other types fall to `%` below.
    if (PyLong_CheckExact(n)) {
        int overflow = 0;
        // A value outside long long sets `overflow` and goes to `%`.
        const long long v = PyLong_AsLongLongAndOverflow(n, &overflow);
        if (!overflow && !(v == -1 && PyErr_Occurred())) {
            // This is room for '_', '-' and the 19 digits of the largest magnitude, 21 bytes in
            // all.
            char buf[24];
            char *end = buf + sizeof buf, *p = end;
            // Negating in unsigned arithmetic keeps LLONG_MIN exact, since its magnitude 2**63
            // fits in unsigned long long.
            unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                                          : static_cast<unsigned long long>(v);
            // Digits are written backwards from the end; do-while gives "0" for zero. For example,
            // -42 yields "42", then '-', then '_', giving "_-42".
            do *--p = static_cast<char>('0' + u % 10); while (u /= 10);
            if (v < 0) *--p = '-';
            *--p = '_';
            return Ref::steal(PyUnicode_FromStringAndSize(p, end - p));
        }
        PyErr_Clear();
    }
    // This is the interpreter's `%` with the suffix format from State.
    return format(st->fmt_suffix, n);
}

// Sets the activation, and the name when one is given, of output `index`;
// `suffix` (the output's position) is appended to the name when true.
bool update_output(State *st, PyObject *self, PyObject *nlayer, PyObject *index,
                   PyObject *nam, PyObject *activ, PyObject *suffix) {
    // The bound `getNodeInfo` is fetched before the layer index is computed.
    Ref d = driver(st, self);
    if (!d) return false;
    Method fn = method(st, d.get(), Name::getNodeInfo);
    if (!fn) return false;
    // The output layer is the last one. For example, a layer count of 4 gives layer 3.
    Ref last = subtract(nlayer, st->one);
    if (!last) return false;
    Ref node = call(fn, nullptr, last.get(), index);
    if (!node) return false;
    // `getActivIndex` comes from the constants object and is called with `activ` to get the stored
    // activation.
    Ref activ_index = constant(st, Name::getActivIndex);
    if (!activ_index) return false;
    Ref act = call(activ_index.get(), nullptr, activ);
    if (!act || !set_attr(st, node.get(), Name::activation, act.get())) return false;
    // A false name, such as the default '', leaves the node's name alone.
    int named = PyObject_IsTrue(nam);
    if (named < 0) return false;
    if (named) {
        if (!set_attr(st, node.get(), Name::name, nam)) return false;
        // `suffix` is null for a single output. Index 0 is false, so output 0 keeps the plain
        // name: with name "y", output 0 is "y" and output 2 is "y_2".
        int numbered = suffix ? PyObject_IsTrue(suffix) : 0;
        if (numbered < 0) return false;
        if (numbered) {
            // The name is read back from the node after being set, so whatever the node stored is
            // what gets suffixed.
            Ref current = attr(st, node.get(), Name::name);
            if (!current) return false;
            Ref tail = numbered_suffix(st, suffix);
            if (!tail) return false;
            Ref full = Ref::steal(PyNumber_Add(current.get(), tail.get()));
            if (!full || !set_attr(st, node.get(), Name::name, full.get())) return false;
        }
    }
    // Each output is submitted on its own as C.MODIFYNODE.
    return bool(submit(st, self, node.get(), Name::MODIFYNODE));
}

PyObject *op_setOutputParams(State *st, PyObject *self, PyObject *const *a) {
    // The enumerators follow setOutputParams's parameter list in kOps.
    enum { name_, activ, index };
    int t = delegating(st);
    if (t < 0) return nullptr;
    if (t) {
        Ref model = main_model(st, self);
        if (!model) return nullptr;
        // Delegation forwards the three values positionally to the main model's `setOutputParams`.
        return call_method(model.get(), name(st, Name::setOutputParams), nullptr, a[name_],
                           a[activ], a[index]).release();
    }
    // The layer count is read before the output count.
    Ref nlayer = info_count(st, self, Name::LAYER_COUNT);
    if (!nlayer) return nullptr;
    Ref outputs = info_count(st, self, Name::OUTPUT_COUNT);
    if (!outputs) return nullptr;
    // An index in range updates that output alone; anything else, such as the default -1, updates
    // every output.
    t = in_range(st->zero, a[index], outputs.get());
    if (t < 0) return nullptr;
    if (t) {
        if (!update_output(st, self, nlayer.get(), a[index], a[name_], a[activ], nullptr))
            return nullptr;
        Py_RETURN_NONE;
    }
    const Py_ssize_t n = range_length(outputs.get());
    if (n < 0) return nullptr;
    // Each output gets its own position as suffix, so the names come out numbered.
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref ind = number(i);
        if (!ind ||
            !update_output(st, self, nlayer.get(), ind.get(), a[name_], a[activ], ind.get()))
            return nullptr;
    }
    Py_RETURN_NONE;
}

// ---------------------------------------------------------------------------
// Normalisation stages.  Both operations work in three levels of calls to
// themselves through the instance: stage building, pair by pair, and the
// value setting of one input or output.

// The model whose input and output names are read and written.
Ref chosen_model(State *st, PyObject *self) {
    // Delegation reads names from the main model; the record path reads them from the engine
    // itself.
    int t = delegating(st);
    if (t < 0) return {};
    return t ? main_model(st, self) : driver(st, self);
}

// `addlayer and len(normalizer)`
int builds_stage(PyObject *addlayer, PyObject *normalizer) {
    // This follows Python's `and`: a false `addlayer` returns 0 without calling len(). Otherwise
    // len() is taken and only its nonzero-ness matters.
    int t = PyObject_IsTrue(addlayer);
    if (t <= 0) return t;
    Py_ssize_t n = PyObject_Size(normalizer);
    // A normaliser without a length raises TypeError, reported as -1.
    return n < 0 ? -1 : n != 0;
}

// The names of `model.<names>`, iterated once.
Ref saved_names(State *st, PyObject *model, Name names) {
    // The names are copied into a list so that the renames made later do not alter this snapshot.
    Ref seq = attr(st, model, names);
    if (!seq) return {};
    Ref it = Ref::steal(PyObject_GetIter(seq.get()));
    if (!it) return {};
    Ref list = Ref::steal(PyList_New(0));
    if (!list) return {};
    while (Ref item = Ref::steal(PyIter_Next(it.get())))
        if (PyList_Append(list.get(), item.get()) < 0) return {};
    // PyIter_Next's null is ambiguous, so a pending exception decides between end and error.
    return PyErr_Occurred() ? Ref() : std::move(list);
}

// `model.<names>[i] = value`
bool rename(State *st, PyObject *model, Name names, PyObject *i, PyObject *value) {
    // The sequence is fetched each time, so a model that returns a fresh sequence per read is
    // still written through.
    Ref seq = attr(st, model, names);
    return seq && PyObject_SetItem(seq.get(), i, value) == 0;
}

// Renames every saved name's node to "<name>_N".
bool mark_renamed(State *st, PyObject *model, Name names, PyObject *saved) {
    // Positions are 0, 1, and so on, in the order the saved names were listed.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(saved); ++i) {
        Ref nam = Ref::borrow(PyList_GET_ITEM(saved, i));
        // The marked name is st->fmt_renamed applied by `%`; the position is made only if that
        // succeeded.
        Ref marked = format(st->fmt_renamed, nam.get());
        Ref pos = marked ? number(i) : Ref();
        if (!pos || !rename(st, model, names, pos.get(), marked.get())) return false;
    }
    return true;
}

// `self.addLayer('', index, self.driver.info[C.<count>], activfunc='')`
bool add_stage_layer(State *st, PyObject *self, PyObject *index, Name count) {
    // The lookup precedes reading the count, as Python fetches `self.addLayer` before evaluating
    // its arguments.
    OwnMethod add;
    if (!add.lookup(st, self, Name::addLayer, Op::addLayer)) return false;
    Ref length = info_count(st, self, count);
    if (!length) return false;
    // The call is `addLayer('', index, count, activfunc='')`.
    return bool(add(st, self, {st->empty, index, length.get()}, Kw::activfunc, {st->empty}));
}

// `for i, pair in enumerate(normalizer): self.<op>(pair, i)`
bool each_pair(State *st, PyObject *self, PyObject *normalizer, Name n, Op op) {
    Ref it = Ref::steal(PyObject_GetIter(normalizer));
    if (!it) return false;
    // The index counts pairs from 0, like `enumerate`.
    for (Py_ssize_t i = 0;; ++i) {
        Ref pair = Ref::steal(PyIter_Next(it.get()));
        // Exhausted iteration returns true; an iteration error returns false.
        if (!pair) return !PyErr_Occurred();
        Ref pos = number(i);
        if (!pos) return false;
        OwnMethod again;
        // Each pair re-looks up the method on the instance.
        if (!again.lookup(st, self, n, op)) return false;
        if (!again(st, self, {pair.get(), pos.get()})) return false;
    }
}

// `self.<op>(normalizer, index)`: the values, once the stage is built.
PyObject *set_values(State *st, PyObject *self, PyObject *normalizer, PyObject *index,
                     Name n, Op op) {
    OwnMethod again;
    // The value-setting call re-enters the operation through the instance, with `addlayer` left at
    // its default.
    if (!again.lookup(st, self, n, op)) return nullptr;
    return again(st, self, {normalizer, index}).release();
}

// The neutral pair (0.0, 1.0) leaves its stage alone: 1, 0, or -1 on error.
int is_neutral(State *st, PyObject *pair) {
    Ref first = Ref::steal(PyObject_GetItem(pair, st->zero));
    if (!first) return -1;
    // Any difference in the first element means not neutral (0). Ints compare equal to floats, so
    // (0, 1) counts as neutral.
    int t = compare(first.get(), st->float_zero, Py_NE);
    if (t != 0) return t < 0 ? -1 : 0;
    Ref second = Ref::steal(PyObject_GetItem(pair, st->one));
    if (!second) return -1;
    // For example, (0.0, 2.0) passes the first test, then 2.0 != 1.0 gives t=1 and the result 0.
    t = compare(second.get(), st->float_one, Py_NE);
    return t < 0 ? -1 : !t;
}

// A pair (mean, deviation) makes the stage compute (x - mean) / deviation:
// the fixed link carries 1 / deviation and the link from the bias node
// -mean / deviation.  Neither weight may be infinite or undefined.
bool input_weights(PyObject *pair, PyObject *index, PyObject *zero, PyObject *one,
                   Ref *bias, Ref *fixed) {
    Ref first = Ref::steal(PyObject_GetItem(pair, zero));
    if (!first) return false;
    Ref second = Ref::steal(PyObject_GetItem(pair, one));
    if (!second) return false;
    // PyFloat_AsDouble also accepts ints and objects with `__float__`.
    const double mean = PyFloat_AsDouble(first.get());
    if (mean == -1.0 && PyErr_Occurred()) return false;
    const double deviation = PyFloat_AsDouble(second.get());
    if (deviation == -1.0 && PyErr_Occurred()) return false;
    // This rejects infinities and NaN before any division.
    if (!std::isfinite(mean) || !std::isfinite(deviation)) {
        PyErr_Format(PyExc_ValueError,
                     "normalisation pair of input %R is not finite: mean %R, deviation %R",
                     index, first.get(), second.get());
        return false;
    }
    if (deviation == 0.0) {
        PyErr_Format(PyExc_ZeroDivisionError,
                     "normalisation pair of input %R has a zero deviation", index);
        return false;
    }
    // For example, mean 2 and deviation 4 give scale 0.25 and shift -0.5, so x=6 maps to
    // 6*0.25-0.5 = 1 = (6-2)/4.
    const double scale = 1.0 / deviation, shift = -mean / deviation;
    // A tiny deviation such as 1e-320 makes 1/deviation overflow to infinity, which is why the
    // results are checked again.
    if (!std::isfinite(scale) || !std::isfinite(shift)) {
        PyErr_Format(PyExc_ValueError,
                     "normalisation pair of input %R gives an infinite weight: mean %R, "
                     "deviation %R",
                     index, first.get(), second.get());
        return false;
    }
    *fixed = Ref::steal(PyFloat_FromDouble(scale));
    *bias = *fixed ? Ref::steal(PyFloat_FromDouble(shift)) : Ref();
    return bool(*bias);
}

// The text with every character outside ASCII left out.
Ref ascii_only(PyObject *text) {
    // A string that is already pure ASCII is returned without encoding.
    if (PyUnicode_IS_ASCII(text)) return Ref::borrow(text);
    // The 'ignore' error handler drops the non-ASCII characters, so "café" becomes "caf".
    Ref bytes = Ref::steal(PyUnicode_AsEncodedString(text, "ascii", "ignore"));
    return bytes ? Ref::steal(PyUnicode_FromEncodedObject(bytes.get(), "ascii", "strict"))
                 : Ref();
}

// Stage building in front of the inputs.
PyObject *build_input_stage(State *st, PyObject *self, PyObject *model, PyObject *normalizer,
                            PyObject *index) {
    // The names are saved from the main model but renamed through `model`, which on the record
    // path is the engine itself.
    Ref main = main_model(st, self);
    if (!main) return nullptr;
    Ref saved = saved_names(st, main.get(), Name::inputNames);
    if (!saved || !mark_renamed(st, model, Name::inputNames, saved.get())) return nullptr;
    // The new layer goes at index 1, sized by the engine's input count.
    if (!add_stage_layer(st, self, st->one, Name::INPUT_COUNT)) return nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(saved.get()); ++i) {
        Ref nam = Ref::borrow(PyList_GET_ITEM(saved.get(), i));
        Ref pos = number(i);
        // Each input gets its saved name back at its position once the stage layer exists.
        if (!pos || !rename(st, model, Name::inputNames, pos.get(), nam.get())) return nullptr;
        // The merge record pairs node (1, i) with (0, i), with inputbool 0 and outputbool 1, all
        // by keyword; it is submitted as C.MERGENODE.
        Ref merge = make_record(st, Name::SynapseData, Kw::synStage, st->one, pos.get(),
                                st->zero, pos.get(), st->zero, st->one);
        if (!merge || !submit(st, self, merge.get(), Name::MERGENODE)) return nullptr;
        OwnMethod add;
        if (!add.lookup(st, self, Name::addLink, Op::addLink)) return nullptr;
        Ref link_name = format(st->fmt_stddev, nam.get());
        if (!link_name) return nullptr;
        Ref style = fixed_as_is_style(st);
        if (!style) return nullptr;
        // The link from (0, i) to (1, i) is named by st->fmt_stddev, with style C.LS_FIXE +
        // C.LS_TELQUEL and value 1.0.
        if (!add(st, self, {st->zero, pos.get(), st->one, pos.get()}, Kw::stageLink,
                 {link_name.get(), style.get(), st->float_one}))
            return nullptr;
    }
    // Once the stage exists, the values are set through `self.normalizeInputs(normalizer, index)`.
    return set_values(st, self, normalizer, index, Name::normalizeInputs, Op::normalizeInputs);
}

// The layers of the two links of one stage node: the fixed link runs from
// `from` to `to`, the mean link from the bias node to `to`.
struct StageLayers {
    // An empty member signals a failed subtraction with the exception set.
    Ref from, to;
};

// `self.addLink(-1, 0, <to>, index, name="mean(<name>)", style=C.LS_FIXE +
// C.LS_TELQUEL, value=<value>)`, each argument computed in that order.
template <typename Layer, typename Value>
bool add_mean_link(State *st, PyObject *self, Layer to_layer, PyObject *index, PyObject *nam,
                   Value value) {
    // The order is lookup, destination layer, name, style, then value, as Python evaluates the
    // call.
    OwnMethod add;
    if (!add.lookup(st, self, Name::addLink, Op::addLink)) return false;
    Ref to = to_layer();
    if (!to) return false;
    Ref link_name = format(st->fmt_mean, nam);
    if (!link_name) return false;
    Ref style = fixed_as_is_style(st);
    if (!style) return false;
    Ref v = value();
    if (!v) return false;
    // The mean link starts at bias node (-1, 0); the name, style and value go by keyword.
    return bool(add(st, self, {st->minus_one, st->zero, to.get(), index}, Kw::stageLink,
                    {link_name.get(), style.get(), v.get()}));
}

// The fixed link of a stage node gets its value and the name "stddev(<name>)":
// on the delegation path through the live link the main model hands out (no
// such link: nothing more to do), on the record path through the engine's
// link record, handed back with C.MODIFYLINK (its name reduced to ASCII when
// asked).
template <typename Layers, typename Value>
PyObject *set_fixed_link(State *st, PyObject *self, PyObject *model, Layers layers,
                         PyObject *index, PyObject *nam, Value value, bool ascii_record_name) {
    // One read decides both how the link is found and whether it is submitted.
    int t = delegating(st);
    if (t < 0) return nullptr;
    Ref link;
    if (t) {
        // The method is fetched before the layers are computed.
        Method get_link = method(st, model, Name::getLink);
        if (!get_link) return nullptr;
        StageLayers l = layers();
        if (!l.from || !l.to) return nullptr;
        Ref origin = pair_of(l.from.get(), index);
        Ref target = origin ? pair_of(l.to.get(), index) : Ref();
        if (!target) return nullptr;
        Ref fixe = constant(st, Name::LS_FIXE);
        if (!fixe) return nullptr;
        // The call is `getLink((from, index), (to, index), style=C.LS_FIXE)`.
        link = call(get_link, kwnames(st, Kw::style), origin.get(), target.get(), fixe.get());
        if (!link) return nullptr;
        int found = PyObject_IsTrue(link.get());
        // A false result means no such link, and the operation returns None with nothing changed.
        if (found <= 0) return found < 0 ? nullptr : Py_NewRef(Py_None);
    } else {
        Ref d = driver(st, self);
        if (!d) return nullptr;
        Method info = method(st, d.get(), Name::getSynapseInfo);
        if (!info) return nullptr;
        StageLayers l = layers();
        if (!l.from || !l.to) return nullptr;
        Ref fixe = constant(st, Name::LS_FIXE);
        if (!fixe) return nullptr;
        // On the record path the four endpoint values go positionally to `getSynapseInfo`, with
        // the style by keyword.
        link = call(info, kwnames(st, Kw::style), l.from.get(), index, l.to.get(), index,
                    fixe.get());
        if (!link) return nullptr;
    }
    // The value is computed only after the link is in hand.
    Ref v = value();
    if (!v || !set_attr(st, link.get(), Name::value, v.get())) return nullptr;
    Ref sname = format(st->fmt_stddev, nam);
    // ASCII reduction applies only on the record path and only when the caller asks for it.
    if (sname && !t && ascii_record_name) sname = ascii_only(sname.get());
    if (!sname || !set_attr(st, link.get(), Name::sname, sname.get())) return nullptr;
    // The delegation path edits the live link in place; only the record is handed back with
    // C.MODIFYLINK.
    if (!t && !submit(st, self, link.get(), Name::MODIFYLINK)) return nullptr;
    Py_RETURN_NONE;
}

// Value setting of the stage of input `index`.
PyObject *set_input_values(State *st, PyObject *self, PyObject *model, PyObject *pair,
                           PyObject *index) {
    // The input's name comes from the chosen model's `inputNames` at `index`.
    Ref names = attr(st, model, Name::inputNames);
    if (!names) return nullptr;
    Ref nam = Ref::steal(PyObject_GetItem(names.get(), index));
    if (!nam) return nullptr;
    Ref bias, fixed;
    // The weights are checked before any link is touched, so an invalid pair adds nothing.
    if (!input_weights(pair, index, st->zero, st->one, &bias, &fixed)) return nullptr;
    // The mean link goes into stage layer 1 and carries -mean/deviation.
    if (!add_mean_link(st, self, [&] { return Ref::borrow(st->one); }, index, nam.get(),
                       [&] { return Ref::borrow(bias.get()); }))
        return nullptr;
    // The fixed link runs from layer 0 to layer 1 and carries 1/deviation; its record name is
    // reduced to ASCII.
    return set_fixed_link(
        st, self, model, [&] { return StageLayers{Ref::borrow(st->zero), Ref::borrow(st->one)}; },
        index, nam.get(), [&] { return Ref::borrow(fixed.get()); }, true);
}

PyObject *op_normalizeInputs(State *st, PyObject *self, PyObject *const *a) {
    // The enumerators follow normalizeInputs's parameter list in kOps.
    enum { normalizer, index, addlayer };
    Ref model = chosen_model(st, self);
    if (!model) return nullptr;
    Ref count = attr(st, model.get(), Name::inputCount);
    if (!count) return nullptr;
    int t = PyObject_IsTrue(count.get());
    // A model with a false `inputCount` returns None and does nothing else.
    if (t <= 0) return t < 0 ? nullptr : Py_NewRef(Py_None);
    t = builds_stage(a[addlayer], a[normalizer]);
    if (t < 0) return nullptr;
    // A stage is built only when `addlayer` is true and the normaliser is non-empty.
    if (t) return build_input_stage(st, self, model.get(), a[normalizer], a[index]);
    // A negative index, such as the default -1, means every pair, each applied at its own
    // position.
    t = compare(a[index], st->zero, Py_LT);
    if (t < 0) return nullptr;
    if (t) {
        if (!each_pair(st, self, a[normalizer], Name::normalizeInputs, Op::normalizeInputs))
            return nullptr;
        Py_RETURN_NONE;
    }
    // Identity with None, not a truth test, so an empty sequence reaches is_neutral.
    if (a[normalizer] == Py_None) Py_RETURN_NONE;
    t = is_neutral(st, a[normalizer]);
    // A neutral pair returns None without adding links.
    if (t != 0) return t < 0 ? nullptr : Py_NewRef(Py_None);
    return set_input_values(st, self, model.get(), a[normalizer], a[index]);
}

// Stage building behind the outputs; `nc` is the layer count before it.
PyObject *build_output_stage(State *st, PyObject *self, PyObject *model, PyObject *nc,
                             PyObject *normalizer, PyObject *index) {
    // Names are saved and marked on `model` itself, unlike the input stage, which reads them from
    // the main model.
    Ref saved = saved_names(st, model, Name::outputNames);
    if (!saved || !mark_renamed(st, model, Name::outputNames, saved.get())) return nullptr;
    // The stage layer is appended at index `nc`, sized by the engine's output count.
    if (!add_stage_layer(st, self, nc, Name::OUTPUT_COUNT)) return nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(saved.get()); ++i) {
        Ref nam = Ref::borrow(PyList_GET_ITEM(saved.get(), i));
        Ref pos = number(i);
        if (!pos || !rename(st, model, Name::outputNames, pos.get(), nam.get())) return nullptr;
        OwnMethod add;
        if (!add.lookup(st, self, Name::addLink, Op::addLink)) return nullptr;
        // For example, nc=3 adds layer 3, and each fixed link runs from (2, i) to (3, i).
        Ref former = subtract(nc, st->one);
        if (!former) return nullptr;
        Ref style = fixed_as_is_style(st);
        if (!style) return nullptr;
        // Each fixed link gets `style=C.LS_FIXE + C.LS_TELQUEL, value=1.0` by keyword.
        if (!add(st, self, {former.get(), pos.get(), nc, pos.get()}, Kw::fixedLink,
                 {style.get(), st->float_one}))
            return nullptr;
    }
    // Value setting re-enters through the instance, which reads the layer count again after the
    // stage was added.
    return set_values(st, self, normalizer, index, Name::normalizeOutputs,
                      Op::normalizeOutputs);
}

// Value setting of output `index`: the pair's elements go on the links as
// they are, each read where it is used.
PyObject *set_output_values(State *st, PyObject *self, PyObject *model, PyObject *nc,
                            PyObject *pair, PyObject *index) {
    Ref names = attr(st, model, Name::outputNames);
    if (!names) return nullptr;
    Ref nam = Ref::steal(PyObject_GetItem(names.get(), index));
    if (!nam) return nullptr;
    // The mean link goes into layer nc-1 and carries pair[0] unchanged, with no division.
    if (!add_mean_link(st, self, [&] { return subtract(nc, st->one); }, index, nam.get(),
                       [&] { return Ref::steal(PyObject_GetItem(pair, st->zero)); }))
        return nullptr;
    // In this call the stage is the last layer: the fixed link runs from the
    // layer before it.
    auto layers = [&] {
        // For example, a 3-layer model whose stage made nc=4 gets its fixed link from layer 2 to
        // layer 3.
        Ref before = subtract(nc, st->two);
        Ref last = before ? subtract(nc, st->one) : Ref();
        return StageLayers{std::move(before), std::move(last)};
    };
    // The fixed link carries pair[1] as is; its record name is not reduced to ASCII.
    return set_fixed_link(st, self, model, layers, index, nam.get(),
                          [&] { return Ref::steal(PyObject_GetItem(pair, st->one)); }, false);
}

PyObject *op_normalizeOutputs(State *st, PyObject *self, PyObject *const *a) {
    // The enumerators follow normalizeOutputs's parameter list in kOps.
    enum { normalizer, index, addlayer };
    // The layer count is read before the model is chosen, and unlike normalizeInputs no count
    // guard precedes the work.
    Ref nc = info_count(st, self, Name::LAYER_COUNT);
    if (!nc) return nullptr;
    Ref model = chosen_model(st, self);
    if (!model) return nullptr;
    int t = builds_stage(a[addlayer], a[normalizer]);
    if (t < 0) return nullptr;
    // The stage is built when `addlayer` is true and the normaliser is non-empty, as for inputs.
    if (t) return build_output_stage(st, self, model.get(), nc.get(), a[normalizer], a[index]);
    t = compare(a[index], st->zero, Py_LT);
    if (t < 0) return nullptr;
    // A negative index applies each pair at its own position.
    if (t) {
        if (!each_pair(st, self, a[normalizer], Name::normalizeOutputs, Op::normalizeOutputs))
            return nullptr;
        Py_RETURN_NONE;
    }
    // None is tested by identity, so an empty sequence reaches is_neutral.
    if (a[normalizer] == Py_None) Py_RETURN_NONE;
    t = is_neutral(st, a[normalizer]);
    // A neutral pair returns None without adding links.
    if (t != 0) return t < 0 ? nullptr : Py_NewRef(Py_None);
    return set_output_values(st, self, model.get(), nc.get(), a[normalizer], a[index]);
}

}  // namespace

// ---------------------------------------------------------------------------
// The class attributes of the workshop, in the order of its namespace (the
// three aliases are added beside their targets when the class is made).  The
// parameter names, defaults and docstrings drive argument binding, the text
// signatures and `help()`.
constexpr OpSpec kOps[kOpCount] = {
    {.name = "__init__", .params = {{{"target", "None"}}}, .doc = nullptr, .impl = op_init},
    {.name = "reinitModel", .params = {}, .doc = nullptr, .impl = op_reinitModel},
    {.name = "setOutputParams",
     .params = {{{"name", "''"}, {"activ", "''"}, {"index", "-1"}}},
     .doc = nullptr,
     .impl = op_setOutputParams},
    {.name = "addLoop",
     .params = {{{"layer", "0"}, {"node", "0"}, {"order", "0"}, {"nosynapse", "0"},
                 {"existingnode", "0"}, {"loopdata", "None"}}},
     .doc = "Add a loop to the network.",
     .impl = op_addLoop},
    {.name = "differentialLoop",
     .params = {{{"param", nullptr}}},
     .doc = "Add a differential loop to the network.",
     .impl = op_differentialLoop},
    {.name = "addNode",
     .params = {{{"layerindex", "-2"}, {"nodeindex", "-1"}, {"name", "''"},
                 {"activation", "''"}, {"nodeID", "0"}, {"nodetype", "1"}, {"style", "0"},
                 {"nodeposition", "0"}, {"value", "0.0"}, {"netindex", "-1"},
                 {"nodedata", "None"}}},
     .doc = "Add a node to the network.",
     .impl = op_addNode},
    {.name = "deleteNode",
     .params = {{{"layerindex", "-2"}, {"nodeindex", "-1"}, {"style", "0"},
                 {"netindex", "-1"}, {"nodedata", "None"}}},
     .doc = "delete a node from the network.",
     .impl = op_deleteNode},
    {.name = "moveNode",
     .params = {{{"originlayer", "-2"}, {"originindex", "-1"}, {"targetlayer", "-2"},
                 {"targetindex", "-1"}, {"style", "0"}, {"netindex", "-1"},
                 {"synapsedata", "None"}}},
     .doc = "Move a node inside the network.",
     .impl = op_moveNode},
    {.name = "mergeNode",
     .params = {{{"originlayer", "-2"}, {"originindex", "-1"}, {"targetlayer", "-2"},
                 {"targetindex", "-1"}, {"inputbool", "1"}, {"outputbool", "1"},
                 {"netindex", "-1"}, {"synapsedata", "None"}}},
     .doc = "Merge two nodes in the network.",
     .impl = op_mergeNode},
    {.name = "setNodeValue",
     .params = {{{"layer", "0"}, {"index", "0"}, {"netindex", "0"}, {"value", "0.0"}}},
     .doc = nullptr,
     .impl = op_setNodeValue},
    {.name = "addInput",
     .params = {{{"index", "-1"}, {"name", "''"}, {"activation", "''"}, {"connect", "False"}}},
     .doc = "Add a new input to the model.",
     .impl = op_addInput},
    {.name = "isolateInput",
     .params = {{{"index", nullptr}}},
     .doc = "Destruction des liens issus d'une entr\u00e9e index\u00e9e.\n        ",
     .impl = op_isolateInput},
    {.name = "modelXML", .params = {}, .doc = nullptr, .impl = op_modelXML},
    {.name = "addLink",
     .params = {{{"originlayer", "-2"}, {"originindex", "-1"}, {"targetlayer", "-2"},
                 {"targetindex", "-1"}, {"name", "''"}, {"style", "0"}, {"netindex", "0"},
                 {"value", "0.0"}, {"synapsedata", "None"}}},
     .doc = "Add a link between two nodes of the network.",
     .impl = op_addLink},
    {.name = "connectLayer",
     .params = {{{"targetlayer", nullptr}, {"originlayer", "-2"}, {"withBias", "0"},
                 {"named", "0"}, {"fixed1", "False"}}},
     .doc = "Connect a node to a layer or a layer to a node in the network.",
     .impl = op_connectLayer},
    {.name = "deleteLink",
     .params = {{{"originlayer", "-2"}, {"originindex", "-1"}, {"targetlayer", "-2"},
                 {"targetindex", "-1"}, {"style", "0"}, {"netindex", "0"},
                 {"synapsedata", "None"}}},
     .doc = "Delete a link from the network.",
     .impl = op_deleteLink},
    {.name = "modifyLink",
     .params = {{{"name", "''"}, {"originlayer", "-2"}, {"originindex", "-1"},
                 {"targetlayer", "-2"}, {"targetindex", "-1"}, {"style", "0"},
                 {"netindex", "0"}, {"value", "0.0"}, {"synapsedata", "None"}}},
     .doc = "Modify a link in the network.",
     .impl = op_modifyLink},
    {.name = "addLayers", .params = {{{"layerAdd", nullptr}}}, .doc = nullptr,
     .impl = op_addLayers},
    {.name = "addLayer",
     .params = {{{"name", "''"}, {"index", "0"}, {"length", "0"}, {"activfunc", "'TANH'"},
                 {"ntype", "1"}, {"value", "None"}, {"style", "0"}, {"layerdata", "None"}}},
     .doc = "Add a layer in the network.",
     .impl = op_addLayer},
    {.name = "deleteLayer",
     .params = {{{"index", "-2"}, {"style", "0"}, {"layerdata", "None"}}},
     .doc = "Delete a layer from the network.",
     .impl = op_deleteLayer},
    {.name = "compactModel",
     .params = {{{"style", "0"}}},
     .doc = "Delete all unused nodes and empty layers.",
     .impl = op_compactModel},
    {.name = "nodeSynapseList",
     .params = {{{"layerindex", "-1"}, {"nodeindex", "-1"}, {"nodedata", "None"}}},
     .doc = "return a list of TSynapseData structure describing the child links\n"
            "        of issued from the indexed node.",
     .impl = op_nodeSynapseList},
    {.name = "normalizeOutputs",
     .params = {{{"normalizer", nullptr}, {"index", "-1"}, {"addlayer", "False"}}},
     .doc = nullptr,
     .impl = op_normalizeOutputs},
    {.name = "normalizeInputs",
     .params = {{{"normalizer", nullptr}, {"index", "-1"}, {"addlayer", "False"}}},
     .doc = nullptr,
     .impl = op_normalizeInputs},
};

// Each row of the table sits at the index of its operation.
constexpr bool same_text(const char *a, const char *b) {
    while (*a && *a == *b) ++a, ++b;
    // The strings are equal only when both reach their terminators together.
    return *a == *b;
}
// This ties each row of kOps to the operation id at the same index, so a misordered row fails to
// compile.
constexpr bool rows_in_operation_order() {
    constexpr const char *names[] = {
#define GRAFTERY_OP_TEXT(id) #id,
        GRAFTERY_OPS(GRAFTERY_OP_TEXT)
#undef GRAFTERY_OP_TEXT
    };
    // Row 0 is compared separately, since its id text is not its Python name.
    for (int i = 1; i < kOpCount; ++i)  // row 0 is `__init__`, the op `init`
        if (!same_text(kOps[i].name, names[i])) return false;
    return same_text(kOps[0].name, "__init__");
}
// This is checked at compile time; an operation added to the list but not to the table, or vice
// versa, stops the build.
static_assert(rows_in_operation_order());

// The keyword names of every call made with keywords, in the order the
// values are passed; each row at the index of its name.
constexpr KwSpec kKws[kKwCount] = {
    {Kw::createLink, Op::count, {"value", "style", "name"}},
    {Kw::style, Op::count, {"style"}},
    {Kw::mergeNode, Op::count, {"inputs", "outputs"}},
    {Kw::getNodeInfo2, Op::count, {"layerindex", "nodeindex"}},
    {Kw::getNodeInfo3, Op::count, {"layerindex", "nodeindex", "nodedata"}},
    {Kw::SynID, Op::count, {"SynID"}},
    {Kw::nodeAdd, Op::count, {"name", "isnetname", "layerindex", "nodeindex", "activation",
                              "nodeID", "nodetype", "style", "nodeposition", "value",
                              "netindex"}},
    {Kw::nodeDelete, Op::count, {"netindex", "style", "activation"}},
    {Kw::synStyled, Op::count, {"originlayer", "originindex", "targetlayer", "targetindex",
                                "style", "netindex"}},
    {Kw::synMerge, Op::count, {"originlayer", "originindex", "targetlayer", "targetindex",
                               "inputbool", "outputbool", "netindex"}},
    {Kw::synLink, Op::count, {"name", "originlayer", "originindex", "targetlayer",
                              "targetindex", "style", "netindex", "value"}},
    {Kw::synStage, Op::count, {"originlayer", "originindex", "targetlayer", "targetindex",
                               "inputbool", "outputbool"}},
    {Kw::layerAdd, Op::count, {"name", "index", "length", "activfunc", "ntype", "style"}},
    {Kw::layerDelete, Op::count, {"index", "style"}},
    {Kw::inputNode, Op::addNode, {"name", "layerindex", "nodeindex", "activation", "style"}},
    {Kw::inputLink, Op::addLink, {"originlayer", "originindex", "targetlayer", "targetindex"}},
    {Kw::isolateLink, Op::deleteLink, {"originlayer", "originindex", "targetlayer",
                                       "targetindex", "style"}},
    {Kw::layerdata, Op::addLayer, {"layerdata"}},
    {Kw::fixedLink, Op::addLink, {"style", "value"}},
    {Kw::activfunc, Op::addLayer, {"activfunc"}},
    {Kw::stageLink, Op::addLink, {"name", "style", "value"}},
};

// Each row must sit at the index of its Kw id, since rows are found by indexing with that id.
constexpr bool kw_rows_in_order() {
    for (int i = 0; i < kKwCount; ++i)
        if (static_cast<int>(kKws[i].id) != i) return false;
    return true;
}
// This is also checked at compile time, so adding or moving a keyword row without matching the Kw
// order fails the build.
static_assert(kw_rows_in_order());

}  // namespace graftery
