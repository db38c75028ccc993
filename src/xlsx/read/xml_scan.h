// A scanner for the plain XML that spreadsheet writers produce: it hands a
// handler the same elements, attributes and text as the expat parser
// (XmlStream) would, without a callback per token, and gives up on anything
// outside the subset it checks completely. It gives up at a place where the
// events so far are exactly the parser's, so that its caller can hand the
// rest of the part to the expat parser (see context(), pending(), lines()).
//
// The subset: UTF-8 (with or without a byte order mark) and an optional XML
// declaration of version 1.0 and encoding UTF-8; element and attribute names
// of ASCII letters, digits and "_-.:" with at most one colon, whose prefixes
// are declared; the five predefined entity references and character
// references; comments and processing instructions. No DTD or CDATA section.
// Namespaces are resolved as XmlStream resolves them: only elements of the
// SpreadsheetML vocabulary reach the handler (an element of another
// namespace is left out with everything in it), and only unprefixed
// attributes are found by name. Whatever it accepts is well-formed, and no
// piece of markup, nesting or held-back tail passes the limits of limits.h,
// so that whatever the expat path would refuse, the scanner gives up on first.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/read/limits.h"
#include "xlsx/read/xml.h"

namespace tabvane::xlsx::read_detail {

// One attribute of a scanned start tag.
struct ScannedAttr {
  std::string_view name;   // as written, with its prefix
  std::string_view local;  // the name when it has no prefix; else the whole name, never looked up
  std::string_view value;  // references replaced, white space normalized as XML does
};

// The attributes of a scanned start tag, in document order.
class ScannedAttrs {
 public:
  ScannedAttrs(const ScannedAttr* first, std::size_t count) : first_(first), count_(count) {}
  // The value of the unprefixed attribute of this name (as find_attr).
  std::optional<std::string_view> find(std::string_view local) const {
    for (std::size_t k = 0; k < count_; ++k) {
      const std::string_view name = first_[k].local;
      if (name.size() == local.size() && std::equal(name.begin(), name.end(), local.begin()))
        return first_[k].value;
    }
    return std::nullopt;
  }

 private:
  const ScannedAttr* first_;
  std::size_t count_;
};

namespace scan_detail {

// The longest piece of markup, reference or held-back tail the scanner takes;
// far below max_xml_token_bytes, so a longer one always goes to the parser.
inline constexpr std::size_t max_piece_bytes = std::size_t{1} << 20;
// The most attributes one start tag may have here (their names are compared
// pairwise for duplicates).
inline constexpr std::size_t max_attrs = 64;

// Byte classes.
enum : std::uint8_t {
  name_start = 1,  // may begin a name
  name_char = 2,   // may continue a name
  text_stop = 4,   // ends a run of plain text: < & ] \r, control bytes, non-ASCII
  value_stop = 8,  // ends a run of a plain attribute value: quotes, < &, white space but ' ', ...
  comment_stop = 16,  // ends a run of plain comment text: '-', control bytes, non-ASCII
  colon = 32,         // ':', which parts a prefix from a local name
};

constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    const bool digit = c >= '0' && c <= '9';
    std::uint8_t v = 0;
    if (letter || c == '_' || c == ':') v |= name_start | name_char;
    if (c == ':') v |= colon;
    if (digit || c == '-' || c == '.') v |= name_char;
    const bool control = c < 0x20 && c != '\t' && c != '\n';
    if (control || c >= 0x80 || c == '<' || c == '&' || c == ']' || c == '\r') v |= text_stop;
    if (c < 0x20 || c >= 0x80 || c == '<' || c == '&' || c == '"' || c == '\'') v |= value_stop;
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c >= 0x80 || c == '-')
      v |= comment_stop;
    t[static_cast<std::size_t>(c)] = v;
  }
  return t;
}
inline constexpr std::array<std::uint8_t, 256> classes = make_classes();

