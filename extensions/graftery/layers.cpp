// The workshop's operations on layers: connecting them, adding and
// deleting them, and the model's inputs and outputs.
#include "operations.hpp"

#include <algorithm>
#include <cstring>

namespace graftery {

// ---------------------------------------------------------------------------
// Layer connection.

namespace {

// The node count of a layer: the main model's answer on the delegation path,
// the engine's table on the record path; the setting is read at each use.
Ref layer_length(State *st, PyObject *self, PyObject *layer) {
    int t = delegating(st);
    if (t < 0) return {};
    if (t) {
        Ref model = main_model(st, self);
        if (!model) return {};
        return call_method(model.get(), st->obj[Obj::layerLength], layer);
    }
    // The record path hands the layer over through a callable that returns it borrowed;
    // op_addInput reads the same II_P_LAYER_LENGTH item with st->obj[Obj::one] in its place.
    return info_item(st, self, [&] { return Ref::borrow(layer); }, Obj::II_P_LAYER_LENGTH);
}

// `self.driver.nodeNames[layer, index]`
Ref node_name(State *st, PyObject *self, PyObject *layer, PyObject *index) {
    Ref d = driver(st, self);
    if (!d) return {};
    Ref names = attr(st, d.get(), Obj::nodeNames);
    if (!names) return {};
    // The item key is the pair (layer, index); a null key means building the pair failed, and the
    // empty Ref returned carries that error.
    Ref key = pair_of(layer, index);
    return key ? Ref::steal(PyObject_GetItem(names.get(), key.get())) : Ref();
}

// The name of a link between two named nodes: "<origin>-<target>".
Ref joined_name(State *st, PyObject *origin, PyObject *target) {
    Ref o = Ref::steal(PyObject_Str(origin));
    if (!o) return {};
    // `str(origin) + "-" + str(target)`: what `__str__` gives may be a str
    // subclass with an `+` of its own, which then runs where the plain code
    // runs it, before the target's `__str__`.
    if (!PyUnicode_CheckExact(o.get())) {
        Ref head = Ref::steal(PyNumber_Add(o.get(), st->obj[Obj::dash]));
        Ref t = head ? Ref::steal(PyObject_Str(target)) : Ref();
        return t ? Ref::steal(PyNumber_Add(head.get(), t.get())) : Ref();
    }
    Ref t = Ref::steal(PyObject_Str(target));
    if (!t) return {};
    // Two plain strings of one kind, the common case, are joined in one new
    // string, the one the two concatenations below would end with (one
    // allocation instead of two, about 100 instructions a link).
    PyObject *a = o.get(), *b = t.get();
    // Only the origin is known to be an exact str here. Equal kinds are required because both
    // halves are copied as raw code units of one width. An ASCII origin with a target holding a
    // character above U+00FF differs in kind and takes the concatenation path below.
    if (PyUnicode_CheckExact(a) && PyUnicode_CheckExact(b) &&
        PyUnicode_KIND(a) == PyUnicode_KIND(b)) {
        const Py_ssize_t na = PyUnicode_GET_LENGTH(a), nb = PyUnicode_GET_LENGTH(b);
        // This keeps na + 1 + nb from overflowing Py_ssize_t; lengths that large go to the
        // concatenation path, which reports its own error. For example, "in3" and "h0" give length
        // 3 + 1 + 2 = 6.
        if (na < PY_SSIZE_T_MAX - 1 - nb) {
            // The result takes the larger maximum character of the two, which stays within their
            // shared kind, so joined has the same unit width as a and b; the dash is ASCII and
            // never widens it.
            const Py_UCS4 maxchar =
                std::max(PyUnicode_MAX_CHAR_VALUE(a), PyUnicode_MAX_CHAR_VALUE(b));
            PyObject *joined = PyUnicode_New(na + 1 + nb, maxchar);
            if (!joined) return {};
            const int kind = PyUnicode_KIND(a);
            char *out = static_cast<char *>(PyUnicode_DATA(joined));
            std::memcpy(out, PyUnicode_DATA(a), static_cast<size_t>(na) * kind);
            PyUnicode_WRITE(kind, out, na, '-');
            // The target's units start one past the dash: with "in3" and "h0", the dash sits at
            // index 3 and "h0" is copied to offset 4 * kind.
            std::memcpy(out + (na + 1) * kind, PyUnicode_DATA(b), static_cast<size_t>(nb) * kind);
            return Ref::steal(joined);
        }
    }
    // This path is taken when the target is not an exact str, when the kinds differ, or when the
    // length check fails; PyNumber_Add keeps `+` semantics for a target whose str subclass defines
    // its own addition.
    Ref head = Ref::steal(PyUnicode_Concat(a, st->obj[Obj::dash]));
    return head ? Ref::steal(PyNumber_Add(head.get(), b)) : Ref();
}

// The links into one target node: its bias link, then one per origin node.
bool connect_target(State *st, PyObject *self, PyObject *const *a, PyObject *originlayer,
                    PyObject *withBias, PyObject *ti, LoopTurns &turns) {
    // The origin and bias entries of `a` are not read here; the caller's adjusted values arrive as
    // originlayer and withBias.
    GRAFTERY_PARAMS(connectLayer, targetlayer, originlayer_, withBias_, named, fixed1);
    PyObject *tl = a[targetlayer];
    Ref target_name = node_name(st, self, tl, ti);
    if (!target_name) return false;
    int bias = truth(withBias);
    if (bias < 0) return false;
    // The bias link's origin is layer -1, node 0. When its own origin layer is -1, op_connectLayer
    // turns bias off, so these links are not made twice.
    if (bias) {
        // named is tested anew at each use, because each test may run its `__bool__`; its calls
        // therefore happen once per link, in loop order.
        int t = truth(a[named]);
        if (t < 0) return false;
        Ref nam = t ? format(st->obj[Obj::fmt_bias], target_name.get())
                    : Ref::borrow(st->obj[Obj::empty]);
        if (!nam) return false;
        OwnMethod<Op::addLink> add;
        if (!add.lookup(st, self, Obj::addLink)) return false;
        if (!add(st, self, {st->obj[Obj::minus_one], st->obj[Obj::zero], tl, ti, nam.get()}))
            return false;
    }
    // The origin layer's length is fetched again for each target node, each time through
    // layer_length and its current delegation setting.
    Ref count = layer_length(st, self, originlayer);
    if (!count) return false;
    // range_length gives a negative value on error; for example, a count of 3 yields origin nodes
    // 0, 1 and 2.
    const Py_ssize_t n = range_length(count.get());
    if (n < 0) return false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref oi = number(i);
        if (!oi) return false;
        int t = truth(a[named]);
        if (t < 0) return false;
        Ref nam;
        if (t) {
            Ref origin_name = node_name(st, self, originlayer, oi.get());
            nam = origin_name ? joined_name(st, origin_name.get(), target_name.get()) : Ref();
        } else {
            nam = Ref::borrow(st->obj[Obj::empty]);
        }
        if (!nam) return false;
        int fixed = truth(a[fixed1]);
        if (fixed < 0) return false;
        // addLink is looked up again for every link, so if self's addLink is rebound during the
        // loop, the next link uses the new binding.
        OwnMethod<Op::addLink> add;
        if (!add.lookup(st, self, Obj::addLink)) return false;
        Ref done;
        // Fixed links add the LS_FIXE style and a float one as the Kw::fixedLink keywords; other
        // links pass only the five positional values.
        if (fixed) {
            Ref style = constant(st, Obj::LS_FIXE);
            if (!style) return false;
            done = add.keywords<Kw::fixedLink>(st, self, {originlayer, oi.get(), tl, ti, nam.get()},
                                               {style.get(), st->obj[Obj::float_one]});
        } else {
            done = add(st, self, {originlayer, oi.get(), tl, ti, nam.get()});
        }
        // turns.pass() is consulted after every link, and a false answer ends the whole operation
        // as a failure.
        if (!done || !turns.pass()) return false;
    }
    return true;
}

}  // namespace

