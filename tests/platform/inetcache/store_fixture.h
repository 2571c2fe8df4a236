#pragma once
// A scratch URL cache: SNAPHOOK_URLCACHE points into a fresh folder for the
// length of one test and is restored afterwards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/scratch_dir.h"

namespace snaphook::testing {

class ScopedEnv {
public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name_;
  std::optional<std::string> old_;
};

class ScratchStoreTest : public ::testing::Test {
protected:
  ScratchDir scratch_;
  std::filesystem::path store_ = scratch_ / "store";
  ScopedEnv store_env_{"SNAPHOOK_URLCACHE", store_.string()};
};

}  // namespace snaphook::testing
