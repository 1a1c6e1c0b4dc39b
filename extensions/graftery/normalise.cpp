// The normalisation stages of the workshop's inputs and outputs.
#include "operations.hpp"

#include <cmath>
#include <utility>

namespace graftery {

// ---------------------------------------------------------------------------
// Normalisation stages.  Both operations work in three levels of calls to
// themselves through the instance: stage building, pair by pair, and the
// value setting of one input or output.

namespace {

// The model whose input and output names are read and written.
Ref chosen_model(State *st, PyObject *self) {
    int t = delegating(st);
    if (t < 0) return {};
    return t ? main_model(st, self) : driver(st, self);
}

// `addlayer and len(normalizer)`
int builds_stage(PyObject *addlayer, PyObject *normalizer) {
    int t = truth(addlayer);
    if (t <= 0) return t;
    Py_ssize_t n = PyObject_Size(normalizer);
    return n < 0 ? -1 : n != 0;
}

// The names of `model.<names>`, iterated once.
Ref saved_names(State *st, PyObject *model, Obj names) {
    Ref seq = attr(st, model, names);
    if (!seq) return {};
    Ref it = Ref::steal(PyObject_GetIter(seq.get()));
    if (!it) return {};
    Ref list = Ref::steal(PyList_New(0));
    if (!list) return {};
    while (Ref item = Ref::steal(PyIter_Next(it.get())))
        if (PyList_Append(list.get(), item.get()) < 0) return {};
    return PyErr_Occurred() ? Ref() : std::move(list);
}

// `model.<names>[i] = value`
bool rename(State *st, PyObject *model, Obj names, PyObject *i, PyObject *value) {
    Ref seq = attr(st, model, names);
    return seq && PyObject_SetItem(seq.get(), i, value) == 0;
}

// Renames every saved name's node to "<name>_N".
bool mark_renamed(State *st, PyObject *model, Obj names, PyObject *saved) {
    LoopTurns turns(st);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(saved); ++i) {
        Ref nam = Ref::borrow(PyList_GET_ITEM(saved, i));
        Ref marked = format(st->obj[Obj::fmt_renamed], nam.get());
        Ref pos = marked ? number(i) : Ref();
        if (!pos || !rename(st, model, names, pos.get(), marked.get()) || !turns.pass())
            return false;
    }
    return true;
}

// `self.addLayer('', index, self.driver.info[C.<count>], activfunc='')`
bool add_stage_layer(State *st, PyObject *self, PyObject *index, Obj count) {
    OwnMethod<Op::addLayer> add;
    if (!add.lookup(st, self, Obj::addLayer)) return false;
    Ref length = info_count(st, self, count);
    if (!length) return false;
    return bool(add.keywords<Kw::activfunc>(st, self, {st->obj[Obj::empty], index, length.get()},
                                            {st->obj[Obj::empty]}));
}

// `for i, pair in enumerate(normalizer): self.<op>(pair, i)`
template <Op op>
bool each_pair(State *st, PyObject *self, PyObject *normalizer, Obj n) {
    Ref it = Ref::steal(PyObject_GetIter(normalizer));
    if (!it) return false;
    LoopTurns turns(st);
    for (Py_ssize_t i = 0;; ++i) {
        Ref pair = Ref::steal(PyIter_Next(it.get()));
        if (!pair) return !PyErr_Occurred();
        Ref pos = number(i);
        if (!pos) return false;
        OwnMethod<op> again;
        if (!again.lookup(st, self, n)) return false;
        if (!again(st, self, {pair.get(), pos.get()}) || !turns.pass()) return false;
    }
}

// `self.<op>(normalizer, index)`: the values, once the stage is built.
template <Op op>
PyObject *set_values(State *st, PyObject *self, PyObject *normalizer, PyObject *index, Obj n) {
    OwnMethod<op> again;
    if (!again.lookup(st, self, n)) return nullptr;
    return again(st, self, {normalizer, index}).release();
}

// The neutral pair (0.0, 1.0) leaves its stage alone: 1, 0, or -1 on error.
int is_neutral(State *st, PyObject *pair) {
    Ref first = Ref::steal(PyObject_GetItem(pair, st->obj[Obj::zero]));
    if (!first) return -1;
    int t = compare(first.get(), st->obj[Obj::float_zero], Py_NE);
    if (t != 0) return t < 0 ? -1 : 0;
    Ref second = Ref::steal(PyObject_GetItem(pair, st->obj[Obj::one]));
    if (!second) return -1;
    t = compare(second.get(), st->obj[Obj::float_one], Py_NE);
    return t < 0 ? -1 : !t;
}

// A pair (mean, deviation) makes the stage compute (x - mean) / deviation:
// the fixed link carries 1 / deviation and the link from the bias node
// -mean / deviation.  Neither weight may be infinite or undefined.
bool input_weights(PyObject *pair, PyObject *index, PyObject *zero, PyObject *one, Ref *bias,
                   Ref *fixed) {
    Ref first = Ref::steal(PyObject_GetItem(pair, zero));
    if (!first) return false;
    Ref second = Ref::steal(PyObject_GetItem(pair, one));
    if (!second) return false;
    const double mean = PyFloat_AsDouble(first.get());
    if (mean == -1.0 && PyErr_Occurred()) return false;
    const double deviation = PyFloat_AsDouble(second.get());
    if (deviation == -1.0 && PyErr_Occurred()) return false;
    if (!std::isfinite(mean) || !std::isfinite(deviation)) {
        PyErr_Format(PyExc_ValueError,
                     "normalisation pair of input %R is not finite: mean %R, deviation %R", index,
                     first.get(), second.get());
        return false;
    }
    if (deviation == 0.0) {
        PyErr_Format(PyExc_ZeroDivisionError, "normalisation pair of input %R has a zero deviation",
                     index);
        return false;
    }
    const double scale = 1.0 / deviation, shift = -mean / deviation;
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

// `text.encode('ascii', 'ignore').decode('ascii')`: the text with every
// character outside ASCII left out.  Only a plain str is done here; what an
// operand's own `%` made (a str subclass, or no str at all) is asked for
// its methods as the plain code asks.
Ref ascii_only(PyObject *text) {
    if (!PyUnicode_CheckExact(text)) {
        Ref bytes = Ref::steal(PyObject_CallMethod(text, "encode", "ss", "ascii", "ignore"));
        return bytes ? Ref::steal(PyObject_CallMethod(bytes.get(), "decode", "s", "ascii")) : Ref();
    }
    if (PyUnicode_IS_ASCII(text)) return Ref::borrow(text);
    Ref bytes = Ref::steal(PyUnicode_AsEncodedString(text, "ascii", "ignore"));
    return bytes ? Ref::steal(PyUnicode_FromEncodedObject(bytes.get(), "ascii", "strict")) : Ref();
}

// Stage building in front of the inputs.
PyObject *build_input_stage(State *st, PyObject *self, PyObject *model, PyObject *normalizer,
                            PyObject *index) {
    Ref main = main_model(st, self);
    if (!main) return nullptr;
    Ref saved = saved_names(st, main.get(), Obj::inputNames);
    if (!saved || !mark_renamed(st, model, Obj::inputNames, saved.get())) return nullptr;
    if (!add_stage_layer(st, self, st->obj[Obj::one], Obj::INPUT_COUNT)) return nullptr;
    LoopTurns turns(st);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(saved.get()); ++i) {
        Ref nam = Ref::borrow(PyList_GET_ITEM(saved.get(), i));
        Ref pos = number(i);
        if (!pos || !rename(st, model, Obj::inputNames, pos.get(), nam.get())) return nullptr;
        Ref merge =
            make_record(st, Obj::SynapseData, Kw::synStage, st->obj[Obj::one], pos.get(),
                        st->obj[Obj::zero], pos.get(), st->obj[Obj::zero], st->obj[Obj::one]);
        if (!merge || !submit(st, self, merge.get(), Obj::MERGENODE)) return nullptr;
        OwnMethod<Op::addLink> add;
        if (!add.lookup(st, self, Obj::addLink)) return nullptr;
        Ref link_name = format(st->obj[Obj::fmt_stddev], nam.get());
        if (!link_name) return nullptr;
        Ref style = fixed_as_is_style(st);
        if (!style) return nullptr;
        if (!add.keywords<Kw::stageLink>(
                st, self, {st->obj[Obj::zero], pos.get(), st->obj[Obj::one], pos.get()},
                {link_name.get(), style.get(), st->obj[Obj::float_one]}) ||
            !turns.pass())
            return nullptr;
    }
    return set_values<Op::normalizeInputs>(st, self, normalizer, index, Obj::normalizeInputs);
}

// The layers of the two links of one stage node: the fixed link runs from
// `from` to `to`, the mean link from the bias node to `to`.
struct StageLayers {
    Ref from, to;
};

// `self.addLink(-1, 0, <to>, index, name="mean(<name>)", style=C.LS_FIXE +
// C.LS_TELQUEL, value=<value>)`, each argument computed in that order.
template <typename Layer, typename Value>
bool add_mean_link(State *st, PyObject *self, Layer to_layer, PyObject *index, PyObject *nam,
                   Value value) {
    OwnMethod<Op::addLink> add;
    if (!add.lookup(st, self, Obj::addLink)) return false;
    Ref to = to_layer();
    if (!to) return false;
    Ref link_name = format(st->obj[Obj::fmt_mean], nam);
    if (!link_name) return false;
    Ref style = fixed_as_is_style(st);
    if (!style) return false;
    Ref v = value();
    if (!v) return false;
    return bool(add.keywords<Kw::stageLink>(
        st, self, {st->obj[Obj::minus_one], st->obj[Obj::zero], to.get(), index},
        {link_name.get(), style.get(), v.get()}));
}

// The fixed link of a stage node gets its value and the name "stddev(<name>)":
// on the delegation path through the live link the main model hands out (no
// such link: nothing more to do), on the record path through the engine's
// link record, handed back with C.MODIFYLINK (its name reduced to ASCII when
// asked).
template <typename Layers, typename Value>
PyObject *set_fixed_link(State *st, PyObject *self, PyObject *model, Layers layers, PyObject *index,
                         PyObject *nam, Value value, bool ascii_record_name) {
    int t = delegating(st);
    if (t < 0) return nullptr;
    Ref link;
    if (t) {
        Method get_link = method(st, model, Obj::getLink);
        if (!get_link) return nullptr;
        StageLayers l = layers();
        if (!l.from || !l.to) return nullptr;
        Ref origin = pair_of(l.from.get(), index);
        Ref target = origin ? pair_of(l.to.get(), index) : Ref();
        if (!target) return nullptr;
        Ref fixe = constant(st, Obj::LS_FIXE);
        if (!fixe) return nullptr;
        link = call_kw(get_link, kwnames(st, Kw::style), origin.get(), target.get(), fixe.get());
        if (!link) return nullptr;
        int found = truth(link.get());
        if (found <= 0) return found < 0 ? nullptr : Py_NewRef(Py_None);
    } else {
        Ref d = driver(st, self);
        if (!d) return nullptr;
        Method info = method(st, d.get(), Obj::getSynapseInfo);
        if (!info) return nullptr;
        StageLayers l = layers();
        if (!l.from || !l.to) return nullptr;
        Ref fixe = constant(st, Obj::LS_FIXE);
        if (!fixe) return nullptr;
        link = call_kw(info, kwnames(st, Kw::style), l.from.get(), index, l.to.get(), index,
                       fixe.get());
        if (!link) return nullptr;
    }
    Ref v = value();
    if (!v || !set_attr(st, link.get(), Obj::value, v.get())) return nullptr;
    Ref sname = format(st->obj[Obj::fmt_stddev], nam);
    if (sname && !t && ascii_record_name) sname = ascii_only(sname.get());
    if (!sname || !set_attr(st, link.get(), Obj::sname, sname.get())) return nullptr;
    if (!t && !submit(st, self, link.get(), Obj::MODIFYLINK)) return nullptr;
    Py_RETURN_NONE;
}

// Value setting of the stage of input `index`.
PyObject *set_input_values(State *st, PyObject *self, PyObject *model, PyObject *pair,
                           PyObject *index) {
    Ref names = attr(st, model, Obj::inputNames);
    if (!names) return nullptr;
    Ref nam = Ref::steal(PyObject_GetItem(names.get(), index));
    if (!nam) return nullptr;
    Ref bias, fixed;
    if (!input_weights(pair, index, st->obj[Obj::zero], st->obj[Obj::one], &bias, &fixed))
        return nullptr;
    if (!add_mean_link(
            st, self, [&] { return Ref::borrow(st->obj[Obj::one]); }, index, nam.get(),
            [&] { return Ref::borrow(bias.get()); }))
        return nullptr;
    return set_fixed_link(
        st, self, model,
        [&] {
            return StageLayers{Ref::borrow(st->obj[Obj::zero]), Ref::borrow(st->obj[Obj::one])};
        },
        index, nam.get(), [&] { return Ref::borrow(fixed.get()); }, true);
}

}  // namespace