// Links every node of the target layer to every node of the origin layer, each target node getting
// its bias link first when bias is on. With target 3, an origin of -2 or lower becomes layer 2; an
// origin of -1 is kept but replaces withBias with zero.
PyObject *op_connectLayer(State *st, PyObject *self, PyObject *const *a) {
    GRAFTERY_PARAMS(connectLayer, targetlayer, originlayer, withBias, named, fixed1);
    Ref origin = Ref::borrow(a[originlayer]);
    Ref bias = Ref::borrow(a[withBias]);
    // compare returns -1 on error and otherwise the truth of the comparison; the -1 equality test
    // is reached only when origin is above -2.
    int t = compare(origin.get(), st->obj[Obj::minus_two], Py_LE);
    if (t < 0) return nullptr;
    if (t) {
        origin = subtract(a[targetlayer], st->obj[Obj::one]);
        if (!origin) return nullptr;
    } else {
        t = compare(origin.get(), st->obj[Obj::minus_one], Py_EQ);
        if (t < 0) return nullptr;
        if (t) bias = Ref::borrow(st->obj[Obj::zero]);
    }
    Ref count = layer_length(st, self, a[targetlayer]);
    if (!count) return nullptr;
    const Py_ssize_t n = range_length(count.get());
    if (n < 0) return nullptr;
    // A single LoopTurns is shared with connect_target, so it is passed once per link there and
    // once more per target node here.
    LoopTurns turns(st);
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref ti = number(i);
        if (!ti || !connect_target(st, self, a, origin.get(), bias.get(), ti.get(), turns) ||
            !turns.pass())
            return nullptr;
    }
    Py_RETURN_NONE;
}

