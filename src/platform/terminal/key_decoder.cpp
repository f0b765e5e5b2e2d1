#include "platform/terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/cp437.h"
#include "platform/terminal/keys.h"

namespace quilop {
namespace {

constexpr char kEscByte = 0x1b;

// The PC codes of a key alone and with Shift, Ctrl or Alt held.
struct Codes {
  int plain, shift, ctrl, alt;
};

// Ctrl wins over Alt and Alt over Shift, as on the PC keyboard where a key
// has one code for each of them. Alt+Ins and Alt+Del give the Ctrl codes:
// several terminals keep Ctrl+Ins for copying.
int Pick(const Codes& c, int mods) {
  if (mods & kModCtrl) return c.ctrl;
  if (mods & kModAlt) return c.alt;
  if (mods & kModShift) return c.shift;
  return c.plain;
}

constexpr Codes kUp{72, 72, 141, 152};
constexpr Codes kDown{80, 80, 145, 160};
constexpr Codes kLeft{75, 75, 115, 155};
constexpr Codes kRight{77, 77, 116, 157};
constexpr Codes kHome{71, 71, 119, 151};
constexpr Codes kEnd{79, 79, 117, 159};
constexpr Codes kPgUp{73, 73, 132, 153};
constexpr Codes kPgDn{81, 81, 118, 161};
constexpr Codes kIns{82, 82, 146, 146};
constexpr Codes kDel{83, 83, 147, 147};

// F1 to F10 are 59 to 68 (Shift 84.., Ctrl 94.., Alt 104..); F11 and F12
// were added later with codes of their own.
Codes FunctionKey(int n) {
  if (n <= 10) return {58 + n, 83 + n, 93 + n, 103 + n};
  return {122 + n, 124 + n, 126 + n, 128 + n};
}

std::string Ext(int scan) { return key::Extended(scan); }
std::string Chr(int c) { return std::string(1, static_cast<char>(c)); }

std::string EnterKey(int mods) {
  if (mods & kModAlt) return Ext(key::kAltEnter);
  if (mods & kModCtrl) return Chr(key::kCtrlEnter);
  return Chr(key::kEnter);
}

// What the last byte of an SS3 (Esc O) or CSI (Esc [) key sequence stands
// for: one table for both forms, since terminals send most of these keys
// either way (xterm's arrows in the normal and the application cursor
// mode, F1 to F4 with and without a modifier).
enum class Final : std::uint8_t { kNone, kMove, kFunction, kEnter, kText, kBackTab };
constexpr std::uint8_t kAfterSs3 = 1;
constexpr std::uint8_t kAfterCsi = 2;

struct FinalKey {
  Final kind = Final::kNone;
  std::uint8_t after = 0;  // the forms that send it
  Codes move{};            // kMove
  int value = 0;           // kFunction: the F key's number; kText: the character
  int ss3_mods = 0;        // what the byte itself adds: rxvt's lower-case
  int csi_mods = 0;        // arrows are Ctrl after SS3, Shift after CSI
};

constexpr std::array<FinalKey, 128> kFinalKeys = [] {
  std::array<FinalKey, 128> t{};
  constexpr std::uint8_t both = kAfterSs3 | kAfterCsi;
  auto at = [&t](char f) -> FinalKey& { return t[static_cast<std::size_t>(f)]; };
  auto move = [&](char f, Codes codes, int ss3_mods = 0, int csi_mods = 0) {
    at(f) = {Final::kMove, both, codes, 0, ss3_mods, csi_mods};
  };
  move('A', kUp);
  move('B', kDown);
  move('C', kRight);
  move('D', kLeft);
  move('a', kUp, kModCtrl, kModShift);
  move('b', kDown, kModCtrl, kModShift);
  move('c', kRight, kModCtrl, kModShift);
  move('d', kLeft, kModCtrl, kModShift);
  move('H', kHome);
  move('F', kEnd);
  for (char f = 'P'; f <= 'S'; ++f) at(f) = {Final::kFunction, both, {}, f - 'P' + 1};
  at('Z') = {Final::kBackTab, kAfterCsi};  // Shift+Tab
  // The keypad in application mode: Enter, "=", and Esc O j to Esc O y.
  at('M') = {Final::kEnter, kAfterSs3};
  at('X') = {Final::kText, kAfterSs3, {}, '='};
  constexpr char kKeypad[] = "*+,-./0123456789";
  for (char f = 'j'; f <= 'y'; ++f) at(f) = {Final::kText, kAfterSs3, {}, kKeypad[f - 'j']};
  return t;
}();

// The key of a sequence's last byte with the modifiers it carried; "" when
// that byte ends no key (focus reports, the keypad's 5 and the like).
std::string FinalByteKey(unsigned char f, int mods, bool after_ss3) {
  if (f >= kFinalKeys.size()) return "";
  const FinalKey& k = kFinalKeys[f];
  if (!(k.after & (after_ss3 ? kAfterSs3 : kAfterCsi))) return "";
  mods |= after_ss3 ? k.ss3_mods : k.csi_mods;
  switch (k.kind) {
    case Final::kMove: return Ext(Pick(k.move, mods));
    case Final::kFunction: return Ext(Pick(FunctionKey(k.value), mods));
    case Final::kEnter: return EnterKey(mods);
    case Final::kText: return Chr(k.value);
    case Final::kBackTab: return Ext(15);
    case Final::kNone: break;
  }
  return "";
}

// Alt+letter gives the letter key's scan code.
constexpr std::array<int, 26> kLetterScan = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// The scan code of Alt with a printable ASCII key, or 0 when it has none.
int AltScan(int c) {
  if (c >= 'a' && c <= 'z') return kLetterScan[static_cast<std::size_t>(c - 'a')];
  if (c >= 'A' && c <= 'Z') return kLetterScan[static_cast<std::size_t>(c - 'A')];
  if (c >= '1' && c <= '9') return 120 + (c - '1');
  switch (c) {
    case '0': return 129;
    case '-': return 130;
    case '=': return 131;
    case '[': return 26;
    case ']': return 27;
    case ';': return 39;
    case '\'': return 40;
    case '`': return 41;
    case '\\': return 43;
    case ',': return 51;
    case '.': return 52;
    case '/': return 53;
    case ' ': return 57;
    default: return 0;
  }
}

// Ctrl with a printable ASCII key: what the PC keyboard gives.
std::string CtrlKey(int c) {
  if (c >= 'a' && c <= 'z') c -= 32;
  if (c >= '@' && c <= '_') {
    if (c == '@') return Ext(3);
    if (c == 'H') return Chr(key::kBackspace);
    return Chr(c & 0x1f);  // Ctrl+J is 10 (Ctrl+Enter), Ctrl+M 13, Ctrl+O 15
  }
  if (c == '2' || c == ' ') return Ext(3);
  if (c == '6') return Chr(30);
  if (c == '-') return Chr(31);
  if (c == '?') return Chr(key::kBackspace);
  return Chr(c);
}

// The first code point of each run of ten decimal digits, 0 to 9, that
// Unicode has besides ASCII's (its "Nd" digits).
constexpr char32_t kOtherDigitRuns[] = {
    0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6, 0x0C66, 0x0CE6, 0x0D66,
    0x0DE6, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x1090, 0x17E0, 0x1810, 0x1946, 0x19D0, 0x1A80, 0x1A90,
    0x1B50, 0x1BB0, 0x1C40, 0x1C50, 0xA620, 0xA8D0, 0xA900, 0xA9D0, 0xA9F0, 0xAA50, 0xABF0, 0xFF10,
    0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650,
    0x116C0, 0x11730, 0x118E0, 0x11C50, 0x11D50, 0x11DA0, 0x16A60, 0x16B50, 0x1E140, 0x1E2F0,
    0x1E950, 0x1FBF0,
};

bool IsOtherDigit(char32_t cp) {
  for (char32_t first : kOtherDigitRuns)
    if (cp >= first && cp < first + 10) return true;
  return cp >= 0x1D7CE && cp <= 0x1D7FF;  // the mathematical digits, five styles
}

// A code point as the code page 437 character; "" when the page lacks it.
// A digit of another script (a full-width "１", typed with an input method
// left on) comes as "?" instead: dropped, it would silently change the
// number it stands in ("１２３" an empty price, 0 lire), while "?" is
// refused like any other text that is no number.
std::string TextKey(char32_t cp) {
  if (IsOtherDigit(cp)) return "?";
  int code = cp437::FromUnicode(cp);
  if (code < 0 || code == 0) return "";
  return Chr(code);
}

}  // namespace

std::string KeyCodesText(std::string_view key) {
  std::string text;
  for (char c : key) {
    if (!text.empty()) text += ' ';
    text += std::to_string(static_cast<unsigned char>(c));
  }
  return text;
}

std::string KeyDecoder::TakeKey() {
  if (keys_.empty()) return "";
  std::string k = std::move(keys_.front());
  keys_.pop_front();
  return k;
}

void KeyDecoder::Emit(std::string key) {
  if (!key.empty()) keys_.push_back(std::move(key));
}

void KeyDecoder::Feed(std::string_view bytes, std::int64_t now_ms) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  last_byte_ms_ = now_ms;
  Process();
}

