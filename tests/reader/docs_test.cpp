#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quern::test {
namespace {

std::string TextOf(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The API page shows the example program that CI builds against the installed package; the
// two must not drift apart.
TEST(ReaderDocs, TheApiPageShowsTheExampleProgramAsItIs) {
  const std::filesystem::path root(QUERN_SOURCE_DIR);
  const std::string page = TextOf(root / "docs/library.md");
  const std::string open = "```cpp\n";
  const std::size_t begin = page.find(open);
  ASSERT_NE(begin, std::string::npos);
  const std::size_t end = page.find("```", begin + open.size());
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(page.substr(begin + open.size(), end - begin - open.size()),
            TextOf(root / "examples/read-archive/main.cpp"));
}

}  // namespace
}  // namespace quern::test
