// Wrong passwords slowed down, without holding up anyone else: after a
// wrong password a client must wait before it may try the same name again
// (1 s, then twice as long after each further failure, at most kMaxWait),
// and a client that has failed kFreeFailures times over any names waits in
// the same way before any try. A try that comes early is refused at once,
// without looking at the password, so a waiting client holds no thread of
// the server and costs no password check; another client, or the same one
// with another name, is not slowed. A login that succeeds forgets the
// client's failures for that name. Entries are forgotten kForget after
// their last failure, and at most kMaxEntries are kept (the oldest go
// first), so a flood of names cannot fill the memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "office/sessions.h"

namespace quilop::office {

class LoginLimiter {
 public:
  static constexpr Seconds kMaxWait = Seconds(60);
  static constexpr int kFreeFailures = 10;
  static constexpr Seconds kForget = std::chrono::minutes(15);
  static constexpr std::size_t kMaxEntries = 10000;

  explicit LoginLimiter(Clock clock) : clock_(std::move(clock)) {}

  // How long the client must still wait before trying that name (zero:
  // it may try now).
  Seconds WaitFor(std::string_view client, std::string_view name);
  void Failed(std::string_view client, std::string_view name);
  void Succeeded(std::string_view client, std::string_view name);

 private:
  struct Entry {
    int failures = 0;
    std::chrono::steady_clock::time_point last;
  };
  static Seconds Delay(int failures);
  Seconds Remaining(const std::string& key, int free_failures, std::chrono::steady_clock::time_point now);
  void Count(const std::string& key, std::chrono::steady_clock::time_point now);
  void Prune(std::chrono::steady_clock::time_point now);

  Clock clock_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;  // "client\nname" and "client"
};

// A name as the users table matches it: trailing blanks gone, a to z as A to Z.
std::string NameKey(std::string_view name);

}  // namespace quilop::office
