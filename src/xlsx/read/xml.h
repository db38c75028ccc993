// XML helpers of the reader: a streaming expat parser that refuses DTDs, and
// pugixml documents for small parts. Both resolve namespace prefixes: an
// element counts only in the vocabulary its part is read in (prefixed or
// not), an attribute only without a prefix (the schemas' attributes are
// unqualified), and an element of another namespace is left out with
// everything in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tabvane::xlsx::read_detail {

// The vocabularies of the parts read: which namespaces their elements count in.
enum class Vocabulary : std::uint8_t {
  SpreadsheetML,  // workbook, worksheets, shared strings, styles
  Relationships,  // the package's relationship parts
  DrawingML,      // the theme
};

// Whether a namespace name is one of the vocabulary's: the transitional and
// the strict one, and the pre-release one some early files use.
bool in_vocabulary(std::string_view uri, Vocabulary vocabulary);

// Whether a namespace name is the one of relationship ids (r:id), transitional or strict.
bool is_relationship_id_namespace(std::string_view uri);

// The namespaces that XML itself reserves.
inline constexpr std::string_view xml_namespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view xmlns_namespace = "http://www.w3.org/2000/xmlns/";

// Receives the events of a streamed part: only elements of the part's
// vocabulary, by local name. Attributes come as expat gives them: name, value,
// name, value, ..., null, a prefixed one named "namespace\x01local".
class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  virtual void start(std::string_view local, const char** attrs) = 0;
  virtual void end(std::string_view local) = 0;
  virtual void text(const char* data, std::size_t size) = 0;
};

// A streaming parser: feed it chunks, then finish. Throws ReadError naming the
// part and line on malformed XML, a DTD, or an error thrown by the handler;
// and naming the part and the limit on elements nested deeper than
// max_xml_depth or a tag, comment, processing instruction or reference longer than
// max_xml_token_bytes. Its time is linear in its input however it is cut.
class XmlStream {
 public:
  XmlStream(std::string part, XmlHandler& handler,
            Vocabulary vocabulary = Vocabulary::SpreadsheetML);
  // Goes on with a part that another reader has read up to some point:
  // `context` (well-formed markup that reopens the elements open there) is
  // parsed without events, and the lines of errors count from `lines_before`.
  void resume(std::string_view context, std::uint64_t lines_before);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;
  void feed(const char* data, std::size_t size);
  void finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The value of the unprefixed attribute of this name, or null.
const char* find_attr(const char** attrs, std::string_view local);

// The attributes of a start event, looked up by local name (as find_attr).
struct ExpatAttrs {
  const char** attrs;
  std::optional<std::string_view> find(std::string_view local) const {
    const char* value = find_attr(attrs, local);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
  }
};

// Parses a small part whole; refuses a DTD, malformed XML, an unbound
// namespace prefix, nesting deeper than max_xml_depth and names or attribute
// values longer than max_xml_token_bytes with ReadError. The tree comes back
// with names resolved: elements of `vocabulary` by local name,
// markup-compatibility elements as "mc:AlternateContent" and "mc:Fallback",
// relationship ids as "r:id"; other elements (with their content) and other
// prefixed attributes are taken out.
pugi::xml_document parse_document(const std::string& part, const std::string& content,
                                  Vocabulary vocabulary = Vocabulary::SpreadsheetML);

// The first child element with this local name (or an empty node).
pugi::xml_node child(pugi::xml_node node, std::string_view local);
// The child elements with this local name, in order; markup-compatibility
// blocks (mc:AlternateContent) contribute the elements of their fallback,
// also when nested (walked without recursion).
std::vector<pugi::xml_node> children(pugi::xml_node node, std::string_view local);
// The attribute of this name (unprefixed, or "r:id"), or an empty attribute.
pugi::xml_attribute attr(pugi::xml_node node, std::string_view name);
// Whether an element's local name is `local`.
inline bool is(pugi::xml_node node, std::string_view local) {
  return std::string_view(node.name()) == local;
}

}  // namespace tabvane::xlsx::read_detail
