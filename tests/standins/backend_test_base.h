// The GoogleTest fixture of the backend stand-in's own tests: a stand-in per test, and control
// requests that must succeed.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend_fixture.h"

namespace backend_test {

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(backend_.Running()) << backend_.Errors(); }

  // The reply of a request that must be answered with "ok" true.
  nlohmann::json Ask(const nlohmann::json& request) {
    nlohmann::json reply = backend_.Control(request);
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    return reply;
  }

  BackendStandin backend_;
};

}  // namespace backend_test
