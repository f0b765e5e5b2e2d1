/*
 * Reads the form in one forward pass, so margin, header and footer must be read in that order:
 * each count stands where the block before it ended.
 */
#include "records/ticket_form.h"

#include "platform/failure.h"

namespace quilop {
namespace {

std::vector<std::string> ReadLines(TextFile& file) {
  const int count = file.ReadNumber();
  // Checked before the loop, so too large a count reads no lines.
  if (count > kMaxTicketFormLines)
    throw Failure(failure::kBadTicketForm, "ticket form: " + std::to_string(count) + " lines");
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) lines.push_back(file.ReadLine());
  return lines;
}

}  // namespace

TicketForm ReadTicketForm(TextFile& file) {
  TicketForm form;
  form.margin = file.ReadNumber();
  form.header = ReadLines(file);
  form.footer = ReadLines(file);
  return form;
}

TicketForm ReadTicketForm() {
  TextFile file(kTicketFormFile);
  return ReadTicketForm(file);
}

}  // namespace quilop
