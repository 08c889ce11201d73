// Test tool: damages an archive the way the launcher's tests need.
//   qv-archive-mangle IN OUT signature   (first byte changed)
//   qv-archive-mangle IN OUT truncate    (compressed data cut in the middle)
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: qv-archive-mangle IN OUT signature|truncate\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string how = argv[3];
  if (data.size() < 8) return 1;
  if (how == "signature") {
    data[0] = 'X';
  } else if (how == "truncate") {
    data.resize(3 + (data.size() - 3) / 2);
  } else {
    return 2;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return out ? 0 : 1;
}
