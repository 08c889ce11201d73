// The launcher executable: the attached archive comes from the object the build generates
// around it (attached_data.S), between these two symbols.
#include <cstdint>
#include <span>

#include "launcher/launcher.h"

extern "C" const std::uint8_t qv_onefile_attached[];
extern "C" const std::uint8_t qv_onefile_attached_end[];

namespace {
std::span<const std::uint8_t> attached() {
  return {qv_onefile_attached,
          static_cast<std::size_t>(qv_onefile_attached_end - qv_onefile_attached)};
}
}  // namespace

#ifdef _WIN32
#include <windows.h>

// A GUI-subsystem program: the arguments come from the wide command line.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return qv::onefile::launcher_main(attached(), 0, nullptr);
}
#else
int main(int argc, char** argv) { return qv::onefile::launcher_main(attached(), argc, argv); }
#endif
