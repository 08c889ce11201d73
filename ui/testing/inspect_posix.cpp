/*
 * Takes a picture of a toplevel window on X11. It reads the window's id and size through Tk's
 * winfo, grabs its pixels from the X server with XGetImage, and converts each pixel to red, green,
 * blue and opaque alpha bytes using the image's colour masks. The buffer then goes to
 * write_rgba_png.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <tk.h>

#include <memory>
#include <vector>

#include "ui/testing/inspect.h"

namespace qv {

namespace {

// Ties the XImage to unique_ptr so it is destroyed on every path, including the throw from
// write_rgba_png.
struct ImageDeleter {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// Scales one colour field of a pixel to 0..255: shifts the masked bits down to the mask's lowest
// set bit and divides by the field's maximum. Example: mask 0xF800 (shift 11, maximum 31); field
// value 16 gives 16*255/31 = 131. A zero mask gives 0.
unsigned channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1UL) == 0) ++shift;
  const unsigned long max = mask >> shift;
  return static_cast<unsigned>(((pixel & mask) >> shift) * 255UL / max);
}

}  // namespace

void save_window_png(tk::Tk& tk, const std::string& window, const std::filesystem::path& png) {
  tk.update();
  Tk_Window main = Tk_MainWindow(tk.interp());
  if (main == nullptr) throw tk::TkError("no main window");
  Display* display = Tk_Display(main);
  // Base 0 lets stoul read the id in whatever base Tk prints it, such as hexadecimal with 0x.
  const Window id = std::stoul(tk.text({"winfo", "id", window}), nullptr, 0);
  const int width = std::stoi(tk.text({"winfo", "width", window}));
  const int height = std::stoi(tk.text({"winfo", "height", window}));
  // Waits until the server has handled every request sent so far, so the grab sees the drawn
  // state.
  XSync(display, False);
  std::unique_ptr<XImage, ImageDeleter> image(
      XGetImage(display, id, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                AllPlanes, ZPixmap));
  if (!image) throw tk::TkError("the window could not be read from the screen");
  std::vector<unsigned char> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long p = XGetPixel(image.get(), x, y);
      unsigned char* out =
          &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4];
      out[0] = static_cast<unsigned char>(channel(p, image->red_mask));
      out[1] = static_cast<unsigned char>(channel(p, image->green_mask));
      out[2] = static_cast<unsigned char>(channel(p, image->blue_mask));
      out[3] = 255;
    }
  }
  write_rgba_png(tk, rgba, width, height, png);
}

}  // namespace qv
