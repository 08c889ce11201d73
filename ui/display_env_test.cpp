// The GUI tests' X server: a private Xvfb for the whole test binary when no DISPLAY is set.
#include <gtest/gtest.h>

#include <memory>

#include "ui/testing/xvfb.h"

namespace {

class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { display_ = std::make_unique<qv::PrivateDisplay>(); }
  void TearDown() override { display_.reset(); }

 private:
  std::unique_ptr<qv::PrivateDisplay> display_;
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

}  // namespace
