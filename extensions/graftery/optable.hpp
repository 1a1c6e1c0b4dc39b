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

}  // namespace graftery