// ---------------------------------------------------------------------------
// Layers.

PyObject *op_addLayer(State *st, PyObject *self, PyObject *const *a) {
    GRAFTERY_PARAMS(addLayer, name_, index, length, activfunc, ntype, value, style, layerdata);
    // The callable builds a LayerData record from the separate arguments; record_or weighs it
    // against the layerdata argument.
    Ref record = record_or(a[layerdata], [&] {
        return make_record(st, Obj::LayerData, Kw::layerAdd, a[name_], a[index], a[length],
                           a[activfunc], a[ntype], a[style]);
    });
    if (!record) return nullptr;
    Ref res = submit(st, self, record.get(), Obj::ADDLAYER);
    if (!res) return nullptr;
    // Without a value, the ADDLAYER submission's result is returned unchanged and no node is
    // touched.
    if (a[value] == Py_None) return res.release();
    // The node count comes from the length argument itself; for example, length 4 sets the value
    // on nodes 0 to 3 of layer `index`.
    const Py_ssize_t n = range_length(a[length]);
    if (n < 0) return nullptr;
    LoopTurns turns(st);
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref d = driver(st, self);
        if (!d) return nullptr;
        Ref ni = number(i);
        if (!ni) return nullptr;
        // The node info is fetched from a driver obtained anew for each node, with the layer and
        // node passed as the Kw::getNodeInfo2 keywords.
        Ref node = call_method_kw(d.get(), st->obj[Obj::getNodeInfo], kwnames(st, Kw::getNodeInfo2),
                                  a[index], ni.get());
        if (!node || !set_attr(st, node.get(), Obj::value, a[value])) return nullptr;
        if (!submit(st, self, node.get(), Obj::MODIFYNODE) || !turns.pass()) return nullptr;
    }
    // The result is the ADDLAYER submission's, not that of any MODIFYNODE.
    return res.release();
}