void KeyDecoder::Advance(std::int64_t now_ms) {
  auto deadline = Deadline();
  if (deadline && now_ms >= *deadline) Expire();
}

std::optional<std::int64_t> KeyDecoder::Deadline() const {
  if (pending_.empty()) return std::nullopt;
  // Held only briefly: an Esc that may be the key itself or Alt's prefix,
  // Esc [ and Esc O that may be Alt+[ and Alt+O, a character's first bytes.
  std::string_view p = pending_;
  if (p.substr(0, 2) == "\x1b\x1b") p.remove_prefix(1);
  bool brief = p == "\x1b" || p == "\x1b[" || p == "\x1bO" ||
               static_cast<unsigned char>(p[0]) >= 0x80 ||
               (p.size() >= 2 && p[0] == kEscByte && static_cast<unsigned char>(p[1]) >= 0x80);
  return last_byte_ms_ +
         (brief ? esc_timeout_ms_ : std::max(esc_timeout_ms_, kSequenceTimeoutMs));
}

void KeyDecoder::Process() {
  while (!pending_.empty() && DecodeFront()) {
  }
}

bool KeyDecoder::DecodeFront() {
  const auto b = static_cast<unsigned char>(pending_[0]);
  bool complete = true;
  std::size_t used;
  if (b == 0x1b) {
    used = DecodeEscape(complete);
  } else if (b >= 0x80) {
    used = DecodeText(0, complete);
  } else {
    Emit(ByteKey(b));
    used = 1;
  }
  if (!complete) return false;
  pending_.erase(0, used);
  return true;
}