inline std::uint8_t class_of(char c) { return classes[static_cast<unsigned char>(c)]; }
inline bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A character that XML 1.0 allows (what a character reference may name).
inline bool is_xml_char(std::uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The length (2 to 4) of the UTF-8 character at `p`, a non-ASCII byte; 0 when
// it is malformed or U+FFFE or U+FFFF (which XML refuses); -1 when it goes
// past `end` and is well-formed so far.
inline int utf8_length(const char* p, const char* end) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  const unsigned lead = u[0];
  int length = 0;
  unsigned low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  const std::ptrdiff_t available = end - p;
  if (available >= 2 && (u[1] < low || u[1] > high)) return 0;
  for (std::ptrdiff_t k = 2; k < length && k < available; ++k) {
    if ((u[k] & 0xC0) != 0x80) return 0;
  }
  if (available < length) return -1;
  if (lead == 0xEF && u[1] == 0xBF && u[2] >= 0xBE) return 0;
  return length;
}

// The '\n' bytes in [p, end): counted in a byte per run of at most 255, which
// compilers turn into vector code (std::count widens every byte to 64 bits).
inline std::uint64_t count_newlines(const char* p, const char* end) {
  std::uint64_t n = 0;
  while (p < end) {
    const std::size_t run = std::min<std::size_t>(static_cast<std::size_t>(end - p), 255);
    unsigned char in_run = 0;
    for (std::size_t k = 0; k < run; ++k)
      in_run = static_cast<unsigned char>(in_run + (p[k] == '\n'));
    n += in_run;
    p += run;
  }
  return n;
}

}  // namespace scan_detail

// Scans one part fed in chunks and calls, for what it accepts,
//   handler.start(std::string_view local, const ScannedAttrs&)
//   handler.end(std::string_view local)
//   handler.text(const char*, std::size_t)   (pieces of the text in elements)
// in document order, as XmlStream does. feed() and finish() return false when
// the part leaves the subset or is malformed: the events delivered so far are
// then those the parser delivers up to the place where the scanner stopped,
// and the parser goes on from there with context(), lines() and pending().
// The handler's exceptions pass through: the parser would deliver the same
// events up to the one that threw.
template <class Handler>
class XmlScanner {
 public:
  explicit XmlScanner(Handler& handler) : handler_(handler) {}

  bool feed(const char* data, std::size_t size) {
    std::size_t used = 0;
    bool ok = true;
    if (tail_.empty()) {
      ok = run(data, data + size, false, used);
      tail_.assign(data + used, size - used);
    } else {
      tail_.append(data, size);
      ok = run(tail_.data(), tail_.data() + tail_.size(), false, used);
      tail_.erase(0, used);
    }
    return ok;
  }

  // The end of the part: true when it was a whole document.
  bool finish() {
    std::size_t used = 0;
    const bool ok = run(tail_.data(), tail_.data() + tail_.size(), true, used);
    tail_.erase(0, used);
    return ok && started_ && closed_ && depth_ == 0;
  }

  // After feed() or finish() returned false: the bytes fed and not taken.
  std::string_view pending() const { return tail_; }

  // The line ends in the bytes taken (a "\r\n" counting once).
  std::uint64_t lines() const { return lines_; }

  // Markup that puts a parser where the scanner stands: nothing before the
  // first byte was taken; then a comment (what follows is not the start of
  // the document), and the open elements with their namespace declarations,
  // or an element in place of a root element that has ended.
  std::string context() const {
    if (!started_) return {};
    std::string out = "<!---->";
    if (closed_) return out + "<_/>";
    for (std::size_t k = 0; k < starts_.size(); ++k) {
      const std::size_t end = k + 1 < starts_.size() ? starts_[k + 1] : names_.size();
      out += '<';
      out.append(names_, starts_[k], end - starts_[k]);
      for (const Binding& b : bindings_) {
        if (b.depth != k + 1) continue;
        out += b.prefix.empty() ? " xmlns=\"" : " xmlns:" + b.prefix + "=\"";
        for (const char c : b.uri) {
          if (c == '&') {
            out += "&amp;";
          } else if (c == '<') {
            out += "&lt;";
          } else if (c == '"') {
            out += "&quot;";
          } else if (c == '\t' || c == '\n' || c == '\r') {
            // As references: written plain, the parser would count a line
            // and read the value normalised to a space.
            out += "&#" + std::to_string(static_cast<int>(c)) + ';';
          } else {
            out += c;
          }
        }
        out += '"';
      }
      out += '>';
    }
    return out;
  }

