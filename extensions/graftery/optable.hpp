// The table of the workshop's operations: the class attributes with their
// parameters, defaults, docstrings and bodies.  A header, so that each
// operation's entry point (operations.hpp) binds with its counts as
// constants; the docstrings are made from it in optable.cpp.
#pragma once

#include "workshop.hpp"

namespace graftery {

// ---------------------------------------------------------------------------
// The class attributes of the workshop, in the order of its namespace (the
// three aliases are added beside their targets when the class is made).  The
// parameter names, defaults and docstrings drive argument binding, the text
// signatures and `help()`.
inline constexpr OpSpec kOps[kOpCount] = {
    {.name = "__init__", .params = {{{"target", "None"}}}, .doc = nullptr, .impl = op_init},
    {.name = "reinitModel", .params = {}, .doc = nullptr, .impl = op_reinitModel},
    {.name = "setOutputParams",
     .params = {{{"name", "''"}, {"activ", "''"}, {"index", "-1"}}},
     .doc = nullptr,
     .impl = op_setOutputParams},
    {.name = "addLoop",
     .params = {{{"layer", "0"},
                 {"node", "0"},
                 {"order", "0"},
                 {"nosynapse", "0"},
                 {"existingnode", "0"},
                 {"loopdata", "None"}}},
     .doc = "Add a loop to the network.",
     .impl = op_addLoop},
    {.name = "differentialLoop",
     .params = {{{"param", nullptr}}},
     .doc = "Add a differential loop to the network.",
     .impl = op_differentialLoop},
    {.name = "addNode",
     .params = {{{"layerindex", "-2"},
                 {"nodeindex", "-1"},
                 {"name", "''"},
                 {"activation", "''"},
                 {"nodeID", "0"},
                 {"nodetype", "1"},
                 {"style", "0"},
                 {"nodeposition", "0"},
                 {"value", "0.0"},
                 {"netindex", "-1"},
                 {"nodedata", "None"}}},
     .doc = "Add a node to the network.",
     .impl = op_addNode},
    {.name = "deleteNode",
     .params = {{{"layerindex", "-2"},
                 {"nodeindex", "-1"},
                 {"style", "0"},
                 {"netindex", "-1"},
                 {"nodedata", "None"}}},
     .doc = "delete a node from the network.",
     .impl = op_deleteNode},
    {.name = "moveNode",
     .params = {{{"originlayer", "-2"},
                 {"originindex", "-1"},
                 {"targetlayer", "-2"},
                 {"targetindex", "-1"},
                 {"style", "0"},
                 {"netindex", "-1"},
                 {"synapsedata", "None"}}},
     .doc = "Move a node inside the network.",
     .impl = op_moveNode},
    {.name = "mergeNode",
     .params = {{{"originlayer", "-2"},
                 {"originindex", "-1"},
                 {"targetlayer", "-2"},
                 {"targetindex", "-1"},
                 {"inputbool", "1"},
                 {"outputbool", "1"},
                 {"netindex", "-1"},
                 {"synapsedata", "None"}}},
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
     .params = {{{"originlayer", "-2"},
                 {"originindex", "-1"},
                 {"targetlayer", "-2"},
                 {"targetindex", "-1"},
                 {"name", "''"},
                 {"style", "0"},
                 {"netindex", "0"},
                 {"value", "0.0"},
                 {"synapsedata", "None"}}},
     .doc = "Add a link between two nodes of the network.",
     .impl = op_addLink},
    {.name = "connectLayer",
     .params = {{{"targetlayer", nullptr},
                 {"originlayer", "-2"},
                 {"withBias", "0"},
                 {"named", "0"},
                 {"fixed1", "False"}}},
     .doc = "Connect a node to a layer or a layer to a node in the network.",
     .impl = op_connectLayer},
    {.name = "deleteLink",
     .params = {{{"originlayer", "-2"},
                 {"originindex", "-1"},
                 {"targetlayer", "-2"},
                 {"targetindex", "-1"},
                 {"style", "0"},
                 {"netindex", "0"},
                 {"synapsedata", "None"}}},
     .doc = "Delete a link from the network.",
     .impl = op_deleteLink},
    {.name = "modifyLink",
     .params = {{{"name", "''"},
                 {"originlayer", "-2"},
                 {"originindex", "-1"},
                 {"targetlayer", "-2"},
                 {"targetindex", "-1"},
                 {"style", "0"},
                 {"netindex", "0"},
                 {"value", "0.0"},
                 {"synapsedata", "None"}}},
     .doc = "Modify a link in the network.",
     .impl = op_modifyLink},
    {.name = "addLayers",
     .params = {{{"layerAdd", nullptr}}},
     .doc = nullptr,
     .impl = op_addLayers},
    {.name = "addLayer",
     .params = {{{"name", "''"},
                 {"index", "0"},
                 {"length", "0"},
                 {"activfunc", "'TANH'"},
                 {"ntype", "1"},
                 {"value", "None"},
                 {"style", "0"},
                 {"layerdata", "None"}}},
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
inline constexpr bool rows_in_operation_order() {
    constexpr const char *names[] = {
#define GRAFTERY_OP_TEXT(id) #id,
        GRAFTERY_OPS(GRAFTERY_OP_TEXT)
#undef GRAFTERY_OP_TEXT
    };
    for (int i = 1; i < kOpCount; ++i)  // row 0 is `__init__`, the op `init`
        if (!vindra::same_text(kOps[i].name, names[i])) return false;
    return vindra::same_text(kOps[0].name, "__init__");
}
static_assert(rows_in_operation_order());

constexpr const OpSpec &spec(Op op) { return kOps[static_cast<int>(op)]; }

// The number of parameters up to the last one without a default.
constexpr int required_count(const OpSpec &row) {
    int required = 0;
    for (int i = 0; i < vindra::param_count(row); ++i)
        if (!row.params[i].default_) required = i + 1;
    return required;
}

// The positions of an operation's bound arguments, named in its body:
//
//     PyObject *op_deleteLayer(State *st, PyObject *self, PyObject *const *a) {
//         GRAFTERY_PARAMS(deleteLayer, index, style, layerdata);
//         ... a[layerdata] ...
//
// The names must be those of the operation's row above, all of them and in
// order (a trailing underscore aside, vindra::names_params), or the build
// stops: a row changed without its body does not compile.
#define GRAFTERY_PARAMS(id, ...) GRAFTERY_PARAMS_OF(Op::id, __VA_ARGS__)
// The same for a body shared by operations of one parameter list, with the
// operation given as an expression (a template parameter, say).
// (The leading enumerator numbers the first parameter 0 and keeps the enum
// of an operation without parameters from declaring nothing.)
#define GRAFTERY_PARAMS_OF(op, ...)                                         \
    enum : int { no_param_ = -1, __VA_ARGS__ };                             \
    static_assert(vindra::names_params(::graftery::spec(op), #__VA_ARGS__), \
                  "the parameters named here differ from the row of " #op " in kOps")

// ---------------------------------------------------------------------------
// The keyword names of every call made with keywords, in the order the
// values are passed; each row at the index of its name.
inline constexpr KwSpec kKws[kKwCount] = {
    {Kw::createLink, Op::count, {"value", "style", "name"}},
    {Kw::style, Op::count, {"style"}},
    {Kw::mergeNode, Op::count, {"inputs", "outputs"}},
    {Kw::getNodeInfo2, Op::count, {"layerindex", "nodeindex"}},
    {Kw::getNodeInfo3, Op::count, {"layerindex", "nodeindex", "nodedata"}},
    {Kw::SynID, Op::count, {"SynID"}},
    {Kw::nodeAdd,
     Op::count,
     {"name", "isnetname", "layerindex", "nodeindex", "activation", "nodeID", "nodetype", "style",
      "nodeposition", "value", "netindex"}},
    {Kw::nodeDelete, Op::count, {"netindex", "style", "activation"}},
    {Kw::synStyled,
     Op::count,
     {"originlayer", "originindex", "targetlayer", "targetindex", "style", "netindex"}},
    {Kw::synMerge,
     Op::count,
     {"originlayer", "originindex", "targetlayer", "targetindex", "inputbool", "outputbool",
      "netindex"}},
    {Kw::synLink,
     Op::count,
     {"name", "originlayer", "originindex", "targetlayer", "targetindex", "style", "netindex",
      "value"}},
    {Kw::synStage,
     Op::count,
     {"originlayer", "originindex", "targetlayer", "targetindex", "inputbool", "outputbool"}},
    {Kw::layerAdd, Op::count, {"name", "index", "length", "activfunc", "ntype", "style"}},
    {Kw::layerDelete, Op::count, {"index", "style"}},
    {Kw::inputNode, Op::addNode, {"name", "layerindex", "nodeindex", "activation", "style"}},
    {Kw::inputLink, Op::addLink, {"originlayer", "originindex", "targetlayer", "targetindex"}},
    {Kw::isolateLink,
     Op::deleteLink,
     {"originlayer", "originindex", "targetlayer", "targetindex", "style"}},
    {Kw::layerdata, Op::addLayer, {"layerdata"}},
    {Kw::fixedLink, Op::addLink, {"style", "value"}},
    {Kw::activfunc, Op::addLayer, {"activfunc"}},
    {Kw::stageLink, Op::addLink, {"name", "style", "value"}},
};

inline constexpr bool kw_rows_in_order() {
    for (int i = 0; i < kKwCount; ++i)
        if (static_cast<int>(kKws[i].id) != i) return false;
    return true;
}
static_assert(kw_rows_in_order());

constexpr int kw_count(Kw kw) {
    if (kw == Kw::count) return 0;
    int n = 0;
    while (n < kMaxParams && kKws[static_cast<int>(kw)].names[n]) ++n;
    return n;
}

// The parameter of `callee` that the i-th keyword of row `kw` names; -1 for
// none.
constexpr int kw_position(Op callee, Kw kw, int i) {
    const OpSpec &row = spec(callee);
    for (int p = 0; p < vindra::param_count(row); ++p)
        if (vindra::same_text(row.params[p].name, kKws[static_cast<int>(kw)].names[i])) return p;
    return -1;
}

// The same for every keyword of the row, in order.
constexpr std::array<int, kMaxParams> kw_positions(Op callee, Kw kw) {
    std::array<int, kMaxParams> at{};
    for (int i = 0; i < kMaxParams; ++i) at[i] = i < kw_count(kw) ? kw_position(callee, kw, i) : -1;
    return at;
}

// Every keyword of a row aimed at one of the workshop's operations is a
// parameter of it.
constexpr bool kw_rows_name_parameters() {
    for (int k = 0; k < kKwCount; ++k) {
        const Kw kw = static_cast<Kw>(k);
        if (kKws[k].callee == Op::count) continue;
        for (int i = 0; i < kw_count(kw); ++i)
            if (kw_position(kKws[k].callee, kw, i) < 0) return false;
    }
    return true;
}
static_assert(kw_rows_name_parameters());

// Whether `callee(*npos arguments, **the nkw keywords of row kw)` binds: no
// more arguments than parameters, each keyword a parameter of the callee
// not given by position, every parameter without a default given.  The
// workshop's calls of its own operations (OwnMethod) are checked with it at
// compile time, since their direct path places the arguments without the
// binder's checks.  Kw::count: no keywords.
constexpr bool binds(Op callee, int npos, Kw kw, int nkw) {
    const OpSpec &row = spec(callee);
    const int count = vindra::param_count(row);
    bool given[kMaxParams] = {};
    if (npos > count) return false;
    for (int p = 0; p < npos; ++p) given[p] = true;
    if (kw == Kw::count) {
        if (nkw != 0) return false;
    } else {
        if (kKws[static_cast<int>(kw)].callee != callee || nkw != kw_count(kw)) return false;
        for (int i = 0; i < nkw; ++i) {
            const int p = kw_position(callee, kw, i);
            if (p < 0 || given[p]) return false;
            given[p] = true;
        }
    }
    for (int p = 0; p < required_count(row); ++p)
        if (!row.params[p].default_ && !given[p]) return false;
    return true;
}

}  // namespace graftery
