#include <windows.h>
// Tk's headers after windows.h: its Xlib stand-in would otherwise define the same names.
#include <tk.h>
#include <tkPlatDecls.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "app/environment.h"
#include "ui/testing/inspect.h"

namespace qv {

namespace {

struct DcReleaser {
  HWND window;
  void operator()(HDC dc) const { ReleaseDC(window, dc); }
};
struct DcDeleter {
  void operator()(HDC dc) const { DeleteDC(dc); }
};
struct BitmapDeleter {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};

}  // namespace

void save_window_png(tk::Tk& tk, const std::string& window, const std::filesystem::path& png) {
  tk.update();
  Tk_Window main = Tk_MainWindow(tk.interp());
  if (main == nullptr) throw tk::TkError("no main window");
  Tk_Window tkwin = Tk_NameToWindow(tk.interp(), window.c_str(), main);
  if (tkwin == nullptr) throw tk::TkError("no window " + window);
  HWND hwnd = Tk_GetHWND(Tk_WindowId(tkwin));
  const int width = std::stoi(tk.text({"winfo", "width", window}));
  const int height = std::stoi(tk.text({"winfo", "height", window}));
  if (hwnd == nullptr || width <= 0 || height <= 0) throw tk::TkError("the window is not shown");

  // The window's pixels copied into a top-down 32-bit bitmap: blue, green, red, unused.
  std::unique_ptr<std::remove_pointer_t<HDC>, DcReleaser> screen(GetDC(hwnd), DcReleaser{hwnd});
  if (!screen) throw tk::TkError("the window could not be read from the screen");
  std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter> memory(CreateCompatibleDC(screen.get()));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter> bitmap(
      CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!memory || !bitmap || bits == nullptr)
    throw tk::TkError("the window could not be read from the screen");
  HGDIOBJ old = SelectObject(memory.get(), bitmap.get());
  const bool copied = BitBlt(memory.get(), 0, 0, width, height, screen.get(), 0, 0, SRCCOPY) != 0;
  GdiFlush();
  SelectObject(memory.get(), old);
  if (!copied) throw tk::TkError("the window could not be read from the screen");

  std::vector<unsigned char> rgba(static_cast<const unsigned char*>(bits),
                                  static_cast<const unsigned char*>(bits) +
                                      static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  const std::string name = "qv_shot";
  tk.call({"image", "create", "photo", name, "-width", width, "-height", height});
  Tk_PhotoHandle photo = Tk_FindPhoto(tk.interp(), name.c_str());
  Tk_PhotoImageBlock block{};
  block.pixelPtr = rgba.data();
  block.width = width;
  block.height = height;
  block.pitch = width * 4;
  block.pixelSize = 4;
  block.offset[0] = 2;
  block.offset[1] = 1;
  block.offset[2] = 0;
  block.offset[3] = 3;
  const int rc =
      Tk_PhotoPutBlock(tk.interp(), photo, &block, 0, 0, width, height, TK_PHOTO_COMPOSITE_SET);
  try {
    if (rc != TCL_OK) throw tk::TkError("the picture could not be built");
    tk.call({name, "write", path_to_utf8(png), "-format", "png"});
  } catch (...) {
    tk.try_call({"image", "delete", name});
    throw;
  }
  tk.call({"image", "delete", name});
}

}  // namespace qv