std::string KeyDecoder::ByteKey(unsigned char b) const {
  switch (b) {
    case 0x7f:
    case 0x08:
      return Chr(key::kBackspace);
    case 0x0a:
      return Chr(key::kCtrlEnter);
    case 0x0d:
      return EnterKey(Probe());
    case 0x00:
      return Ext(3);
    default:
      return Chr(b);
  }
}

std::string KeyDecoder::AltByteKey(unsigned char b) const {
  switch (b) {
    case 0x0d:
    case 0x0a:
      return Ext(key::kAltEnter);
    case 0x7f:
    case 0x08:
      return Ext(14);
    case '\t':
      return Ext(165);
    default:
      if (b < 0x20) return ByteKey(b);  // Alt with a control key: the control key
      return CodeKey(b, kModAlt);
  }
}

std::string KeyDecoder::CodeKey(long code, int mods) const {
  if (code < 0) return "";
  if (code >= 57399 && code <= 57426) {  // the kitty protocol's keypad keys
    static constexpr char kKeypadText[] = "0123456789./*-+\r=,";
    if (code <= 57416) {
      char c = kKeypadText[code - 57399];
      return c == '\r' ? EnterKey(mods) : Chr(c);
    }
    static constexpr Codes kKeypadMoves[] = {kLeft, kRight, kUp, kDown, kPgUp,
                                             kPgDn, kHome, kEnd, kIns, kDel};
    return Ext(Pick(kKeypadMoves[code - 57417], mods));
  }
  switch (code) {
    case 13:
      return EnterKey(mods);
    case 27:
      return Chr(key::kEsc);
    case 9:
      if (mods & kModShift) return Ext(15);
      if (mods & kModAlt) return Ext(165);
      return Chr('\t');
    case 127:
    case 8:
      return (mods & kModAlt) ? Ext(14) : Chr(key::kBackspace);
    default:
      break;
  }
  if (code < 0x20) return ByteKey(static_cast<unsigned char>(code));
  if (code < 0x7f) {
    int c = static_cast<int>(code);
    if ((mods & kModShift) && c >= 'a' && c <= 'z') c -= 32;
    if (mods & kModAlt) {
      int scan = AltScan(c);
      if (scan != 0) return Ext(scan);
    }
    if (mods & kModCtrl) return CtrlKey(c);
    return Chr(c);
  }
  if (code > 0x10ffff) return "";
  return TextKey(static_cast<char32_t>(code));
}

