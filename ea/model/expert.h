// The expert advisor's MQL sources, compiled through the MQL model (mql.h), as a C++ object:
// one Expert is one copy of QV_Receiver_EA on one chart of a fake terminal, driven through the
// same handlers OnInit, OnTimer, OnChartEvent and OnDeinit call. The terminal's platform picks
// the MQL5 or the MQL4 build. For tests and qv-ea-sim; one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "ea/model/mql.h"

namespace qv::ea {

class Expert {
 public:
  virtual ~Expert() = default;
  // Sets an input by its MQL name ("InpLots") as the terminal's dialog would; false for an
  // unknown name or a value that does not read as the input's type. Read at init().
  virtual bool set_input(const std::string& name, const std::string& value) = 0;
  // OnInit: INIT_SUCCEEDED (0), INIT_FAILED or INIT_PARAMETERS_INCORRECT.
  virtual int init() = 0;
  virtual void timer() = 0;
  virtual void click(const std::string& object) = 0;
  virtual void deinit() = 0;
  // This chart trades for its account (another chart of the account is not active).
  virtual bool active() const = 0;
  // A signal file looked unfinished and will be tried again for a few seconds.
  virtual bool retrying() const = 0;
};

// A copy of the expert advisor on a chart of `terminal`, which must outlive it. Every call
// makes `terminal` the current one while it runs.
std::unique_ptr<Expert> attach_expert(mql::Terminal& terminal);

}  // namespace qv::ea
