// The folder of a test of /c's file work, and its files; each system's test makes the folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "config.h"
#include "files.h"
#include "replace.h"

namespace kvar::custovar {

class EncodeFixture : public testing::Test {
 protected:
  void TearDown() override {
    FailReplaceStepForTest(ReplaceStep::None, ErrNone);
    std::filesystem::remove_all(dir_);
  }

  std::string Path(const char* name) const { return (dir_ / name).string(); }

  void Write(const char* name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }

  std::string Read(const char* name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Encodes `plain`, written to the folder's "list", into its "gate.cfg".
  EncodeResult Encode(const std::string& plain) {
    Write("list", plain);
    DosFile source;
    EXPECT_EQ(OpenExisting(source, Path("list").c_str(), 1, FileAccess::ReadOnly), ErrNone);
    const EncodeResult result = EncodeConfig(source, Path("gate.cfg").c_str());
    CloseFile(source);
    return result;
  }

  int Entries() const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++n;
    return n;
  }

  std::filesystem::path dir_;
};

}  // namespace kvar::custovar