std::size_t KeyDecoder::DecodeEscape(bool& complete) {
  if (pending_.size() < 2) {
    complete = false;
    return 0;
  }
  const auto c = static_cast<unsigned char>(pending_[1]);
  if (c == '[') return DecodeCsi(2, 0, complete);
  if (c == 'O') return DecodeSs3(2, 0, complete);
  if (c == 0x1b) {
    // Esc Esc: the Esc key, then whatever the second Esc starts, except
    // when a whole key sequence follows at once: that is Alt with the key,
    // as terminals without modifier reports send it.
    if (pending_.size() < 3) {
      complete = false;
      return 0;
    }
    const auto c2 = pending_[2];
    if (c2 == '[' || c2 == 'O') {
      std::size_t n = c2 == '[' ? DecodeCsi(3, kModAlt, complete)
                                : DecodeSs3(3, kModAlt, complete);
      return n;
    }
    Emit(Chr(key::kEsc));
    return 1;
  }
  if (c >= 0x80) {
    // Alt with a character beyond ASCII: no PC code, so the character.
    std::size_t n = DecodeText(1, complete);
    return complete ? n + 1 : 0;
  }
  Emit(AltByteKey(c));
  return 2;
}

std::size_t KeyDecoder::DecodeCsi(std::size_t start, int extra_mods, bool& complete) {
  const std::size_t size = pending_.size();
  if (start >= size) {
    complete = false;
    return 0;
  }
  auto lead_in = [&] {
    // A sequence that never got going: Esc [ (after Esc Esc: Esc, Esc [).
    if (extra_mods & kModAlt) Emit(Chr(key::kEsc));
    Emit(Ext(AltScan('[')));
  };
  if (pending_[start] == '[') {  // the Linux console's F1 to F5: Esc [ [ A..E
    if (start + 1 >= size) {
      complete = false;
      return 0;
    }
    const char f = pending_[start + 1];
    if (f >= 'A' && f <= 'E') Emit(Ext(Pick(FunctionKey(f - 'A' + 1), extra_mods)));
    return start + 2;
  }
  for (std::size_t j = start; j < size; ++j) {
    const auto ch = static_cast<unsigned char>(pending_[j]);
    if (ch >= 0x20 && ch <= 0x3f && ch != '$') continue;  // parameters and intermediates
    if (ch == '$' || (ch >= 0x40 && ch <= 0x7e)) {  // rxvt ends Shift keys with $
      DispatchCsi(std::string_view(pending_).substr(start, j - start), static_cast<char>(ch),
                  extra_mods);
      return j + 1;
    }
    // A byte that cannot be inside a sequence: what came before is dropped
    // and the byte is read afresh.
    if (j == start) lead_in();
    return j;
  }
  if (size - start > 64) return size;  // far too long for a key: dropped
  complete = false;
  return 0;
}

std::size_t KeyDecoder::DecodeSs3(std::size_t start, int extra_mods, bool& complete) {
  const std::size_t size = pending_.size();
  std::size_t j = start;
  int mod_param = 0;
  while (j < size && pending_[j] >= '0' && pending_[j] <= '9') {
    if (mod_param < 1000) mod_param = mod_param * 10 + (pending_[j] - '0');
    ++j;
  }
  if (j >= size) {
    complete = false;
    return 0;
  }
  const auto f = static_cast<unsigned char>(pending_[j]);
  if (f < 0x40 || f > 0x7e) {
    if (j == start) {  // Esc O and something else: Alt+O
      if (extra_mods & kModAlt) Emit(Chr(key::kEsc));
      Emit(Ext(key::kAltO));
    }
    return j;
  }
  const int mods = extra_mods | (mod_param > 1 ? (mod_param - 1) & 7 : 0);
  Emit(FinalByteKey(f, mods, true));
  return j + 1;
}

std::size_t KeyDecoder::DecodeText(std::size_t start, bool& complete) {
  const cp437::Utf8Char c = cp437::DecodeUtf8(std::string_view(pending_).substr(start));
  if (c.cut_short) {
    complete = false;
    return 0;
  }
  if (c.length == 0) {
    // A byte that does not start UTF-8 comes from a terminal set to Latin-1.
    Emit(TextKey(static_cast<unsigned char>(pending_[start])));
    return 1;
  }
  Emit(TextKey(c.code_point));
  return c.length;
}

