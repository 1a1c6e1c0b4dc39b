// The tables of the workshop's operations (with the docstrings made from
// them) and of the keyword names of the calls they make, each checked at
// compile time against its enum.
#include "workshop.hpp"

namespace graftery {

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
constexpr bool rows_in_operation_order() {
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

constexpr std::array<vindra::DocText<kDocCapacity>, kOpCount> kDocs =
    vindra::signed_docs<kDocCapacity>(kOps, "$self");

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

constexpr bool kw_rows_in_order() {
    for (int i = 0; i < kKwCount; ++i)
        if (static_cast<int>(kKws[i].id) != i) return false;
    return true;
}
static_assert(kw_rows_in_order());

}  // namespace graftery