PyObject *op_normalizeInputs(State *st, PyObject *self, PyObject *const *a) {
    GRAFTERY_PARAMS(normalizeInputs, normalizer, index, addlayer);
    Ref model = chosen_model(st, self);
    if (!model) return nullptr;
    Ref count = attr(st, model.get(), Obj::inputCount);
    if (!count) return nullptr;
    int t = truth(count.get());
    if (t <= 0) return t < 0 ? nullptr : Py_NewRef(Py_None);
    t = builds_stage(a[addlayer], a[normalizer]);
    if (t < 0) return nullptr;
    if (t) return build_input_stage(st, self, model.get(), a[normalizer], a[index]);
    t = compare(a[index], st->obj[Obj::zero], Py_LT);
    if (t < 0) return nullptr;
    if (t) {
        if (!each_pair<Op::normalizeInputs>(st, self, a[normalizer], Obj::normalizeInputs))
            return nullptr;
        Py_RETURN_NONE;
    }
    if (a[normalizer] == Py_None) Py_RETURN_NONE;
    t = is_neutral(st, a[normalizer]);
    if (t != 0) return t < 0 ? nullptr : Py_NewRef(Py_None);
    return set_input_values(st, self, model.get(), a[normalizer], a[index]);
}

namespace {

// Stage building behind the outputs; `nc` is the layer count before it.
PyObject *build_output_stage(State *st, PyObject *self, PyObject *model, PyObject *nc,
                             PyObject *normalizer, PyObject *index) {
    Ref saved = saved_names(st, model, Obj::outputNames);
    if (!saved || !mark_renamed(st, model, Obj::outputNames, saved.get())) return nullptr;
    if (!add_stage_layer(st, self, nc, Obj::OUTPUT_COUNT)) return nullptr;
    LoopTurns turns(st);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(saved.get()); ++i) {
        Ref nam = Ref::borrow(PyList_GET_ITEM(saved.get(), i));
        Ref pos = number(i);
        if (!pos || !rename(st, model, Obj::outputNames, pos.get(), nam.get())) return nullptr;
        OwnMethod<Op::addLink> add;
        if (!add.lookup(st, self, Obj::addLink)) return nullptr;
        Ref former = subtract(nc, st->obj[Obj::one]);
        if (!former) return nullptr;
        Ref style = fixed_as_is_style(st);
        if (!style) return nullptr;
        if (!add.keywords<Kw::fixedLink>(st, self, {former.get(), pos.get(), nc, pos.get()},
                                         {style.get(), st->obj[Obj::float_one]}) ||
            !turns.pass())
            return nullptr;
    }
    return set_values<Op::normalizeOutputs>(st, self, normalizer, index, Obj::normalizeOutputs);
}

