// The configuration record: the two settings of the desk, kept alone in
// QUILOP.CFG as one 133-byte record (code page 437, blank-padded):
//   0..29   PrinterName   the printer device or file that printing opens
//   30..82  reserved      kept exactly as read, written back unchanged
//   83..132 FestivalName  shown on the login and sales screens
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/fixed_text.h"

namespace quilop {

inline constexpr char kConfigFile[] = "QUILOP.CFG";
inline constexpr std::size_t kConfigRecordSize = 133;

struct ConfigRecord {
  FixedText<30> printer_name;
  std::array<char, 53> reserved;
  FixedText<50> festival_name;

  ConfigRecord() { reserved.fill(' '); }
  bool operator==(const ConfigRecord&) const = default;
};

// The record's 133 bytes.
std::string EncodeConfig(const ConfigRecord& config);
// A record from a file's bytes; a file shorter than one record gives blank
// names (and blank reserved bytes).
ConfigRecord DecodeConfig(std::string_view bytes);

// QUILOP.CFG as a record; a missing file gives blank names and is not
// created (an empty file would only hide that no settings were ever made).
ConfigRecord ReadConfig();
// Replaces QUILOP.CFG atomically with the record.
void WriteConfig(const ConfigRecord& config);

}  // namespace quilop
