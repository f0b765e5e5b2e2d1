// The sessions of the office page: a random token in a cookie names a
// logged-in supervisor. A session ends at logout, after kIdle without a
// request, and kLifetime after its login whatever happens; the store keeps
// at most kMaxSessions (the oldest goes first). It is safe to use from every
// thread of the server. The clock is given, so a test can move it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quilop::office {

using Clock = std::function<std::chrono::steady_clock::time_point()>;
using Seconds = std::chrono::seconds;

struct Session {
  std::string user;         // the NAME as the users table holds it, trimmed
  std::string stored_form;  // the PASSWD at login: a changed password ends the session
  std::chrono::steady_clock::time_point created;
  std::chrono::steady_clock::time_point last_seen;
  std::chrono::steady_clock::time_point checked;  // last checked against the users table
};

class SessionStore {
 public:
  static constexpr Seconds kIdle = std::chrono::hours(2);
  static constexpr Seconds kLifetime = std::chrono::hours(14);
  static constexpr std::size_t kMaxSessions = 1000;

  // make_token gives a new unguessable token (office/random.h); tests may
  // give their own.
  SessionStore(Clock clock, std::function<std::string()> make_token);

  // A new session for the user; its token.
  std::string Create(std::string user, std::string stored_form);
  // The session of the token, its last request now; nothing when the token
  // is unknown or its session has expired (which removes it).
  std::optional<Session> Find(std::string_view token);
  // The session was checked against the users table now.
  void MarkChecked(std::string_view token);
  void Remove(std::string_view token);
  // Seconds the cookie may live: the lifetime.
  static long CookieMaxAge() { return static_cast<long>(kLifetime.count()); }
  std::size_t Size();

 private:
  bool Expired(const Session& s, std::chrono::steady_clock::time_point now) const;

  Clock clock_;
  std::function<std::string()> make_token_;
  std::mutex mutex_;
  std::unordered_map<std::string, Session> sessions_;
};

}  // namespace quilop::office