void KeyDecoder::DispatchCsi(std::string_view body, char final_byte, int extra_mods) {
  if (!body.empty() && body[0] >= '<' && body[0] <= '?') {
    // Private sequences are the terminal's replies, not keys.
    if (body[0] == '?' && final_byte == 'u') kitty_reply_ = true;
    if (body[0] == '?' && final_byte == 'c') {
      if (!device_attributes_) vt102_answer_ = body == "?6";
      device_attributes_ = true;
    }
    return;
  }
  // -1 where a parameter is left out. Only the first few are ever read:
  // the rest are counted, not kept, so a key costs no allocation.
  struct Params {
    long kept[8];
    std::size_t count = 0;
    void push_back(long v) {
      if (count < std::size(kept)) kept[count] = v;
      ++count;
    }
    std::size_t size() const { return count; }
    long operator[](std::size_t i) const { return i < std::size(kept) ? kept[i] : -1; }
  } params;
  long value = -1;
  bool in_sub = false;  // after a colon: kitty's sub-parameters are not needed
  for (char c : body) {
    if (c >= '0' && c <= '9') {
      if (!in_sub) value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 0x10ffff) value = 0x110000;
    } else if (c == ';') {
      params.push_back(value);
      value = -1;
      in_sub = false;
    } else if (c == ':') {
      in_sub = true;
    } else {
      return;  // intermediates: not a key
    }
  }
  params.push_back(value);
  auto param = [&](std::size_t i, long fallback) {
    return i < params.size() && params[i] >= 0 ? params[i] : fallback;
  };
  auto mods_of = [&](std::size_t i) {
    long m = param(i, 1);
    return extra_mods | (m > 1 ? static_cast<int>((m - 1) & 7) : 0);
  };
  int mods = mods_of(1);
  switch (final_byte) {
    case '^': mods |= kModCtrl; [[fallthrough]];  // rxvt's Ctrl, Shift, Ctrl+Shift
    case '$':
      if (final_byte == '$') mods |= kModShift;
      [[fallthrough]];
    case '@':
      if (final_byte == '@') mods |= kModCtrl | kModShift;
      [[fallthrough]];
    case '~': {
      long code = param(0, -1);
      if (final_byte == '~' && code == 27 && params.size() >= 3) {  // modifyOtherKeys
        Emit(CodeKey(param(2, -1), mods_of(1)));
        return;
      }
      // Ins and Del without a modifier: the Linux console cannot tell
      // them from Ctrl+Ins and Ctrl+Del; the probe asks it.
      if ((code == 2 || code == 3) && mods == 0) mods = Probe();
      switch (code) {
        case 1: case 7: Emit(Ext(Pick(kHome, mods))); return;
        case 2: Emit(Ext(Pick(kIns, mods))); return;
        case 3: Emit(Ext(Pick(kDel, mods))); return;
        case 4: case 8: Emit(Ext(Pick(kEnd, mods))); return;
        case 5: Emit(Ext(Pick(kPgUp, mods))); return;
        case 6: Emit(Ext(Pick(kPgDn, mods))); return;
        case 11: case 12: case 13: case 14: case 15:
          Emit(Ext(Pick(FunctionKey(static_cast<int>(code) - 10), mods)));
          return;
        case 17: case 18: case 19: case 20: case 21:
          Emit(Ext(Pick(FunctionKey(static_cast<int>(code) - 11), mods)));
          return;
        case 23: case 24:
          Emit(Ext(Pick(FunctionKey(static_cast<int>(code) - 12), mods)));
          return;
        // Shift+F3 to Shift+F10 on rxvt and the Linux console (their
        // Shift+F1 and Shift+F2 are F11 and F12).
        case 25: case 26:
          Emit(Ext(Pick(FunctionKey(static_cast<int>(code) - 22), mods | kModShift)));
          return;
        case 28: case 29:
          Emit(Ext(Pick(FunctionKey(static_cast<int>(code) - 23), mods | kModShift)));
          return;
        case 31: case 32: case 33: case 34:
          Emit(Ext(Pick(FunctionKey(static_cast<int>(code) - 24), mods | kModShift)));
          return;
        default:
          return;
      }
    }
    case 'u':
      Emit(CodeKey(param(0, -1), mods));
      return;
    default:
      Emit(FinalByteKey(static_cast<unsigned char>(final_byte), mods, false));
      return;
  }
}

void KeyDecoder::Expire() {
  while (!pending_.empty()) {
    if (pending_.size() >= 2 && pending_[0] == kEscByte && pending_[1] == kEscByte) {
      Emit(Chr(key::kEsc));
      pending_.erase(0, 1);
      continue;
    }
    if (pending_ == "\x1b") {
      Emit(Chr(key::kEsc));
    } else if (pending_ == "\x1b[") {
      Emit(Ext(AltScan('[')));
    } else if (pending_ == "\x1bO") {
      Emit(Ext(key::kAltO));
    } else if (pending_[0] == kEscByte && static_cast<unsigned char>(pending_[1]) >= 0x80) {
      pending_.erase(0, 1);  // Alt with a character cut short: the bytes alone
      continue;
    } else if (pending_[0] != kEscByte) {
      // A character cut short: its bytes as Latin-1.
      for (char c : pending_) Emit(TextKey(static_cast<unsigned char>(c)));
    }
    // Anything else is a sequence that never ended: dropped.
    pending_.clear();
  }
}

}  // namespace quilop
