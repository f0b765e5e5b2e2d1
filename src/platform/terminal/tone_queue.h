// Tones played one after another without holding up the program: each tone
// gets its start time when it is queued, and the front end starts it when
// that time comes (the Linux console's KDMKTONE returns at once and plays
// the tone by itself for its duration). Elsewhere the terminal bell stands
// in, once for a burst of tones. Pure: the time is always given.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace quilop {

class ToneQueue {
 public:
  struct Tone {
    int hertz;  // 0 (or a pitch the speaker cannot make) is a rest
    int ms;
    bool operator==(const Tone&) const = default;
  };

  // The length of ticks of the 18.2 per second clock, in milliseconds.
  static int TicksToMs(int ticks);
  // The KDMKTONE argument: the period in ticks of the 1193180 Hz timer in
  // the low 16 bits, the duration in milliseconds in the high 16 bits; 0
  // (silence) for a rest.
  static unsigned long KdMkTone(const Tone& tone);

  // Queues a tone asked for at now_ms; it starts when the ones before it end.
  void Add(int hertz, int ticks, std::int64_t now_ms);
  // The tone whose time has come, to start now. When it comes late (the
  // program was busy) the ones after it move on as much, so each still
  // sounds whole.
  std::optional<Tone> Due(std::int64_t now_ms);
  // When the next queued tone starts, if one waits.
  std::optional<std::int64_t> NextStart() const;
  void Clear();

 private:
  struct Entry {
    std::int64_t start;
    Tone tone;
  };
  std::deque<Entry> queue_;
  std::int64_t end_ms_ = 0;  // when the last queued tone ends
};

// The terminal bell for tones where no speaker can be reached: a beep of
// several tones rings once, not again within kQuietMs of the last ring.
class BellLimiter {
 public:
  static constexpr int kQuietMs = 500;
  // True when the bell should ring for a tone asked for at now_ms.
  bool Ring(std::int64_t now_ms);

 private:
  std::optional<std::int64_t> last_;
};

}  // namespace quilop
