#include "records/config_record.h"

#include <algorithm>

#include "platform/storage/files.h"

namespace quilop {
namespace {
constexpr std::size_t kPrinterAt = 0;
constexpr std::size_t kReservedAt = 30;
constexpr std::size_t kFestivalAt = 83;
}  // namespace

std::string EncodeConfig(const ConfigRecord& config) {
  std::string bytes;
  bytes.reserve(kConfigRecordSize);
  bytes.append(config.printer_name.View());
  bytes.append(config.reserved.begin(), config.reserved.end());
  bytes.append(config.festival_name.View());
  return bytes;
}

ConfigRecord DecodeConfig(std::string_view bytes) {
  ConfigRecord config;
  // A file cut short (or one never written) holds no record at all: taking
  // half a name from it would print to a device nobody configured.
  if (bytes.size() < kConfigRecordSize) return config;
  config.printer_name.Set(bytes.substr(kPrinterAt, config.printer_name.size()));
  std::copy_n(bytes.begin() + kReservedAt, config.reserved.size(), config.reserved.begin());
  config.festival_name.Set(bytes.substr(kFestivalAt, config.festival_name.size()));
  return config;
}

ConfigRecord ReadConfig() {
  if (!FileExists(kConfigFile)) return ConfigRecord{};
  return DecodeConfig(ReadWholeFile(kConfigFile));
}

void WriteConfig(const ConfigRecord& config) { WriteFileAtomic(kConfigFile, EncodeConfig(config)); }

}  // namespace quilop
