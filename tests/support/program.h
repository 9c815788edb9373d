// Runs one of the built programs as a child process, its standard streams on
// pipes, for tests that need the real process: exit status, pipes, prompts.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

class Program {
 public:
  // Starts path with the given extra environment entries ("NAME=value").
  explicit Program(const std::string& path, const std::vector<std::string>& environment = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  void Write(const std::string& text);
  void CloseInput();
  // Collects standard output until it ends with marker; false on timeout or end.
  bool ReadUntil(const std::string& marker, std::chrono::milliseconds timeout);
  // Closes the input, collects everything until the program ends, and returns
  // its exit status (or -1 when it did not exit normally).
  int Finish();

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  bool Collect(std::chrono::milliseconds timeout);
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  std::string out_;
  std::string err_;
};