 private:
  // How a step over one piece ended: taken whole, cut off by the end of the
  // bytes at hand (held back until more come), or outside the subset.
  enum class Step : std::uint8_t { Done, More, Quit };

  // A namespace declaration in scope.
  struct Binding {
    std::string prefix;  // empty for the default namespace
    std::string uri;
    bool in_vocabulary;
    std::size_t depth;  // of the element that declares it
  };

  // Scans [p, end); `used` is where the held-back tail begins, or where the
  // scanner stopped when it returns false.
  bool run(const char* p, const char* end, bool final, std::size_t& used) {
    const char* const begin = p;
    used = 0;
    if (!started_) {
      const Step step = declaration(p, end);
      if (step == Step::Quit) return false;
      if (step == Step::More)
        return !final && static_cast<std::size_t>(end - p) <= scan_detail::max_piece_bytes;
      started_ = true;
    }
    bool ok = true;
    while (p < end) {
      Step step;
      if (*p == '<') {
        step = markup(p, end);
      } else if (depth_ > 0) {
        step = text(p, end);
      } else {
        step = space(p, end);
      }
      if (step == Step::Quit) {
        ok = false;
        break;
      }
      if (step == Step::More) break;
    }
    if (p != end && (final || static_cast<std::size_t>(end - p) > scan_detail::max_piece_bytes))
      ok = false;
    used = static_cast<std::size_t>(p - begin);
    count_lines(begin, p);
    return ok;
  }

  // Counts the line ends in bytes taken, as the parser counts them. Taken
  // bytes end in '\r' only in white space outside the root element, where
  // the bytes fed end; there the parser counts a "\r\n" cut between two
  // feeds once before the root element and twice after it.
  void count_lines(const char* from, const char* to) {
    if (from == to) return;
    if (last_cr_ && *from == '\n' && !closed_) ++from;
    lines_ += scan_detail::count_newlines(from, to);
    const char* q = from;
    while ((q = static_cast<const char*>(std::memchr(q, '\r', static_cast<std::size_t>(to - q)))) !=
           nullptr) {
      if (q + 1 == to || q[1] != '\n') ++lines_;
      if (++q == to) break;
    }
    last_cr_ = to[-1] == '\r';
  }

  // An optional byte order mark and XML declaration at the very start.
  Step declaration(const char*& p, const char* end) {
    static constexpr std::string_view bom = "\xEF\xBB\xBF";
    static constexpr std::string_view open = "<?xml";
    const char* q = p;
    const auto at = [&](std::string_view s) {
      const std::size_t n = std::min(s.size(), static_cast<std::size_t>(end - q));
      return std::string_view(q, n) == s.substr(0, n);
    };
    if (at(bom)) {
      if (static_cast<std::size_t>(end - q) < bom.size()) return Step::More;
      q += bom.size();
    }
    if (!at(open)) {
      p = q;
      return Step::Done;
    }
    if (static_cast<std::size_t>(end - q) <= open.size()) return Step::More;
    if (!scan_detail::is_space(q[open.size()])) return Step::Quit;  // another instruction
    const char* close = q;
    while (close + 1 < end && !(close[0] == '?' && close[1] == '>')) ++close;
    if (close + 1 >= end) return Step::More;
    if (!xml_declaration(std::string_view(q + open.size(), close - q - open.size())))
      return Step::Quit;
    p = close + 2;
    return Step::Done;
  }

