#include <windows.h>

#include "ui/dpi.h"

namespace qv {

// SetProcessDpiAwareness(1) (system DPI aware) from shcore.dll, looked up at run time because
// older systems lack it.
void declare_dpi_aware() noexcept {
  HMODULE shcore = LoadLibraryW(L"shcore.dll");
  if (shcore == nullptr) return;
  using SetAwareness = HRESULT(WINAPI*)(int);
  // Through a function type without arguments: GetProcAddress's own type does not match.
  auto set = reinterpret_cast<SetAwareness>(
      reinterpret_cast<void (*)()>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
  if (set != nullptr) set(1);
  FreeLibrary(shcore);
}

}  // namespace qv
