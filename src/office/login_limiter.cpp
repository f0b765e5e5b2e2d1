/*
 * Counts wrong passwords in one map under two kinds of key, client with name and client alone, and
 * turns each count into a wait. WaitFor reports the longer of the two waits, Failed adds to both
 * counts, and Succeeded clears only the first. These three take the mutex; Remaining, Count and
 * Prune rely on it being held.
 */
#include "office/login_limiter.h"

#include <algorithm>

namespace quilop::office {

std::string NameKey(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string key(name);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

// Failures 1, 2 and 3 give 1, 2 and 4 s; the sixth gives 32 s and the seventh, 64 s, is cut to
// kMaxWait. Capping the doublings at 10 keeps the shift in range.
Seconds LoginLimiter::Delay(int failures) {
  if (failures <= 0) return Seconds(0);
  const int doublings = std::min(failures - 1, 10);
  return std::min(kMaxWait, Seconds(1LL << doublings));
}

Seconds LoginLimiter::Remaining(const std::string& key, int free_failures,
                                std::chrono::steady_clock::time_point now) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return Seconds(0);
  // With 10 free failures, the 11th gives Delay(1), so 1 s.
  const auto until = it->second.last + Delay(it->second.failures - free_failures);
  if (now >= until) return Seconds(0);
  // Rounded up: a client told 0 seconds must be able to try.
  return std::chrono::ceil<Seconds>(until - now);
}

Seconds LoginLimiter::WaitFor(std::string_view client, std::string_view name) {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  const std::string client_key(client);
  const std::string pair_key = client_key + "\n" + NameKey(name);
  return std::max(Remaining(pair_key, 0, now), Remaining(client_key, kFreeFailures, now));
}

void LoginLimiter::Count(const std::string& key, std::chrono::steady_clock::time_point now) {
  Entry& e = entries_[key];
  // An entry older than kForget may still be here, since Prune runs only when the map exceeds
  // kMaxEntries.
  if (e.failures > 0 && now - e.last >= kForget) e.failures = 0;
  e.failures = std::min(e.failures + 1, 1000);
  e.last = now;
}

void LoginLimiter::Prune(std::chrono::steady_clock::time_point now) {
  std::erase_if(entries_, [&](const auto& entry) { return now - entry.second.last >= kForget; });
  // Failed adds at most two entries before pruning, so this full scan runs at most twice.
  while (entries_.size() > kMaxEntries) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
    entries_.erase(oldest);
  }
}

void LoginLimiter::Failed(std::string_view client, std::string_view name) {
  const auto now = clock_();
  std::lock_guard lock(mutex_);
  const std::string client_key(client);
  Count(client_key + "\n" + NameKey(name), now);
  Count(client_key, now);
  if (entries_.size() > kMaxEntries) Prune(now);
}

void LoginLimiter::Succeeded(std::string_view client, std::string_view name) {
  std::lock_guard lock(mutex_);
  entries_.erase(std::string(client) + "\n" + NameKey(name));
}

}  // namespace quilop::office