  // The pseudo-attributes of an XML declaration: version 1.0, then an
  // optional encoding UTF-8 and standalone yes or no.
  static bool xml_declaration(std::string_view d) {
    std::size_t k = 0;
    const auto spaces = [&] {
      const std::size_t from = k;
      while (k < d.size() && scan_detail::is_space(d[k])) ++k;
      return k > from;
    };
    // One pseudo-attribute `name`; its value, or nullopt.
    const auto pseudo = [&](std::string_view name) -> std::optional<std::string_view> {
      if (d.substr(k, name.size()) != name) return std::nullopt;
      k += name.size();
      spaces();
      if (k >= d.size() || d[k] != '=') return std::nullopt;
      ++k;
      spaces();
      if (k >= d.size() || (d[k] != '"' && d[k] != '\'')) return std::nullopt;
      const auto close = d.find(d[k], k + 1);
      if (close == std::string_view::npos) return std::nullopt;
      const std::string_view value = d.substr(k + 1, close - k - 1);
      k = close + 1;
      return value;
    };
    spaces();
    const auto version = pseudo("version");
    if (!version || *version != "1.0") return false;
    bool space = spaces();
    if (space && d.substr(k, 8) == "encoding") {
      const auto encoding = pseudo("encoding");
      if (!encoding || encoding->size() != 5) return false;
      for (std::size_t i = 0; i < 5; ++i) {
        const char c = (*encoding)[i];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) != "UTF-8"[i]) return false;
      }
      space = spaces();
    }
    if (space && d.substr(k, 10) == "standalone") {
      const auto standalone = pseudo("standalone");
      if (!standalone || (*standalone != "yes" && *standalone != "no")) return false;
      spaces();
    }
    return k == d.size();
  }

  // White space outside the root element.
  Step space(const char*& p, const char* end) {
    while (p < end && scan_detail::is_space(*p)) ++p;
    return p == end || *p == '<' ? Step::Done : Step::Quit;
  }

  void deliver(const char* from, const char* to) {
    if (to > from && skip_from_ == 0) handler_.text(from, static_cast<std::size_t>(to - from));
  }

  // Text inside the root element, up to the next '<'.
  Step text(const char*& p, const char* end) {
    const char* run = p;  // the plain text not yet delivered
    for (;;) {
      while (p < end && (scan_detail::class_of(*p) & scan_detail::text_stop) == 0) ++p;
      if (p == end) break;
      const char c = *p;
      if (c == '<') break;
      if (c == '&') {
        deliver(run, p);
        char decoded[4];
        std::size_t size = 0;
        const Step step = reference(p, end, decoded, size);
        if (step != Step::Done) return step;  // what came before was delivered
        deliver(decoded, decoded + size);
        run = p;
      } else if (c == ']') {
        // "]]>" may not stand in text; a ']' at the end waits for what follows.
        if (end - p < 3 && (end - p == 1 || p[1] == ']')) {
          deliver(run, p);
          return Step::More;
        }
        if (p[1] == ']' && p[2] == '>') {
          p = run;
          return Step::Quit;
        }
        ++p;
      } else if (c == '\r') {
        // Line ends read as one '\n'.
        deliver(run, p);
        if (end - p < 2) return Step::More;
        static constexpr char line_end = '\n';
        deliver(&line_end, &line_end + 1);
        p += p[1] == '\n' ? 2 : 1;
        run = p;
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        const int length = scan_detail::utf8_length(p, end);
        if (length == 0) {
          p = run;
          return Step::Quit;
        }
        if (length < 0) {
          deliver(run, p);
          return Step::More;
        }
        p += length;
      } else {
        p = run;
        return Step::Quit;  // a control character
      }
    }
    deliver(run, p);
    return Step::Done;
  }

  // A reference at `p` ('&'): its character as UTF-8 in `out`.
  static Step reference(const char*& p, const char* end, char* out, std::size_t& size) {
    const char* q = p + 1;
    std::uint32_t cp = 0;
    if (q == end) return Step::More;
    if (*q == '#') {
      if (++q == end) return Step::More;
      const bool hex = *q == 'x';
      if (hex && ++q == end) return Step::More;
      int digits = 0;
      for (; q < end; ++q) {
        const char c = *q;
        int d = -1;
        if (c >= '0' && c <= '9') {
          d = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
          d = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
          d = c - 'A' + 10;
        }
        if (d < 0) break;
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
        if (cp > 0x10FFFF || ++digits > 12) return Step::Quit;
      }
      if (q == end) return Step::More;
      if (*q != ';' || digits == 0 || !scan_detail::is_xml_char(cp)) return Step::Quit;
    } else {
      const char* name = q;
      while (q < end && q - name < 5 && ((*q >= 'a' && *q <= 'z'))) ++q;
      if (q == end) return Step::More;
      if (*q != ';') return Step::Quit;
      const std::string_view n(name, static_cast<std::size_t>(q - name));
      if (n == "lt") {
        cp = '<';
      } else if (n == "gt") {
        cp = '>';
      } else if (n == "amp") {
        cp = '&';
      } else if (n == "quot") {
        cp = '"';
      } else if (n == "apos") {
        cp = '\'';
      } else {
        return Step::Quit;  // an entity that only a DTD could declare
      }
    }
    p = q + 1;
    size = encode(cp, out);
    return Step::Done;
  }

  // Writes the UTF-8 bytes of `cp` (at most U+10FFFF) to `out`; returns their count.
  static std::size_t encode(std::uint32_t cp, char* out) {
    const auto byte = [](std::uint32_t b) { return static_cast<char>(b); };
    if (cp < 0x80) {
      out[0] = byte(cp);
      return 1;
    }
    if (cp < 0x800) {
      out[0] = byte(0xC0 | (cp >> 6));
      out[1] = byte(0x80 | (cp & 0x3F));
      return 2;
    }
    if (cp < 0x10000) {
      out[0] = byte(0xE0 | (cp >> 12));
      out[1] = byte(0x80 | ((cp >> 6) & 0x3F));
      out[2] = byte(0x80 | (cp & 0x3F));
      return 3;
    }
    out[0] = byte(0xF0 | (cp >> 18));
    out[1] = byte(0x80 | ((cp >> 12) & 0x3F));
    out[2] = byte(0x80 | ((cp >> 6) & 0x3F));
    out[3] = byte(0x80 | (cp & 0x3F));
    return 4;
  }

  Step markup(const char*& p, const char* end) {
    if (end - p < 2) return Step::More;
    switch (p[1]) {
      case '/':
        return end_tag(p, end);
      case '!':
        return comment(p, end);
      case '?':
        return instruction(p, end);
      default:
        return start_tag(p, end);
    }
  }

  // A name at `q`; nullopt when none begins there (`q` is left where it ends).
  static std::optional<std::string_view> name(const char*& q, const char* end) {
    bool colon = false;
    return name(q, end, colon);
  }

  // The same; `colon` tells whether the name holds a ':'.
  static std::optional<std::string_view> name(const char*& q, const char* end, bool& colon) {
    const char* from = q;
    if (q == end) return std::nullopt;
    std::uint8_t seen = scan_detail::class_of(*q);
    if ((seen & scan_detail::name_start) == 0) return std::nullopt;
    ++q;
    for (; q < end; ++q) {
      const std::uint8_t c = scan_detail::class_of(*q);
      if ((c & scan_detail::name_char) == 0) break;
      seen |= c;
    }
    colon = (seen & scan_detail::colon) != 0;
    return std::string_view(from, static_cast<std::size_t>(q - from));
  }

  // Whether two (short) names are equal.
  static bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (a[k] != b[k]) return false;
    }
    return true;
  }

  static std::string_view local_of(std::string_view name) {
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
  }

  static void skip_space(const char*& q, const char* end) {
    while (q < end && scan_detail::is_space(*q)) ++q;
  }

  Step start_tag(const char*& p, const char* end) {
    const char* q = p + 1;
    bool element_colon = false;
    const auto element = name(q, end, element_colon);
    if (q == end) return Step::More;
    if (!element) return Step::Quit;
    std::size_t count = 0;
    // Names with a prefix, and namespace declarations: without any, the
    // element is in its parent's default namespace and declares nothing.
    bool qualified_names = element_colon;
    bool empty = false;
    for (;;) {
      const char* before = q;
      skip_space(q, end);
      if (q == end) return Step::More;
      if (*q == '>') {
        ++q;
        break;
      }
      if (*q == '/') {
        if (end - q < 2) return Step::More;
        if (q[1] != '>') return Step::Quit;
        q += 2;
        empty = true;
        break;
      }
      if (q == before || count == scan_detail::max_attrs) return Step::Quit;
      const Step step = attribute(q, end, count, qualified_names);
      if (step != Step::Done) return step;
      ++count;
    }
    if (static_cast<std::size_t>(q - p) > scan_detail::max_piece_bytes) return Step::Quit;
    if ((depth_ == 0 && closed_) || depth_ + 1 > max_xml_depth) return Step::Quit;
    const std::size_t bindings_before = bindings_.size();
    std::optional<bool> in;
    if (qualified_names) {
      in = resolve(*element, count);
    } else {
      default_in_ = !defaults_.empty() && defaults_.back() != 0;
      in = default_in_;
    }
    if (!in) {
      bindings_.resize(bindings_before);
      return Step::Quit;
    }
    const std::string_view local = local_of(*element);
    const bool delivered = skip_from_ == 0 && *in;
    if (delivered) handler_.start(local, ScannedAttrs(attrs_.data(), count));
    if (empty) {
      if (delivered) handler_.end(local);
      bindings_.resize(bindings_before);
      if (depth_ == 0) closed_ = true;
    } else {
      starts_.push_back(names_.size());
      names_.append(*element);
      defaults_.push_back(default_in_);
      ++depth_;
      if (skip_from_ == 0 && !*in) skip_from_ = depth_;
    }
    p = q;
    return Step::Done;
  }

  // The binding of a prefix in scope, or null.
  const Binding* bound(std::string_view prefix) const {
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
      if (it->prefix == prefix) return &*it;
    }
    return nullptr;
  }

  // Takes in the namespace declarations of a start tag whose attributes are
  // attrs_[0, count), and tells whether the element is of the vocabulary;
  // nullopt when the tag is outside the subset (an unbound or reserved
  // prefix, a name with two colons, one attribute given twice under two
  // prefixes). Leaves default_in_ as the element's default namespace makes it.
  std::optional<bool> resolve(std::string_view element, std::size_t count) {
    bool default_in = defaults_.empty() ? false : defaults_.back();
    std::size_t prefixed = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const ScannedAttr& a = attrs_[k];
      const auto colon = a.name.find(':');
      const bool declares = a.name == "xmlns" || (colon == 5 && a.name.substr(0, 5) == "xmlns");
      if (!declares) {
        if (colon != std::string_view::npos) ++prefixed;
        continue;
      }
      const std::string_view prefix = colon == 5 ? a.name.substr(6) : std::string_view();
      if (colon == 5 &&
          (!qualified(a.name) || prefix == "xml" || prefix == "xmlns" || a.value.empty()))
        return std::nullopt;
      if (a.value == xml_namespace || a.value == xmlns_namespace) return std::nullopt;
      const bool in = in_vocabulary(a.value, Vocabulary::SpreadsheetML);
      if (prefix.empty()) default_in = in;
      bindings_.push_back({std::string(prefix), std::string(a.value), in, depth_ + 1});
    }
    std::array<std::string_view, scan_detail::max_attrs> uris{};
    if (prefixed > 0) {
      for (std::size_t k = 0; k < count; ++k) {
        const ScannedAttr& a = attrs_[k];
        const auto colon = a.name.find(':');
        if (colon == std::string_view::npos || (colon == 5 && a.name.substr(0, 5) == "xmlns"))
          continue;
        const std::string_view prefix = a.name.substr(0, colon);
        if (!qualified(a.name)) return std::nullopt;
        if (prefix == "xml") {
          uris[k] = xml_namespace;
          continue;
        }
        const Binding* b = bound(prefix);
        if (b == nullptr || prefix == "xmlns") return std::nullopt;
        uris[k] = b->uri;
      }
      for (std::size_t k = 0; prefixed > 1 && k < count; ++k) {
        for (std::size_t j = 0; j < k && !uris[k].empty(); ++j) {
          if (uris[j] == uris[k] && local_of(attrs_[j].name) == local_of(attrs_[k].name))
            return std::nullopt;
        }
      }
    }
    default_in_ = default_in;
    const auto colon = element.find(':');
    if (colon == std::string_view::npos) return default_in;
    if (!qualified(element)) return std::nullopt;
    const std::string_view prefix = element.substr(0, colon);
    if (prefix == "xml" || prefix == "xmlns") return std::nullopt;
    const Binding* b = bound(prefix);
    if (b == nullptr) return std::nullopt;
    return b->in_vocabulary;
  }

  // A name with one colon that has a part on either side, the local part
  // beginning as a name begins (the parser refuses "x:1t" or "xmlns:2").
  static bool qualified(std::string_view name) {
    const auto colon = name.find(':');
    if (colon == 0 || colon == std::string_view::npos || colon + 1 >= name.size()) return false;
    const auto first = static_cast<unsigned char>(name[colon + 1]);
    return (scan_detail::classes[first] & scan_detail::name_start) != 0 &&
           name.find(':', colon + 1) == std::string_view::npos;
  }

  // One attribute at `q` (a name start), stored as attrs_[index]; sets
  // `qualified_names` when its name has a prefix or declares a namespace.
  Step attribute(const char*& q, const char* end, std::size_t index, bool& qualified_names) {
    bool colon = false;
    const auto attr_name = name(q, end, colon);
    if (!attr_name) return Step::Quit;
    if (colon || same(*attr_name, "xmlns")) qualified_names = true;
    skip_space(q, end);
    if (q == end) return Step::More;
    if (*q != '=') return Step::Quit;
    ++q;
    skip_space(q, end);
    if (q == end) return Step::More;
    const char quote = *q;
    if (quote != '"' && quote != '\'') return Step::Quit;
    const char* const from = ++q;
    bool plain = true;  // nothing to replace
    for (;;) {
      while (q < end && (scan_detail::class_of(*q) & scan_detail::value_stop) == 0) ++q;
      if (q == end) return Step::More;
      const char c = *q;
      if (c == quote) break;
      if (c == '"' || c == '\'') {
        ++q;
      } else if (c == '&') {
        char decoded[4];
        std::size_t size = 0;
        const Step step = reference(q, end, decoded, size);
        if (step != Step::Done) return step;
        plain = false;
      } else if (c == '\t' || c == '\n' || c == '\r') {
        ++q;
        plain = false;
      } else if (static_cast<unsigned char>(c) >= 0x80) {
        const int length = scan_detail::utf8_length(q, end);
        if (length == 0) return Step::Quit;
        if (length < 0) return Step::More;
        q += length;
      } else {
        return Step::Quit;  // '<' or a control character
      }
    }
    const std::string_view raw(from, static_cast<std::size_t>(q - from));
    ++q;
    for (std::size_t k = 0; k < index; ++k) {
      if (same(attrs_[k].name, *attr_name)) return Step::Quit;  // given twice
    }
    ScannedAttr& attr = attrs_[index];
    attr.name = *attr_name;
    attr.local = *attr_name;
    attr.value = plain ? raw : normalize(raw, values_[index]);
    return Step::Done;
  }

  // An attribute value with its references replaced and its white space
  // characters (a "\r\n" counting as one) as spaces; `raw` is known sound.
  static std::string_view normalize(std::string_view raw, std::string& out) {
    out.clear();
    const char* q = raw.data();
    const char* const end = q + raw.size();
    while (q < end) {
      const char c = *q;
      if (c == '&') {
        char decoded[4];
        std::size_t size = 0;
        reference(q, end, decoded, size);
        out.append(decoded, size);
        continue;
      }
      if (c == '\r' && q + 1 < end && q[1] == '\n') ++q;
      out += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
      ++q;
    }
    return out;
  }

  Step end_tag(const char*& p, const char* end) {
    const char* q = p + 2;
    const auto element = name(q, end);
    if (q == end) return Step::More;
    if (!element) return Step::Quit;
    skip_space(q, end);
    if (q == end) return Step::More;
    if (*q != '>' || depth_ == 0) return Step::Quit;
    ++q;
    if (static_cast<std::size_t>(q - p) > scan_detail::max_piece_bytes) return Step::Quit;
    if (!same(std::string_view(names_).substr(starts_.back()), *element)) return Step::Quit;
    names_.resize(starts_.back());
    starts_.pop_back();
    defaults_.pop_back();
    while (!bindings_.empty() && bindings_.back().depth == depth_) bindings_.pop_back();
    if (skip_from_ == 0) {
      handler_.end(local_of(*element));
    } else if (skip_from_ == depth_) {
      skip_from_ = 0;
    }
    if (--depth_ == 0) closed_ = true;
    p = q;
    return Step::Done;
  }

  // Steps over the character at `q` in the text of a comment or processing
  // instruction, past the bytes of that text that need no look: a UTF-8
  // character; Quit on a control character or malformed UTF-8, More when the
  // character goes past `end`.
  static Step character(const char*& q, const char* end) {
    if (static_cast<unsigned char>(*q) < 0x80) return Step::Quit;  // a control character
    const int length = scan_detail::utf8_length(q, end);
    if (length == 0) return Step::Quit;
    if (length < 0) return Step::More;
    q += length;
    return Step::Done;
  }

  // Takes the piece of markup [p, q) when it is not too long.
  static Step take(const char*& p, const char* q) {
    if (static_cast<std::size_t>(q - p) > scan_detail::max_piece_bytes) return Step::Quit;
    p = q;
    return Step::Done;
  }

  // A comment: "<!--", text without "--", "-->".
  Step comment(const char*& p, const char* end) {
    static constexpr std::string_view open = "<!--";
    const std::size_t n = std::min(open.size(), static_cast<std::size_t>(end - p));
    if (std::string_view(p, n) != open.substr(0, n)) return Step::Quit;  // a declaration or CDATA
    if (n < open.size()) return Step::More;
    const char* q = p + open.size();
    for (;;) {
      while (q < end && (scan_detail::class_of(*q) & scan_detail::comment_stop) == 0) ++q;
      if (q == end) return Step::More;
      if (*q == '-') {
        if (end - q < 3) return Step::More;
        if (q[1] != '-') {
          ++q;
          continue;
        }
        if (q[2] != '>') return Step::Quit;
        q += 3;
        break;
      }
      const Step step = character(q, end);
      if (step != Step::Done) return step;
    }
    return take(p, q);
  }

  // A processing instruction: "<?", a name other than "xml" in any letter
  // case and without a colon, then "?>" or white space, text without "?>", "?>".
  Step instruction(const char*& p, const char* end) {
    const char* q = p + 2;
    const auto target = name(q, end);
    if (q == end) return Step::More;
    if (!target || target->find(':') != std::string_view::npos) return Step::Quit;
    if (target->size() == 3 && (((*target)[0] | 0x20) == 'x') && (((*target)[1] | 0x20) == 'm') &&
        (((*target)[2] | 0x20) == 'l'))
      return Step::Quit;
    if (*q == '?') {
      if (end - q < 2) return Step::More;
      if (q[1] != '>') return Step::Quit;
    } else if (!scan_detail::is_space(*q)) {
      return Step::Quit;
    }
    for (;;) {
      while (q < end && *q != '?' && (scan_detail::class_of(*q) & scan_detail::comment_stop) == 0)
        ++q;
      if (q == end) return Step::More;
      if (*q == '?') {
        if (end - q < 2) return Step::More;
        if (q[1] == '>') {
          q += 2;
          break;
        }
        ++q;
        continue;
      }
      if (*q == '-') {
        ++q;
        continue;
      }
      const Step step = character(q, end);
      if (step != Step::Done) return step;
    }
    return take(p, q);
  }

  Handler& handler_;
  bool started_ = false;  // past the byte order mark and declaration
  bool closed_ = false;   // the root element has ended
  std::size_t depth_ = 0;
  std::string names_;                // the names of the open elements, one after another
  std::vector<std::size_t> starts_;  // where each open element's name begins in names_
  std::array<ScannedAttr, scan_detail::max_attrs> attrs_{};
  std::array<std::string, scan_detail::max_attrs> values_;  // attribute values that were rewritten
  std::string tail_;               // the start of a piece that the bytes so far did not finish
  std::vector<Binding> bindings_;  // the namespace declarations in scope
  std::vector<std::uint8_t>
      defaults_;               // of each open element: its default namespace is the vocabulary's
  bool default_in_ = false;    // the same for the start tag just resolved
  std::size_t skip_from_ = 0;  // the depth of an element left out with its content, or 0
  std::uint64_t lines_ = 0;    // line ends in the bytes taken
  bool last_cr_ = false;       // the bytes taken end with '\r'
};

}  // namespace tabvane::xlsx::read_detail
