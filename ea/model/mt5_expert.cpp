// QV_Receiver_EA.mq5 compiled as C++ through the MQL model.
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "ea/model/expert.h"
#include "ea/model/mql_begin.h"
namespace qv_ea_mt5 {
using namespace ::mql;
// The C library's own ushort, uint and ulong would make these names ambiguous.
using ::mql::uint;
using ::mql::ulong;
using ::mql::ushort;
using namespace ::mql::mt5;
#include "ea/QV_Receiver_EA.mq5"
}  // namespace qv_ea_mt5
#include "ea/model/mql_end.h"

#define QV_EA_NS qv_ea_mt5
#include "ea/model/expert_impl.inc"

namespace qv::ea {
std::unique_ptr<Expert> attach_mt5_expert(mql::Terminal& terminal) {
  return std::make_unique<qv_ea_mt5::Attached>(terminal);
}
}  // namespace qv::ea
