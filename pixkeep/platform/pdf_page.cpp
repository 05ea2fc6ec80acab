/*
 * Builds a one-page PDF in memory from pictures placed in printer pixels. pdf_page_document
 * converts the geometry to points, writes a content stream that draws each picture, compresses the
 * pixels with run_length, and finally joins the numbered objects while noting their byte offsets
 * for the cross-reference table. PageGeometry supplies the printable area in pixels, the same unit
 * in which the pictures are placed.
 */
#include "pixkeep/platform/pdf_page.h"

#include <cstdint>
#include <cstdio>

namespace pixkeep::platform {
namespace {

// An inch is 2540 hundredths of a millimetre: 21000 at 300 dpi gives 2480, rounded down. The
// product is made in 64 bits to avoid overflow, and a size or resolution of zero or less gives 0.
int to_pixels(int hundredths_mm, int dpi) {
  if (hundredths_mm <= 0 || dpi <= 0) return 0;
  return static_cast<int>(static_cast<int64_t>(hundredths_mm) * dpi / 2540);
}

double mm100_to_points(int hundredths_mm) { return hundredths_mm * 72.0 / 2540.0; }

// Fixed notation, because PDF numbers may not have an exponent.
std::string number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", v);
  return text;
}

// PDF's run-length filter: runs of up to 128 equal bytes, literal stretches
// of up to 128 others, and 128 as end of data. Flat screen areas shrink to
// a few bytes a row.
std::string run_length(const std::vector<uint8_t>& data) {
  std::string out;
  size_t i = 0;
  const size_t n = data.size();
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && data[i + run] == data[i]) ++run;
    if (run >= 2) {
      // Runs of 2 to 128 map to 255 down to 129, which keeps clear of 128, the end mark.
      out.push_back(static_cast<char>(257 - run));
      out.push_back(static_cast<char>(data[i]));
      i += run;
      continue;
    }
    size_t start = i;
    size_t length = 0;
    while (i < n && length < 128) {
      // Stops the literals where a run begins. The first byte is known to differ from its
      // successor, so length is at least 1 and the outer loop advances.
      if (i + 1 < n && data[i + 1] == data[i]) break;
      ++i;
      ++length;
    }
    out.push_back(static_cast<char>(length - 1));
    out.append(reinterpret_cast<const char*>(data.data() + start), length);
  }
  out.push_back(static_cast<char>(128));
  return out;
}

}  // namespace

// Margins that use up the whole media give 0, which Printer::open_default reports as no printable
// area.
int PageGeometry::page_width() const {
  return to_pixels(media_width - left_margin - right_margin, x_dpi);
}

int PageGeometry::page_height() const {
  return to_pixels(media_length - top_margin - bottom_margin, y_dpi);
}

std::string pdf_page_document(const PageGeometry& page,
                              const std::vector<PlacedPicture>& pictures) {
  const double page_w = mm100_to_points(page.media_width);
  const double page_h = mm100_to_points(page.media_length);
  const double origin_x = mm100_to_points(page.left_margin);
  const double origin_y = mm100_to_points(page.top_margin);
  const double x_scale = 72.0 / (page.x_dpi > 0 ? page.x_dpi : 300);
  const double y_scale = 72.0 / (page.y_dpi > 0 ? page.y_dpi : 300);

  std::string content;
  std::string resources;
  for (size_t i = 0; i < pictures.size(); ++i) {
    const PlacedPicture& p = pictures[i];
    const double w = p.width * x_scale;
    const double h = p.height * y_scale;
    const double x = origin_x + p.left * x_scale;
    // PDF measures upwards from the page's bottom edge.
    const double y = page_h - (origin_y + (static_cast<double>(p.top) + p.height) * y_scale);
    // An image fills the unit square, so the matrix scales it to w by h and moves it to its lower
    // left corner. q and Q keep one picture's matrix from affecting the next.
    content += "q " + number(w) + " 0 0 " + number(h) + " " + number(x) + " " + number(y) +
               " cm /Im" + std::to_string(i) + " Do Q\n";
    // Four fixed objects come first, so picture 0 is object 5.
    resources += "/Im" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R ";
  }

  // Position gives the number: element 0 is object 1. The references in the texts below depend on
  // this order.
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(page_w) + " " +
                    number(page_h) + "] /Resources << /XObject << " + resources +
                    ">> >> /Contents 4 0 R >>");
  objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                    "endstream");
  for (const PlacedPicture& p : pictures) {
    // The image is declared as RGB with 8 bits a component, so pixels must hold three bytes per
    // pixel. Length counts the compressed bytes.
    const std::string data = run_length(p.picture.pixels);
    objects.push_back("<< /Type /XObject /Subtype /Image /Width " +
                      std::to_string(p.picture.width) + " /Height " +
                      std::to_string(p.picture.height) +
                      " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Interpolate false"
                      " /Filter /RunLengthDecode /Length " +
                      std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }

  // The comment with bytes above 127 marks the file as binary for programs that transfer it.
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended, so it points at the object's number; the first is 15.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // The count includes entry 0, the head of the free list.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    // Each entry must be exactly 20 bytes, including the space before the newline, since readers
    // find entries by multiplication.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace pixkeep::platform