// Value setting of output `index`: the pair's elements go on the links as
// they are, each read where it is used.
PyObject *set_output_values(State *st, PyObject *self, PyObject *model, PyObject *nc,
                            PyObject *pair, PyObject *index) {
    Ref names = attr(st, model, Obj::outputNames);
    if (!names) return nullptr;
    Ref nam = Ref::steal(PyObject_GetItem(names.get(), index));
    if (!nam) return nullptr;
    if (!add_mean_link(
            st, self, [&] { return subtract(nc, st->obj[Obj::one]); }, index, nam.get(),
            [&] { return Ref::steal(PyObject_GetItem(pair, st->obj[Obj::zero])); }))
        return nullptr;
    // In this call the stage is the last layer: the fixed link runs from the
    // layer before it.
    auto layers = [&] {
        Ref before = subtract(nc, st->obj[Obj::two]);
        Ref last = before ? subtract(nc, st->obj[Obj::one]) : Ref();
        return StageLayers{std::move(before), std::move(last)};
    };
    return set_fixed_link(
        st, self, model, layers, index, nam.get(),
        [&] { return Ref::steal(PyObject_GetItem(pair, st->obj[Obj::one])); }, false);
}

}  // namespace

PyObject *op_normalizeOutputs(State *st, PyObject *self, PyObject *const *a) {
    GRAFTERY_PARAMS(normalizeOutputs, normalizer, index, addlayer);
    Ref nc = info_count(st, self, Obj::LAYER_COUNT);
    if (!nc) return nullptr;
    Ref model = chosen_model(st, self);
    if (!model) return nullptr;
    int t = builds_stage(a[addlayer], a[normalizer]);
    if (t < 0) return nullptr;
    if (t) return build_output_stage(st, self, model.get(), nc.get(), a[normalizer], a[index]);
    t = compare(a[index], st->obj[Obj::zero], Py_LT);
    if (t < 0) return nullptr;
    if (t) {
        if (!each_pair<Op::normalizeOutputs>(st, self, a[normalizer], Obj::normalizeOutputs))
            return nullptr;
        Py_RETURN_NONE;
    }
    if (a[normalizer] == Py_None) Py_RETURN_NONE;
    t = is_neutral(st, a[normalizer]);
    if (t != 0) return t < 0 ? nullptr : Py_NewRef(Py_None);
    return set_output_values(st, self, model.get(), nc.get(), a[normalizer], a[index]);
}

// The entry points of the operations above.
GRAFTERY_ENTRY(normalizeInputs)
GRAFTERY_ENTRY(normalizeOutputs)

}  // namespace graftery
