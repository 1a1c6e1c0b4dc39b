// The docstrings made from the table of the workshop's operations
// (optable.hpp).
#include "optable.hpp"

namespace graftery {

constexpr std::array<vindra::DocText<kDocCapacity>, kOpCount> kDocs =
    vindra::signed_docs<kDocCapacity>(kOps, "$self");

}  // namespace graftery
