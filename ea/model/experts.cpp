#include "ea/model/expert.h"

namespace qv::ea {

std::unique_ptr<Expert> attach_mt5_expert(mql::Terminal& terminal);
std::unique_ptr<Expert> attach_mt4_expert(mql::Terminal& terminal);

std::unique_ptr<Expert> attach_expert(mql::Terminal& terminal) {
  return terminal.platform == mql::Platform::mt4 ? attach_mt4_expert(terminal)
                                                 : attach_mt5_expert(terminal);
}

}  // namespace qv::ea
