// An Environment described by the test: variables, executable path and home folder.
#pragma once

#include <map>
#include <string>

#include "app/environment.h"

namespace qv {

class FakeEnvironment final : public Environment {
 public:
  std::map<std::string, std::filesystem::path, std::less<>> variables;
  std::filesystem::path executable;
  std::filesystem::path home;

  std::optional<std::filesystem::path> variable(std::string_view name) const override {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  }
  std::filesystem::path executable_path() const override { return executable; }
  std::filesystem::path home_folder() const override { return home; }
};

}  // namespace qv
