/*
 * Keeps the logged-in sessions in a map from token to session, and holds one mutex whenever a
 * method here touches that map. No timer clears it: an expired session leaves when its token is
 * next looked up or when another session is created. Find hands out a copy, so a caller holds
 * nothing that points into the map.
 */
#include "office/sessions.h"

#include <algorithm>

namespace quilop::office {

SessionStore::SessionStore(Clock clock, std::function<std::string()> make_token)
    : clock_(std::move(clock)), make_token_(std::move(make_token)) {}

// Reaching a limit exactly already counts as expired. A session used every hour never meets kIdle
// but still ends at 14 hours.
bool SessionStore::Expired(const Session& s, std::chrono::steady_clock::time_point now) const {
  return now - s.created >= kLifetime || now - s.last_seen >= kIdle;
}

std::string SessionStore::Create(std::string user, std::string stored_form) {
  const auto now = clock_();
  std::string token = make_token_();
  std::lock_guard lock(mutex_);
  // Expired sessions go first, then the oldest while the store is full.
  std::erase_if(sessions_, [&](const auto& entry) { return Expired(entry.second, now); });
  // With 1000 sessions held, one goes, so the insertion below ends at 1000 again.
  while (sessions_.size() >= kMaxSessions) {
    auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
      return a.second.created < b.second.created;
    });
    sessions_.erase(oldest);
  }
  sessions_[token] = Session{std::move(user), std::move(stored_form), now, now, now};
  return token;
}

std::optional<Session> SessionStore::Find(std::string_view token) {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(std::string(token));
  if (it == sessions_.end()) return std::nullopt;
  if (Expired(it->second, now)) {
    sessions_.erase(it);
    return std::nullopt;
  }
  it->second.last_seen = now;
  return it->second;
}

// Leaves last_seen alone, so a check does not prolong the session.
void SessionStore::MarkChecked(std::string_view token) {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(std::string(token));
  if (it != sessions_.end()) it->second.checked = now;
}

void SessionStore::Remove(std::string_view token) {
  std::lock_guard lock(mutex_);
  sessions_.erase(std::string(token));
}

// Counts expired sessions not yet removed too.
std::size_t SessionStore::Size() {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

}  // namespace quilop::office
