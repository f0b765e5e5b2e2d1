// The office server's connections, read with a bound on every request.
//
// cpp-httplib 0.11 bounds each header line (8 KB) and a body announced by
// its Content-Length, but not how many header lines a request has, a line
// before it is ended, a chunked body, or a body with no length: each is
// read into memory whole. Here the library's servers keep their parsing,
// routing and answers, but each connection is served by a loop of our own
// (the keep-alive loop the library runs, over a stream of our own) that
// counts what every request sends: past kMaxHead bytes of request line and
// headers, or kMaxBodyOnWire bytes of body, the read fails, the client is
// answered 431 or 413 with "Connection: close" and the connection ends. A
// connection never holds more than those bounds, whatever it sends.
//
// Seen only by office_server.cpp (it includes cpp-httplib, and so OpenSSL).
#pragma once

#include <httplib.h>

#include <cstddef>

#include "office/office_server.h"

namespace quilop::office {

// A body as it comes over the wire: the body itself, with room for the
// framing of a chunked one.
inline constexpr std::size_t kMaxBodyOnWire = kMaxBody + 16 * 1024;

// Plain HTTP.
class LimitedServer : public httplib::Server {
 public:
  using httplib::Server::Server;

 private:
  bool process_and_close_socket(socket_t sock) override;
};

// HTTPS: the handshake made here (bounded by the read and write timeouts),
// then the same loop over the TLS connection.
class LimitedSslServer : public httplib::SSLServer {
 public:
  using httplib::SSLServer::SSLServer;

 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace quilop::office