PyObject *op_addLayers(State *st, PyObject *self, PyObject *const *a) {
    GRAFTERY_PARAMS(addLayers, layerAdd);
    PyObject *layers = a[layerAdd];
    if (layers == Py_None) Py_RETURN_NONE;
    Ref cls = global(st, Obj::LayerData);
    if (!cls) return nullptr;
    // A single LayerData is wrapped in a one-item tuple; anything else must be iterable, and None
    // was already answered with None.
    int single = PyObject_IsInstance(layers, cls.get());
    if (single < 0) return nullptr;
    Ref batch = single ? Ref::steal(PyTuple_Pack(1, layers)) : Ref::borrow(layers);
    if (!batch) return nullptr;
    Ref it = Ref::steal(PyObject_GetIter(batch.get()));
    if (!it) return nullptr;
    LoopTurns turns(st);
    while (Ref layer = Ref::steal(PyIter_Next(it.get()))) {
        // addLayer is looked up on self for each layer, so an override of addLayer sees every
        // record, passed as the layerdata keyword.
        OwnMethod<Op::addLayer> add;
        if (!add.lookup(st, self, Obj::addLayer)) return nullptr;
        if (!add.keywords<Kw::layerdata>(st, self, {layer.get()}) || !turns.pass()) return nullptr;
    }
    // A null from PyIter_Next means either exhaustion or an error; only the set exception tells
    // the two apart.
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
}

PyObject *op_deleteLayer(State *st, PyObject *self, PyObject *const *a) {
    GRAFTERY_PARAMS(deleteLayer, index, style, layerdata);
    // The first callable serves the delegation path and calls the main model's deleteLayer with
    // index and stylePos, taken from layerdata's fields or from the arguments; the second submits
    // a DELETELAYER record.
    return by_path(
        st,
        [&]() -> PyObject * {
            Fields<2> f;
            if (!fields_or_args<Obj::index, Obj::stylePos>(st, a[layerdata], a, f)) return nullptr;
            Ref model = main_model(st, self);
            if (!model) return nullptr;
            return call_method(model.get(), st->obj[Obj::deleteLayer], f[0], f[1]).release();
        },
        [&] {
            return submit_record(st, self, a[layerdata], Obj::DELETELAYER, [&] {
                return make_record(st, Obj::LayerData, Kw::layerDelete, a[index], a[style]);
            });
        });
}

PyObject *op_compactModel(State *st, PyObject *self, PyObject *const *a) {
    GRAFTERY_PARAMS(compactModel, style);
    // The style argument itself is what gets submitted as the COMPACTMODEL record.
    return submit(st, self, a[style], Obj::COMPACTMODEL).release();
}

// ---------------------------------------------------------------------------
// Inputs and outputs.

PyObject *op_addInput(State *st, PyObject *self, PyObject *const *a) {
    GRAFTERY_PARAMS(addInput, index, name_, activation, connect);
    int t = truth(a[connect]);
    if (t < 0) return nullptr;
    // Connecting inputs add the node with style zero; otherwise the PS_KEEP_LINKS constant is
    // used.
    Ref style = t ? Ref::borrow(st->obj[Obj::zero]) : constant(st, Obj::PS_KEEP_LINKS);
    if (!style) return nullptr;
    OwnMethod<Op::addNode> add_node;
    if (!add_node.lookup(st, self, Obj::addNode)) return nullptr;
    Ref res = add_node.keywords<Kw::inputNode>(
        st, self, {a[name_], st->obj[Obj::zero], a[index], a[activation], style.get()});
    if (!res) return nullptr;
    // connect is tested again after the node is added, because its `__bool__` may answer
    // differently the second time.
    t = truth(a[connect]);
    if (t < 0) return nullptr;
    if (!t) return res.release();
    Ref count =
        info_item(st, self, [&] { return Ref::borrow(st->obj[Obj::one]); }, Obj::II_P_LAYER_LENGTH);
    if (!count) return nullptr;
    const Py_ssize_t n = range_length(count.get());
    if (n < 0) return nullptr;
    LoopTurns turns(st);
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref ind = number(i);
        if (!ind) return nullptr;
        OwnMethod<Op::addLink> add_link;
        // The link method is fetched under the name addSynapse, once per link.
        if (!add_link.lookup(st, self, Obj::addSynapse)) return nullptr;
        if (!add_link.keywords<Kw::inputLink>(
                st, self, {st->obj[Obj::zero], a[index], st->obj[Obj::one], ind.get()}) ||
            !turns.pass())
            return nullptr;
    }
    return res.release();
}

