/*
 * Takes a picture of a toplevel window on Windows. It finds the window's HWND through Tk, copies
 * its device context into a top-down 32-bit DIB section with BitBlt, swaps blue and red in each
 * pixel, sets alpha opaque and hands the buffer to write_rgba_png. Each deleter ties one GDI
 * handle (the screen DC, the memory DC or the bitmap) to unique_ptr, so every throw after it
 * releases that handle.
 */
#include <windows.h>
// Tk's headers after windows.h: its Xlib stand-in would otherwise define the same names.
#include <tk.h>
#include <tkPlatDecls.h>

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/testing/inspect.h"

namespace qv {

namespace {

// ReleaseDC needs the window the DC came from, so the releaser carries the HWND.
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
  // A negative height makes the DIB top-down, so the first row in memory is the window's top row,
  // the order write_rgba_png is given; a positive height would store rows bottom-up.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter> bitmap(
      CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!memory || !bitmap || bits == nullptr)
    throw tk::TkError("the window could not be read from the screen");
  // BitBlt writes into whatever bitmap is selected into the memory DC. The previous object is put
  // back afterwards so the bitmap is no longer selected when its deleter runs.
  HGDIOBJ old = SelectObject(memory.get(), bitmap.get());
  const bool copied = BitBlt(memory.get(), 0, 0, width, height, screen.get(), 0, 0, SRCCOPY) != 0;
  // Makes GDI finish its pending drawing into `bits` before the bytes are read.
  GdiFlush();
  SelectObject(memory.get(), old);
  if (!copied) throw tk::TkError("the window could not be read from the screen");

  // Exactly width*height*4 bytes: at 32 bits per pixel every row is a multiple of four bytes, so
  // the DIB has no row padding to skip.
  std::vector<unsigned char> rgba(static_cast<const unsigned char*>(bits),
                                  static_cast<const unsigned char*>(bits) +
                                      static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  // The screen's pixels come as blue, green, red, unused.
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
    // Swapping bytes 0 and 2 turns B,G,R into R,G,B; the fourth byte becomes alpha 255.
    std::swap(rgba[i], rgba[i + 2]);
    rgba[i + 3] = 255;
  }
  write_rgba_png(tk, rgba, width, height, png);
}

}  // namespace qv
