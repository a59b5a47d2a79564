#pragma once
// A new, empty folder for the running test under the test temporary folder, named after the
// prefix, the test and the process: several builds may run the same tests at once.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

inline std::filesystem::path FreshTestFolder(const std::string& prefix)
{
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string test = info ? info->name() : "test";
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / (prefix + "-" + test + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}
