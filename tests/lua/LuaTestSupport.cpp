/*
 * Writes test files, making missing folders first and replacing old content.
 */
#include "LuaTestSupport.h"

#include <fstream>

namespace mg::test {

void WriteText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  // Binary mode keeps bytecode and line ends byte for byte.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace mg::test
