/*
 * Backs the tests with a working folder of their own, a console whose frames can be kept, and
 * files and shell output handled as plain strings. With record_frames on, the front end's
 * overrides keep a page per key read, and the search functions go through those pages afterwards;
 * with it off, AnyFrameShows can search only the last page shown.
 */
#include "support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <fstream>
#include <random>
#include <sstream>

#include "platform/cp437.h"

namespace quilop::testing {

TempFolder::TempFolder() {
  previous_ = std::filesystem::current_path();
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  // create_directory returns false when the name already exists, so a clash draws another number;
  // a real error throws and ends the loop.
  for (int attempt = 0;; ++attempt) {
    auto candidate = base / ("quilop-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      break;
    }
  }
  std::filesystem::current_path(path_);
}

TempFolder::~TempFolder() {
  // The error_code forms report a failure instead of throwing it out of the destructor. The
  // process steps out of the folder before removing it.
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string RecordingFrontEnd::ReadKey(int timeout_ms) {
  std::string k = ScriptedFrontEnd::ReadKey(timeout_ms);
  // The page is kept only once the base call returns, so a wait that ends in an exception adds no
  // entry; AnyFrameShows covers that one through shown().
  if (record_frames) reads.emplace_back(k, shown());
  if (on_key) on_key(k);
  return k;
}

void RecordingFrontEnd::Progress(const Page& page, const CursorState& cursor) {
  ScriptedFrontEnd::Progress(page, cursor);
  if (record_frames) progress.push_back(page);
}

bool PageShows(const Page& page, std::string_view text) {
  for (const std::string& row : PageRows(page))
    if (row.find(text) != std::string::npos) return true;
  return false;
}

bool AnyFrameShows(const RecordingFrontEnd& keys, std::string_view text) {
  for (const auto& read : keys.reads)
    if (PageShows(read.second, text)) return true;
  return PageShows(keys.shown(), text);
}

const Page& FrameAtKey(const RecordingFrontEnd& keys, std::size_t n) { return keys.reads.at(n).second; }

std::string ScriptedConsole::Text(int row, int column, int count) const {
  std::string out;
  for (int c = column; c < column + count; ++c)
    cp437::AppendUtf8(out, cp437::ToUnicode(static_cast<std::uint8_t>(con.ScreenChar(row, c))));
  return out;
}

Ran Shell(const std::string& command) {
  Ran r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.output.append(buffer, n);
  const int status = ::pclose(p);
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  return r;
}

void WriteFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Padded(std::string_view utf8_row) {
  std::string cp = cp437::FromUtf8(utf8_row);
  // Padding is done in code page 437, where a character is one byte; in UTF-8 an ì would count as
  // two.
  cp.resize(kColumns, ' ');
  return cp437::ToUtf8(cp);
}

}  // namespace quilop::testing
