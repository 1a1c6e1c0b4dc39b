// The workshop's frame (__init__, reinitModel, modelXML) and its operations
// on nodes, links and loops.
#include "operations.hpp"

namespace graftery {

// ---------------------------------------------------------------------------
// Frame.

PyObject *op_init(State *st, PyObject *self, PyObject *const *a) {
    // Mirrors `super(graftery, self).__init__()` followed by `self.driver = target`; `super` and
    // `graftery` are read from the module's globals at each call, so the class passed to super is
    // whatever the name `graftery` is bound to at that moment.
    GRAFTERY_PARAMS(init, target_);
    PyObject *target = a[target_];
    Ref super_type = global(st, Obj::super);
    if (!super_type) return nullptr;
    Ref cls = global(st, Obj::graftery);
    if (!cls) return nullptr;
    // The parent's `__init__` is called with no arguments, so `target` never reaches it; it is
    // stored on the instance only afterwards.
    Ref parent = call(super_type.get(), cls.get(), self);
    if (!parent) return nullptr;
    Ref init = attr(st, parent.get(), Obj::dunder_init);
    if (!init) return nullptr;
    Ref done = call(init.get());
    if (!done) return nullptr;
    // Runs only once the parent's `__init__` has succeeded, so a failing parent leaves the
    // instance with no `driver` attribute.
    if (!set_attr(st, self, Obj::driver, target)) return nullptr;
    Py_RETURN_NONE;
}

PyObject *op_reinitModel(State *st, PyObject *self, PyObject *const *) {
    GRAFTERY_PARAMS(reinitModel);
    // delegating gives -1 on error (an exception is set), 0 or nonzero otherwise; on the nonzero
    // path reinitModel does nothing and returns None.
    int t = delegating(st);
    if (t < 0) return nullptr;
    if (t) Py_RETURN_NONE;
    Ref code = constant(st, Obj::MA_REINIT_MODEL);
    if (!code) return nullptr;
    Ref d = driver(st, self);
    // The re-initialisation is requested by setting the action code on the driver, not by a call;
    // nothing is submitted here.
    if (!d || !set_attr(st, d.get(), Obj::action, code.get())) return nullptr;
    Py_RETURN_NONE;
}

PyObject *op_modelXML(State *st, PyObject *self, PyObject *const *) {
    GRAFTERY_PARAMS(modelXML);
    int t = delegating(st);
    if (t < 0) return nullptr;
    Ref d = driver(st, self);
    if (!d) return nullptr;
    // On the nonzero path the XML is computed by the driver's toFullXML(); otherwise the driver's
    // stored NMLstring attribute is returned as it is.
    if (t) return call_method(d.get(), st->obj[Obj::toFullXML]).release();
    return attr(st, d.get(), Obj::NMLstring).release();
}

// ---------------------------------------------------------------------------
// Nodes.

PyObject *op_addNode(State *st, PyObject *self, PyObject *const *a) {
    GRAFTERY_PARAMS(addNode, layerindex, nodeindex, name_, activation, nodeID, nodetype, style,
                    nodeposition, value, netindex, nodedata);
    // The lambda only builds the record when submit_record invokes it, so a NodeData record is
    // made lazily; the positional order name, zero, layer, node, ... is the one Kw::nodeAdd lays
    // out.
    return submit_record(st, self, a[nodedata], Obj::ADDNODE, [&] {
        return make_record(st, Obj::NodeData, Kw::nodeAdd, a[name_], st->obj[Obj::zero],
                           a[layerindex], a[nodeindex], a[activation], a[nodeID], a[nodetype],
                           a[style], a[nodeposition], a[value], a[netindex]);
    });
}

PyObject *op_deleteNode(State *st, PyObject *self, PyObject *const *a) {
    GRAFTERY_PARAMS(deleteNode, layerindex, nodeindex, style, netindex, nodedata);
    // Two lambdas: the first acts on the main model directly, the second submits a DELETENODE
    // record to the driver.
    return by_path(
        st,
        [&]() -> PyObject * {
            Fields<3> f;
            // Fields are read under the record's own names (layerIndex, stylePos), which differ
            // from the argument names; f has exactly one slot per listed name.
            if (!fields_or_args<Obj::layerIndex, Obj::nodeindex, Obj::stylePos>(st, a[nodedata], a,
                                                                                f))
                return nullptr;
            Ref model = main_model(st, self);
            if (!model) return nullptr;
            return call_method(model.get(), st->obj[Obj::deleteNode], f[0], f[1], f[2]).release();
        },
        [&] {
            return submit_record(st, self, a[nodedata], Obj::DELETENODE, [&] {
                // Unlike the move and link records, this layout puts netindex before style, and
                // pads with the empty object at both ends.
                return make_record(st, Obj::NodeData, Kw::nodeDelete, st->obj[Obj::empty],
                                   st->obj[Obj::zero], a[layerindex], a[nodeindex], a[netindex],
                                   a[style], st->obj[Obj::empty]);
            });
        });
}

namespace {

// A move of a node and a delete of a link name two endpoints and a style
// alike; they differ in the object that carries the delegation path's
// operation and in the action code.
template <Op row>
PyObject *styled_endpoint_edit(State *st, PyObject *self, PyObject *const *a, Obj op,
                               bool on_main_model, Obj code) {
    // `row` picks the parameter layout, so moveNode and deleteLink share the same seven argument
    // positions.
    GRAFTERY_PARAMS_OF(row, originlayer, originindex, targetlayer, targetindex, style, netindex,
                       synapsedata);
    return by_path(
        st,
        [&]() -> PyObject * {
            Fields<5> f;
            if (!fields_or_args<Obj::originlayer, Obj::originindex, Obj::targetlayer,
                                Obj::targetindex, Obj::style>(st, a[synapsedata], a, f))
                return nullptr;
            Ref target = on_main_model ? main_model(st, self) : driver(st, self);
            if (!target) return nullptr;
            // f[0]..f[3] are the endpoints; f[4], the style, is passed again as the keyword value
            // named by Kw::style.
            return with_endpoints(st, target.get(), op, Kw::style, f, f[4]);
        },
        [&] {
            return submit_record(st, self, a[synapsedata], code, [&] {
                return make_record(st, Obj::SynapseData, Kw::synStyled, a[originlayer],
                                   a[originindex], a[targetlayer], a[targetindex], a[style],
                                   a[netindex]);
            });
        });
}

}  // namespace

PyObject *op_moveNode(State *st, PyObject *self, PyObject *const *a) {
    // The move is the main model's operation on the direct path, MOVENODE on the record path.
    return styled_endpoint_edit<Op::moveNode>(st, self, a, Obj::moveNode, true, Obj::MOVENODE);
}

PyObject *op_mergeNode(State *st, PyObject *self, PyObject *const *a) {
    GRAFTERY_PARAMS(mergeNode, originlayer, originindex, targetlayer, targetindex, inputbool,
                    outputbool, netindex, synapsedata);
    return by_path(
        st,
        [&]() -> PyObject * {
            Fields<6> f;
            if (!fields_or_args<Obj::originlayer, Obj::originindex, Obj::targetlayer,
                                Obj::targetindex, Obj::inputbool, Obj::outputbool>(
                    st, a[synapsedata], a, f))
                return nullptr;
            Ref model = main_model(st, self);
            if (!model) return nullptr;
            // inputbool and outputbool (f[4], f[5]) follow the four endpoints, passed under the
            // keyword names of Kw::mergeNode.
            return with_endpoints(st, model.get(), Obj::mergeNode, Kw::mergeNode, f, f[4], f[5]);
        },
        [&] {
            return submit_record(st, self, a[synapsedata], Obj::MERGENODE, [&] {
                return make_record(st, Obj::SynapseData, Kw::synMerge, a[originlayer],
                                   a[originindex], a[targetlayer], a[targetindex], a[inputbool],
                                   a[outputbool], a[netindex]);
            });
        });
}

// Always takes the record path: it never asks delegating, and the node record comes from the
// driver rather than being built here.
PyObject *op_setNodeValue(State *st, PyObject *self, PyObject *const *a) {
    GRAFTERY_PARAMS(setNodeValue, layer, index, netindex, value);
    Ref d = driver(st, self);
    if (!d) return nullptr;
    Ref node = call_method(d.get(), st->obj[Obj::getNodeInfo], a[layer], a[index], a[netindex]);
    if (!node) return nullptr;
    Ref keep = constant(st, Obj::PS_KEEP_LINKS);
    // The style is set to PS_KEEP_LINKS before the value, so the MODIFYNODE submission changes the
    // value without touching the node's links; either failing set_attr stops before submit.
    if (!keep || !set_attr(st, node.get(), Obj::style, keep.get())) return nullptr;
    if (!set_attr(st, node.get(), Obj::value, a[value])) return nullptr;
    if (!submit(st, self, node.get(), Obj::MODIFYNODE)) return nullptr;
    Py_RETURN_NONE;
}

// ---------------------------------------------------------------------------
// Links.

PyObject *op_addLink(State *st, PyObject *self, PyObject *const *a) {
    GRAFTERY_PARAMS(addLink, originlayer, originindex, targetlayer, targetindex, name_, style,
                    netindex, value, synapsedata);
    return by_path(
        st,
        [&]() -> PyObject * {
            // A record gives the endpoints, the name and the style; the value
            // stays the argument's.
            Fields<6> f;
            if (!fields_or_args<Obj::originlayer, Obj::originindex, Obj::targetlayer,
                                Obj::targetindex, Obj::name, Obj::style>(st, a[synapsedata], a, f))
                return nullptr;
            Ref model = main_model(st, self);
            if (!model) return nullptr;
            // The call order is endpoints, then value, style (f[5]), name (f[4]), matching
            // Kw::createLink rather than the order the fields were read in.
            return with_endpoints(st, model.get(), Obj::createLink, Kw::createLink, f, a[value],
                                  f[5], f[4]);
        },
        [&] {
            return submit_record(st, self, a[synapsedata], Obj::ADDLINK, [&] {
                return make_record(st, Obj::SynapseData, Kw::synLink, a[name_], a[originlayer],
                                   a[originindex], a[targetlayer], a[targetindex], a[style],
                                   a[netindex], a[value]);
            });
        });
}

PyObject *op_deleteLink(State *st, PyObject *self, PyObject *const *a) {
    // Deleting a link is the engine's own operation, not its main model's.
    return styled_endpoint_edit<Op::deleteLink>(st, self, a, Obj::deleteLink, false,
                                                Obj::DELETELINK);
}

PyObject *op_modifyLink(State *st, PyObject *self, PyObject *const *a) {
    GRAFTERY_PARAMS(modifyLink, name_, originlayer, originindex, targetlayer, targetindex, style,
                    netindex, value, synapsedata);
    // Record path only, with the same SynapseData layout as addLink's record; there is no
    // direct-model branch.
    return submit_record(st, self, a[synapsedata], Obj::MODIFYLINK, [&] {
        return make_record(st, Obj::SynapseData, Kw::synLink, a[name_], a[originlayer],
                           a[originindex], a[targetlayer], a[targetindex], a[style], a[netindex],
                           a[value]);
    });
}

PyObject *op_nodeSynapseList(State *st, PyObject *self, PyObject *const *a) {
    GRAFTERY_PARAMS(nodeSynapseList, layerindex, nodeindex, nodedata);
    Ref d = driver(st, self);
    if (!d) return nullptr;
    // The three arguments go by keyword (Kw::getNodeInfo3), so a nodedata record and the index
    // pair reach the driver under their own names.
    Ref node = call_method_kw(d.get(), st->obj[Obj::getNodeInfo], kwnames(st, Kw::getNodeInfo3),
                              a[layerindex], a[nodeindex], a[nodedata]);
    if (!node) return nullptr;
    Ref id = attr(st, node.get(), Obj::nodeID);
    if (!id) return nullptr;
    Ref res = Ref::steal(PyList_New(0));
    if (!res) return nullptr;
    // The thunk hands info_item the node id as the key; the result must give a length through
    // range_length, and a negative length means an exception is set.
    Ref count = info_item(st, self, [&] { return Ref::borrow(id.get()); }, Obj::II_P_SYN_CHILDREN);
    if (!count) return nullptr;
    const Py_ssize_t n = range_length(count.get());
    if (n < 0) return nullptr;
    LoopTurns turns(st);
    for (Py_ssize_t i = 0; i < n; ++i) {
        // The i-th child link's key: the node id plus i times 2**16.
        Ref link_id = info_item(
            st, self,
            [&] {
                // For i = 3 the stride is 196608, added with Python's `+`, so an id of any numeric
                // type combines by its own addition rules.
                Ref stride = number(65536 * i);
                return stride ? Ref::steal(PyNumber_Add(id.get(), stride.get())) : Ref();
            },
            Obj::II_P_SYN_CHILD_NUM);
        if (!link_id) return nullptr;
        // The driver is looked up afresh on every turn, so the link records come from whatever
        // `self.driver` is when each one is fetched.
        Ref dd = driver(st, self);
        if (!dd) return nullptr;
        Ref link = call_method_kw(dd.get(), st->obj[Obj::getSynapseInfo], kwnames(st, Kw::SynID),
                                  link_id.get());
        // Each link is appended in child order; a failed fetch, append or turns.pass() abandons
        // the partly filled list.
        if (!link || PyList_Append(res.get(), link.get()) < 0 || !turns.pass()) return nullptr;
    }
    return res.release();
}

// ---------------------------------------------------------------------------
// Loops.

PyObject *op_addLoop(State *st, PyObject *self, PyObject *const *a) {
    GRAFTERY_PARAMS(addLoop, layer, node, order, nosynapse, existingnode, loopdata);
    return submit_record(st, self, a[loopdata], Obj::ADDLOOP, [&] {
        // LoopData is read from the module's globals only when the thunk runs, and is called with
        // its five fields positionally.
        Ref cls = global(st, Obj::LoopData);
        return cls ? call(cls.get(), a[layer], a[node], a[order], a[nosynapse], a[existingnode])
                   : Ref();
    });
}

PyObject *op_differentialLoop(State *st, PyObject *self, PyObject *const *a) {
    GRAFTERY_PARAMS(differentialLoop, param);
    // The argument is submitted as it is, with no record built; submit's own result is returned,
    // where setNodeValue returns None instead.
    return submit(st, self, a[param], Obj::DIFFERENTIALLOOP).release();
}

// The entry points of the operations above.
GRAFTERY_ENTRY(init)
GRAFTERY_ENTRY(reinitModel)
GRAFTERY_ENTRY(modelXML)
GRAFTERY_ENTRY(addNode)
GRAFTERY_ENTRY(deleteNode)
GRAFTERY_ENTRY(moveNode)
GRAFTERY_ENTRY(mergeNode)
GRAFTERY_ENTRY(setNodeValue)
GRAFTERY_ENTRY(addLink)
GRAFTERY_ENTRY(deleteLink)
GRAFTERY_ENTRY(modifyLink)
GRAFTERY_ENTRY(nodeSynapseList)
GRAFTERY_ENTRY(addLoop)
GRAFTERY_ENTRY(differentialLoop)

}  // namespace graftery
