#pragma once
#include <fstream>
#include <string>
#include <vector>

namespace mg::test {

// A fenced example of a Markdown document: the code and the line it starts on.
struct DocExample {
  int line;
  std::string code;
};

// Every block opened by exactly `fence` ("```lua") and closed by "```", in order.
inline std::vector<DocExample> DocExamples(const std::string& path, const std::string& fence) {
  std::ifstream in(path);
  std::vector<DocExample> out;
  std::string line;
  int n = 0;
  DocExample* cur = nullptr;
  while (std::getline(in, line)) {
    ++n;
    if (!cur && line == fence) {
      out.push_back({n + 1, ""});
      cur = &out.back();
    } else if (cur && line == "```") {
      cur = nullptr;
    } else if (cur) {
      cur->code += line + "\n";
    }
  }
  return out;
}

}  // namespace mg::test
