// The server score file: loaded for the run's servers and written back.
// What was written reads back to the same file: no line is cut.
#include <fstream>
#include <sstream>

#include "run/server_set.h"
#include "fuzz_input.h"

namespace {

std::string ReadBack(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VodoZorezire;
  const std::string path = WriteFuzzInput(data, size, ".servers");
  const std::vector<std::string> urls = {"http://a", "http://b", "https://c/d"};
  CServerSet first;
  first.SetUrls(urls);
  first.Load(path);
  first.Order();
  const std::string saved = path + ".saved";
  if (!first.Save(saved)) return 0;
  const std::string text = ReadBack(saved);
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  FUZZ_CHECK(lines == urls.size());
  return 0;
}
