#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mg::cli {

// A bad command line: the message is the one-line reason; exit status 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Options of the form --name VALUE and --flag, plus positional words, in order.
class Args {
 public:
  Args(std::vector<std::string> words) : words_(std::move(words)) {}
  bool Flag(const std::string& name);
  std::optional<std::string> Value(const std::string& name);
  std::optional<double> Number(const std::string& name, double min, double max);
  // The remaining words; an unknown option among them is a usage error.
  std::vector<std::string> Rest();
  bool Help() { return Flag("--help") || Flag("-h"); }

 private:
  std::vector<std::string> words_;
};

int Play(Args args);
int Prefs(Args args);
int Run(int argc, char** argv);

}  // namespace mg::cli
