#include "platform/terminal/tone_queue.h"

#include <gtest/gtest.h>

namespace quilop {
namespace {

using Tone = ToneQueue::Tone;

TEST(ToneQueue, BeepPlaysItsTwoTonesOneAfterTheOther) {
  ToneQueue q;
  q.Add(230, 2, 1000);  // the beep: 230 Hz for 2 ticks, then 180 Hz for 5
  q.Add(180, 5, 1000);
  EXPECT_EQ(q.Due(1000), (Tone{230, 110}));
  EXPECT_EQ(q.Due(1000), std::nullopt) << "the second waits for the first to end";
  EXPECT_EQ(q.NextStart(), 1110);
  EXPECT_EQ(q.Due(1109), std::nullopt);
  EXPECT_EQ(q.Due(1110), (Tone{180, 275}));
  EXPECT_EQ(q.NextStart(), std::nullopt);
  // Asked for later, a tone starts at once.
  q.Add(440, 1, 5000);
  EXPECT_EQ(q.Due(5000), (Tone{440, 55}));
}

TEST(ToneQueue, LateStartMovesTheRestOn) {
  ToneQueue q;
  q.Add(230, 2, 0);
  q.Add(180, 5, 0);
  q.Add(100, 1, 0);
  EXPECT_EQ(q.Due(300), (Tone{230, 110}));  // the program was busy for 300 ms
  EXPECT_EQ(q.NextStart(), 410);
  EXPECT_EQ(q.Due(410), (Tone{180, 275}));
  EXPECT_EQ(q.NextStart(), 685);
}

TEST(ToneQueue, KdMkToneArgument) {
  // 1193180 / 230 = 5187 timer ticks, 110 ms.
  EXPECT_EQ(ToneQueue::KdMkTone({230, 110}), (110ul << 16) | 5187ul);
  EXPECT_EQ(ToneQueue::KdMkTone({180, 275}), (275ul << 16) | 6628ul);
  EXPECT_EQ(ToneQueue::KdMkTone({0, 100}), 0ul) << "a rest is silence";
  EXPECT_EQ(ToneQueue::KdMkTone({10, 100}), 0ul) << "too low for the timer's 16 bits";
  EXPECT_EQ(ToneQueue::TicksToMs(18), 989);
  EXPECT_EQ(ToneQueue::TicksToMs(0), 0);
}

TEST(BellLimiter, OnceForABurstOfTones) {
  BellLimiter bell;
  EXPECT_TRUE(bell.Ring(0));
  EXPECT_FALSE(bell.Ring(110));  // the beep's second tone
  EXPECT_FALSE(bell.Ring(499));
  EXPECT_TRUE(bell.Ring(500));
  EXPECT_TRUE(bell.Ring(2000));
}

}  // namespace
}  // namespace quilop
