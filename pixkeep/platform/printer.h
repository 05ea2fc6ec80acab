// The default printer of the CUPS printing service: its printable page in
// printer pixels, and one print job of one page drawn on its canvas.
#pragma once

#include <memory>
#include <string>

#include "pixkeep/platform/pdf_page.h"
#include "pixkeep/platform/printer_canvas.h"

namespace pixkeep::platform {

class Printer {
 public:
  // The default destination with its page, or nullptr with the reason in
  // error (no printing service, no default printer).
  static std::unique_ptr<Printer> open_default(std::string& error);
  ~Printer();
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  const PageGeometry& page() const { return page_; }
  int PageWidth() const { return page_.page_width(); }
  int PageHeight() const { return page_.page_height(); }

  void BeginDoc() { canvas_.clear(); }
  PrinterCanvas& Canvas() { return canvas_; }
  // Sends the page as one job; false with the reason in error.
  bool EndDoc(std::string& error);

 private:
  struct Connection;
  explicit Printer(std::unique_ptr<Connection> connection, const PageGeometry& page);
  std::unique_ptr<Connection> connection_;
  PageGeometry page_;
  PrinterCanvas canvas_;
};

}  // namespace pixkeep::platform
