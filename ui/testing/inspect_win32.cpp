#include "ui/testing/inspect.h"

namespace qv {

void save_window_png(tk::Tk&, const std::string&, const std::filesystem::path&) {
  throw tk::TkError("window pictures are taken under X11 only");
}

}  // namespace qv
