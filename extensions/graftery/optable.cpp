// The docstrings made from the table of the workshop's operations
// (optable.hpp), and the table of the keyword names of the calls they make,
// checked at compile time against its enum.
#include "optable.hpp"

namespace graftery {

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

constexpr bool kw_rows_in_order() {
    for (int i = 0; i < kKwCount; ++i)
        if (static_cast<int>(kKws[i].id) != i) return false;
    return true;
}
static_assert(kw_rows_in_order());

}  // namespace graftery