PyObject *op_isolateInput(State *st, PyObject *self, PyObject *const *a) {
    GRAFTERY_PARAMS(isolateInput, index_);
    PyObject *index = a[index_];
    int t = delegating(st);
    if (t < 0) return nullptr;
    if (t) {
        Ref model = main_model(st, self);
        if (!model) return nullptr;
        Method fn = method(st, model.get(), Obj::isolateInput);
        if (!fn) return nullptr;
        Ref telquel = constant(st, Obj::LS_TELQUEL);
        if (!telquel) return nullptr;
        // In delegation mode, the model's isolateInput receives the index together with the
        // LS_TELQUEL constant.
        return call(fn, index, telquel.get()).release();
    }
    Ref inputs = info_count(st, self, Obj::INPUT_COUNT);
    if (!inputs) return nullptr;
    // An index outside the range that in_range checks against the input count raises a bare
    // IndexError before any link is deleted.
    t = in_range(st->obj[Obj::zero], index, inputs.get());
    if (t < 0) return nullptr;
    if (!t) {
        PyErr_SetNone(PyExc_IndexError);
        return nullptr;
    }
    Ref layers = info_count(st, self, Obj::LAYER_COUNT);
    if (!layers) return nullptr;
    const Py_ssize_t nl = range_length(layers.get());
    if (nl < 0) return nullptr;
    LoopTurns turns(st);
    for (Py_ssize_t il = 0; il < nl; ++il) {
        Ref layer = number(il);
        // The driver is fetched only when the layer number was built, so both failures share one
        // return.
        Ref d = layer ? driver(st, self) : Ref();
        if (!d) return nullptr;
        // The driver's layerLength is called directly, so the delegation setting is not read again
        // inside the loop.
        Ref len = call_method(d.get(), st->obj[Obj::layerLength], layer.get());
        if (!len) return nullptr;
        const Py_ssize_t nn = range_length(len.get());
        if (nn < 0) return nullptr;
        for (Py_ssize_t j = 0; j < nn; ++j) {
            Ref node = number(j);
            if (!node) return nullptr;
            OwnMethod<Op::deleteLink> del;
            if (!del.lookup(st, self, Obj::deleteLink)) return nullptr;
            Ref telquel = constant(st, Obj::LS_TELQUEL);
            if (!telquel) return nullptr;
            if (!del.keywords<Kw::isolateLink>(
                    st, self,
                    {st->obj[Obj::zero], index, layer.get(), node.get(), telquel.get()}) ||
                !turns.pass())
                return nullptr;
        }
        // Besides the pass after each deleted link, the loop passes once more at the end of every
        // layer.
        if (!turns.pass()) return nullptr;
    }
    Py_RETURN_NONE;
}

