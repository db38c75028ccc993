// XML helpers of the reader: a streaming expat parser that refuses DTDs, and
// pugixml documents for small parts, both matched by local name.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tabvane::xlsx::read_detail {

// The name without its namespace prefix ("x:c" -> "c").
inline std::string_view local_name(std::string_view name) {
  const auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Receives the events of a streamed part. Attributes come as expat gives them:
// name, value, name, value, ..., null.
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
  XmlStream(std::string part, XmlHandler& handler);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;
  void feed(const char* data, std::size_t size);
  void finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The value of the attribute with this local name, or null.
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

// Parses a small part whole; refuses a DTD, malformed XML, nesting deeper
// than max_xml_depth and names or attribute values longer than
// max_xml_token_bytes with ReadError.
pugi::xml_document parse_document(const std::string& part, const std::string& content);

// The first child element with this local name (or an empty node).
pugi::xml_node child(pugi::xml_node node, std::string_view local);
// The child elements with this local name, in order; markup-compatibility
// blocks (mc:AlternateContent) contribute the elements of their fallback,
// also when nested (walked without recursion).
std::vector<pugi::xml_node> children(pugi::xml_node node, std::string_view local);
// The attribute with this local name (or an empty attribute).
pugi::xml_attribute attr(pugi::xml_node node, std::string_view local);
// Whether an element's local name is `local`.
inline bool is(pugi::xml_node node, std::string_view local) {
  return local_name(node.name()) == local;
}

}  // namespace tabvane::xlsx::read_detail
