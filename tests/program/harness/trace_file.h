// Sets KCORE_TRACE to a fresh file for the runtimes made while it lives, and
// reads the lines back.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tv::harness {

class TraceFile {
 public:
  TraceFile() : path_(testing::TempDir() + "kcore_trace_" + std::to_string(getpid()) + ".txt") {
    std::remove(path_.c_str());
    setenv("KCORE_TRACE", path_.c_str(), 1);
  }
  ~TraceFile() {
    unsetenv("KCORE_TRACE");
    std::remove(path_.c_str());
  }
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  std::vector<std::string> Lines() const {
    std::ifstream in(path_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  bool Exists() const { return std::ifstream(path_).good(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tv::harness
