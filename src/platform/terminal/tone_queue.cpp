/*
 * Tones are laid end to end on a millisecond timeline: Add gives each a start time, Due hands over
 * the front one once that time has come, and NextStart tells the caller when to ask again.
 */
#include "platform/terminal/tone_queue.h"

#include <algorithm>
#include <cmath>

namespace quilop {

int ToneQueue::TicksToMs(int ticks) {
  if (ticks <= 0) return 0;
  return static_cast<int>(std::lround(ticks * 1000.0 / 18.2));
}

unsigned long ToneQueue::KdMkTone(const Tone& tone) {
  constexpr long kTimerHz = 1193180;
  const long period = tone.hertz > 0 ? kTimerHz / tone.hertz : 0;
  // A period must fit in 16 bits, so 19 Hz (62798) still sounds while 18 Hz (66287) becomes a
  // rest.
  if (period <= 0 || period > 0xffff || tone.ms <= 0) return 0;
  const unsigned long ms = static_cast<unsigned long>(std::min(tone.ms, 0xffff));
  return (ms << 16) | static_cast<unsigned long>(period);
}

void ToneQueue::Add(int hertz, int ticks, std::int64_t now_ms) {
  const int ms = TicksToMs(ticks);
  if (ms <= 0) return;
  const std::int64_t start = std::max(now_ms, end_ms_);
  queue_.push_back({start, {hertz, ms}});
  end_ms_ = start + ms;
}

std::optional<ToneQueue::Tone> ToneQueue::Due(std::int64_t now_ms) {
  if (queue_.empty() || queue_.front().start > now_ms) return std::nullopt;
  const std::int64_t late = now_ms - queue_.front().start;
  const Tone tone = queue_.front().tone;
  queue_.pop_front();
  // Two 110 ms tones queued at 1000 start at 1000 and 1110; if the first is taken at 1040, the
  // second moves to 1150.
  for (Entry& e : queue_) e.start += late;
  end_ms_ += late;
  return tone;
}

std::optional<std::int64_t> ToneQueue::NextStart() const {
  if (queue_.empty()) return std::nullopt;
  return queue_.front().start;
}

void ToneQueue::Clear() {
  queue_.clear();
  end_ms_ = 0;
}

bool BellLimiter::Ring(std::int64_t now_ms) {
  // A refused ring leaves last_ alone, so a steady stream of tones still rings every kQuietMs.
  if (last_ && now_ms - *last_ < kQuietMs) return false;
  last_ = now_ms;
  return true;
}

}  // namespace quilop
