// Turns the bytes a terminal sends for key presses into console keys: one
// character (code page 437), or the character 0 followed by a PC scan code.
//
// A pure state machine: bytes go in with the time they arrived, keys come
// out. Time is what tells the Esc key from the start of a sequence and from
// Alt+key (Alt sends Esc before the key): an Esc with nothing after it for
// the Esc wait is the Esc key. Only the caller knows whether the terminal
// has more bytes waiting, so only Advance, which it calls when nothing is
// waiting, lets a held Esc run out; bytes fed later continue it however late
// they are read (a program busy for a moment still reads the arrow key
// whose bytes were split across two reads). The caller gives every time
// explicitly (any steady clock in milliseconds), so tests run without a
// clock.
//
// It reads every form a key takes on xterm-like terminals (VTE, konsole,
// kitty...), rxvt, PuTTY, tmux and the Linux console, whatever TERM says:
// CSI and SS3 sequences with their modifier parameter, xterm's
// modifyOtherKeys form (CSI 27;m;k~) and the kitty keyboard protocol
// (CSI k;m u). Replies of the terminal to its queries (the kitty flags, the
// device attributes) are noted and never become keys. docs/keys.md has the
// whole table.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quilop {

// Modifier bits as terminals count them (their modifier parameter less 1).
inline constexpr int kModShift = 1;
inline constexpr int kModAlt = 2;
inline constexpr int kModCtrl = 4;

class KeyDecoder {
 public:
  // How long an Esc (or Esc [ / Esc O, or a character's first UTF-8 byte)
  // waits for the rest before it is taken as it stands, unless told
  // otherwise: long enough for the halves of a key that a network split,
  // short enough that Esc still feels immediate.
  static constexpr int kDefaultEscTimeoutMs = 100;
  // How long a sequence already under way (Esc [ 2 ...) waits for its end
  // before it is dropped (at least the Esc wait).
  static constexpr int kSequenceTimeoutMs = 300;

  KeyDecoder() : KeyDecoder(kDefaultEscTimeoutMs) {}
  explicit KeyDecoder(int esc_timeout_ms)
      : esc_timeout_ms_(esc_timeout_ms < 0 ? 0 : esc_timeout_ms) {}
  int esc_timeout_ms() const { return esc_timeout_ms_; }

  // Reads which of Shift, Ctrl and Alt are held now (kMod* bits). The Linux
  // console sends the same bytes for Ins and Ctrl+Ins, Del and Ctrl+Del,
  // Enter and Ctrl+Enter; the front end asks the console itself when one of
  // these keys arrives.
  using ModifierProbe = std::function<int()>;
  void SetModifierProbe(ModifierProbe probe) { probe_ = std::move(probe); }

  // Bytes read at now_ms. They continue a held sequence whatever the time.
  void Feed(std::string_view bytes, std::int64_t now_ms);
  // The terminal has nothing waiting at now_ms: completes a held sequence
  // whose time ran out (a lone Esc becomes the Esc key).
  void Advance(std::int64_t now_ms);
  // When the held sequence runs out of time, if one is held.
  std::optional<std::int64_t> Deadline() const;

  bool HasKey() const { return !keys_.empty(); }
  // The next decoded key, "" when none waits.
  std::string TakeKey();

  // What the terminal answered: the kitty keyboard flags (CSI ? flags u)
  // and the primary device attributes (CSI ? ... c).
  bool SawKittyReply() const { return kitty_reply_; }
  bool SawDeviceAttributes() const { return device_attributes_; }
  // True when that answer was the VT102's, CSI ? 6 c: PuTTY and the Linux
  // console give it.
  bool SawVt102Answer() const { return vt102_answer_; }

 private:
  void Process();
  bool DecodeFront();  // false: the front of pending_ needs more bytes
  void Expire();
  std::size_t DecodeEscape(bool& complete);
  std::size_t DecodeCsi(std::size_t start, int extra_mods, bool& complete);
  std::size_t DecodeSs3(std::size_t start, int extra_mods, bool& complete);
  std::size_t DecodeText(std::size_t start, bool& complete);
  void DispatchCsi(std::string_view body, char final_byte, int extra_mods);
  std::string ByteKey(unsigned char b) const;
  std::string AltByteKey(unsigned char b) const;
  std::string CodeKey(long code, int mods) const;
  void Emit(std::string key);
  int Probe() const { return probe_ ? probe_() : 0; }

  int esc_timeout_ms_;
  std::string pending_;
  std::int64_t last_byte_ms_ = 0;
  std::deque<std::string> keys_;
  ModifierProbe probe_;
  bool kitty_reply_ = false;
  bool device_attributes_ = false;
  bool vt102_answer_ = false;
};

// A key as its decimal codes separated by a blank: "0 146" for Ctrl+Ins,
// "13" for Enter.
std::string KeyCodesText(std::string_view key);

}  // namespace quilop