namespace {

// `"_%d" % n`.  An exact int is written out here: the interpreter's `%`
// goes through its general formatting machinery (about 1,400 instructions)
// to give the same digits.
Ref numbered_suffix(State *st, PyObject *n) {
    // Only an exact int that fits in a long long takes this path. Anything else, including
    // overflow, goes through the fmt_suffix format, and the error from a failed conversion is
    // cleared first.
    if (PyLong_CheckExact(n)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(n, &overflow);
        if (!overflow && !(v == -1 && PyErr_Occurred())) {
            // 24 bytes hold the 19 digits of the largest magnitude plus a sign and the underscore.
            char buf[24];
            char *end = buf + sizeof buf, *p = end;
            // The magnitude is taken in unsigned arithmetic, so the most negative long long does
            // not overflow. Digits are written backwards: 12 gives "2", then "1", then "_", which
            // reads "_12".
            unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                                         : static_cast<unsigned long long>(v);
            do *--p = static_cast<char>('0' + u % 10);
            while (u /= 10);
            if (v < 0) *--p = '-';
            *--p = '_';
            return Ref::steal(PyUnicode_FromStringAndSize(p, end - p));
        }
        PyErr_Clear();
    }
    return format(st->obj[Obj::fmt_suffix], n);
}

// Sets the activation, and the name when one is given, of output `index`;
// `suffix` (the output's position) is appended to the name when true.
bool update_output(State *st, PyObject *self, PyObject *nlayer, PyObject *index, PyObject *nam,
                   PyObject *activ, PyObject *suffix) {
    Ref d = driver(st, self);
    if (!d) return false;
    Method fn = method(st, d.get(), Obj::getNodeInfo);
    if (!fn) return false;
    // Outputs live in the last layer: with 4 layers, node `index` of layer 3 is changed.
    Ref last = subtract(nlayer, st->obj[Obj::one]);
    if (!last) return false;
    Ref node = call(fn, last.get(), index);
    if (!node) return false;
    Ref activ_index = constant(st, Obj::getActivIndex);
    if (!activ_index) return false;
    // The activation is stored as whatever the getActivIndex constant returns when called with
    // activ.
    Ref act = call(activ_index.get(), activ);
    if (!act || !set_attr(st, node.get(), Obj::activation, act.get())) return false;
    int named = truth(nam);
    if (named < 0) return false;
    if (named) {
        if (!set_attr(st, node.get(), Obj::name, nam)) return false;
        // A null suffix means a single output, which is never numbered. A suffix of zero is false
        // too, so output 0 keeps the bare name while output 2 becomes "name_2".
        int numbered = suffix ? truth(suffix) : 0;
        if (numbered < 0) return false;
        if (numbered) {
            // The name is read back from the node rather than reused, so the suffix is joined to
            // whatever the node holds after the set.
            Ref current = attr(st, node.get(), Obj::name);
            if (!current) return false;
            Ref tail = numbered_suffix(st, suffix);
            if (!tail) return false;
            Ref full = Ref::steal(PyNumber_Add(current.get(), tail.get()));
            if (!full || !set_attr(st, node.get(), Obj::name, full.get())) return false;
        }
    }
    return bool(submit(st, self, node.get(), Obj::MODIFYNODE));
}

}  // namespace

// Outside delegation, an index inside the output range updates only that output, with no suffix.
// Any other index updates every output, named by position: with 3 outputs and the name "out", they
// become "out", "out_1" and "out_2".
PyObject *op_setOutputParams(State *st, PyObject *self, PyObject *const *a) {
    GRAFTERY_PARAMS(setOutputParams, name_, activ, index);
    int t = delegating(st);
    if (t < 0) return nullptr;
    if (t) {
        Ref model = main_model(st, self);
        if (!model) return nullptr;
        return call_method(model.get(), st->obj[Obj::setOutputParams], a[name_], a[activ], a[index])
            .release();
    }
    // The layer count is read before the range test because update_output needs it to find the
    // last layer.
    Ref nlayer = info_count(st, self, Obj::LAYER_COUNT);
    if (!nlayer) return nullptr;
    Ref outputs = info_count(st, self, Obj::OUTPUT_COUNT);
    if (!outputs) return nullptr;
    t = in_range(st->obj[Obj::zero], a[index], outputs.get());
    if (t < 0) return nullptr;
    if (t) {
        if (!update_output(st, self, nlayer.get(), a[index], a[name_], a[activ], nullptr))
            return nullptr;
        Py_RETURN_NONE;
    }
    const Py_ssize_t n = range_length(outputs.get());
    if (n < 0) return nullptr;
    LoopTurns turns(st);
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref ind = number(i);
        if (!ind ||
            !update_output(st, self, nlayer.get(), ind.get(), a[name_], a[activ], ind.get()) ||
            !turns.pass())
            return nullptr;
    }
    Py_RETURN_NONE;
}

// The entry points of the operations above.
GRAFTERY_ENTRY(connectLayer)
GRAFTERY_ENTRY(addLayer)
GRAFTERY_ENTRY(addLayers)
GRAFTERY_ENTRY(deleteLayer)
GRAFTERY_ENTRY(compactModel)
GRAFTERY_ENTRY(addInput)
GRAFTERY_ENTRY(isolateInput)
GRAFTERY_ENTRY(setOutputParams)

}  // namespace graftery
