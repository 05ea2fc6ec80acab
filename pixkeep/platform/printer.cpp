#include "pixkeep/platform/printer.h"

#include <cups/cups.h>

#include <cstring>

namespace pixkeep::platform {
namespace {

int dots_per_inch(int value, ipp_res_t units) {
  return units == IPP_RES_PER_CM ? static_cast<int>(value * 2.54 + 0.5) : value;
}

// The printer's resolution: its default, else the first it supports, else
// 300 dpi, the figure most drivers start from.
void read_resolution(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, PageGeometry& page) {
  ipp_attribute_t* attr = cupsFindDestDefault(http, dest, info, "printer-resolution");
  if (!attr || ippGetValueTag(attr) != IPP_TAG_RESOLUTION) {
    attr = cupsFindDestSupported(http, dest, info, "printer-resolution");
  }
  if (!attr || ippGetValueTag(attr) != IPP_TAG_RESOLUTION || ippGetCount(attr) < 1) return;
  int y = 0;
  ipp_res_t units = IPP_RES_PER_INCH;
  const int x = ippGetResolution(attr, 0, &y, &units);
  if (x > 0 && y > 0) {
    page.x_dpi = dots_per_inch(x, units);
    page.y_dpi = dots_per_inch(y, units);
  }
}

// The named size with its margins, as the printer lists it; false when the
// printer has no such size.
bool media_by_name(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, const char* name,
                   cups_size_t& size) {
  return name && *name &&
         cupsGetDestMediaByName(http, dest, info, name, CUPS_MEDIA_FLAGS_DEFAULT, &size) != 0;
}

// The page size the queue itself prints on when a job names none: the
// user's saved choice for the queue, else the queue's media-default (which
// the scheduler takes from the queue's PPD when it has one), else the size
// of its media-col-default. The library's own default would prefer US Letter
// over A4 whenever the queue offers both, whatever the queue's default; the
// page would then be re-fitted by the queue and the picture would lose the
// page fit's proportions.
bool queue_default_media(http_t* http, cups_dest_t* dest, cups_dinfo_t* info, cups_size_t& size) {
  if (media_by_name(http, dest, info, cupsGetOption("media", dest->num_options, dest->options),
                    size)) {
    return true;
  }
  ipp_attribute_t* attr = cupsFindDestDefault(http, dest, info, "media");
  if (attr && ippGetCount(attr) >= 1 &&
      media_by_name(http, dest, info, ippGetString(attr, 0, nullptr), size)) {
    return true;
  }
  attr = cupsFindDestDefault(http, dest, info, "media-col");
  if (attr && ippGetValueTag(attr) == IPP_TAG_BEGIN_COLLECTION) {
    ipp_t* col = ippGetCollection(attr, 0);
    ipp_attribute_t* media_size =
        col ? ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION) : nullptr;
    ipp_t* dimensions = media_size ? ippGetCollection(media_size, 0) : nullptr;
    ipp_attribute_t* x =
        dimensions ? ippFindAttribute(dimensions, "x-dimension", IPP_TAG_INTEGER) : nullptr;
    ipp_attribute_t* y =
        dimensions ? ippFindAttribute(dimensions, "y-dimension", IPP_TAG_INTEGER) : nullptr;
    if (x && y &&
        cupsGetDestMediaBySize(http, dest, info, ippGetInteger(x, 0), ippGetInteger(y, 0),
                               CUPS_MEDIA_FLAGS_DEFAULT, &size)) {
      return true;
    }
  }
  // A queue that names no default of its own: the library's choice.
  return cupsGetDestMediaDefault(http, dest, info, CUPS_MEDIA_FLAGS_DEFAULT, &size) != 0;
}

}  // namespace

struct Printer::Connection {
  cups_dest_t* dest = nullptr;
  http_t* http = nullptr;
  cups_dinfo_t* info = nullptr;
  std::string media;  // the page size's name, asked for in the job
  ~Connection() {
    if (info) cupsFreeDestInfo(info);
    if (dest) cupsFreeDests(1, dest);
  }
};

Printer::Printer(std::unique_ptr<Connection> connection, const PageGeometry& page)
    : connection_(std::move(connection)), page_(page) {}

Printer::~Printer() = default;

std::unique_ptr<Printer> Printer::open_default(std::string& error) {
  auto c = std::make_unique<Connection>();
  c->dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
  if (!c->dest) {
    error = cupsLastError() == IPP_STATUS_OK || cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND
                ? "No default printer"
                : cupsLastErrorString();
    if (error.empty()) error = "No default printer";
    return nullptr;
  }
  // The connection to the scheduler that named the destination (CUPS_SERVER
  // or the local one); it hands the job on to the device itself.
  c->http = CUPS_HTTP_DEFAULT;
  c->info = cupsCopyDestInfo(c->http, c->dest);
  if (!c->info) {
    error = cupsLastErrorString();
    return nullptr;
  }
  PageGeometry page;
  cups_size_t size;
  std::memset(&size, 0, sizeof size);
  if (!queue_default_media(c->http, c->dest, c->info, size)) {
    error = "The printer reports no page size";
    return nullptr;
  }
  c->media = size.media;
  page.media_width = size.width;
  page.media_length = size.length;
  page.left_margin = size.left;
  page.right_margin = size.right;
  page.top_margin = size.top;
  page.bottom_margin = size.bottom;
  read_resolution(c->http, c->dest, c->info, page);
  if (page.page_width() <= 0 || page.page_height() <= 0) {
    error = "The printer reports no printable area";
    return nullptr;
  }
  return std::unique_ptr<Printer>(new Printer(std::move(c), page));
}

bool Printer::EndDoc(std::string& error) {
  const std::string document = pdf_page_document(page_, canvas_.pictures());
  Connection& c = *connection_;
  int job_id = 0;
  // The job asks for the page the document was laid out on, so that the
  // queue prints it as it is rather than fitting it to another size.
  cups_option_t* options = nullptr;
  int num_options = cupsAddOption("media", c.media.c_str(), 0, &options);
  const ipp_status_t created =
      cupsCreateDestJob(c.http, c.dest, c.info, &job_id, "Pixkeep", num_options, options);
  cupsFreeOptions(num_options, options);
  if (created != IPP_STATUS_OK) {
    error = cupsLastErrorString();
    return false;
  }
  if (cupsStartDestDocument(c.http, c.dest, c.info, job_id, "Pixkeep", CUPS_FORMAT_PDF, 0, nullptr,
                            1) != HTTP_STATUS_CONTINUE) {
    error = cupsLastErrorString();
    cupsCancelDestJob(c.http, c.dest, job_id);
    return false;
  }
  const bool written =
      cupsWriteRequestData(c.http, document.data(), document.size()) == HTTP_STATUS_CONTINUE;
  const ipp_status_t finished = cupsFinishDestDocument(c.http, c.dest, c.info);
  if (!written || finished > IPP_STATUS_OK_EVENTS_COMPLETE) {
    error = cupsLastErrorString();
    if (error.empty()) error = "The printer did not take the page";
    return false;
  }
  return true;
}

}  // namespace pixkeep::platform
