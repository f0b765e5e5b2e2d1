// quilop-office's web server: the organisers' page over HTTP (or HTTPS),
// read from the data folder that is the current directory. It only reads:
// no desk file is ever opened for writing.
//
// Built on cpp-httplib (Debian's libcpp-httplib-dev) rather than a server of
// our own: parsing HTTP, keep-alive, chunked answers and TLS through
// OpenSSL are a well-kept library's job. What it leaves to us is set here:
// a bound on each request (kMaxHead for the request line and headers,
// kMaxBody for the body, counted as they are read: request_limits.h), read,
// write and keep-alive timeouts, and a pool of threads that grows with the
// connections up to kMaxThreads, so a crowd of idle or slow connections
// does not keep a real user waiting for a thread (the library gives each
// connection a thread for its whole life).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "office/central_watch.h"

namespace quilop::office {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 8088;  // 0: any free port
  std::string cert_file;  // both set: HTTPS
  std::string key_file;
  // Central mode: the festival's figures from the central store, read by a
  // thread of the server's own every kCentralEvery; the folder still gives
  // the users (the festival's copy) and the catalogue.
  std::shared_ptr<CentralWatch> central;
};

inline constexpr std::chrono::seconds kCentralEvery{3};

inline constexpr std::size_t kMaxHead = 64 * 1024;
inline constexpr std::size_t kMaxBody = 64 * 1024;
inline constexpr std::size_t kMaxThreads = 400;
inline constexpr std::size_t kBaseThreads = 8;

class OfficeServer {
 public:
  explicit OfficeServer(const ServerOptions& options);
  ~OfficeServer();
  OfficeServer(const OfficeServer&) = delete;
  OfficeServer& operator=(const OfficeServer&) = delete;

  // Binds the address; the port bound (the one asked, or the one found for
  // 0). Fails with a Failure that says why.
  int Bind();
  // Serves until Stop() (from any thread or a signal's thread).
  void Run();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// 32 bytes from OpenSSL's random source, as 64 hex digits.
std::string RandomToken();

}  // namespace quilop::office
