// XML helpers of the reader: a streaming expat parser that refuses DTDs, and
// pugixml documents for small parts, both matched by local name.
#include "xlsx/read/xml.h"

#include <expat.h>

#include <exception>
#include <limits>

#include "xlsx/read/workbook_reader.h"

namespace tabvane::xlsx::detail {

struct XmlStream::Impl {
  std::string part;
  XmlHandler& handler;
  XML_Parser parser = nullptr;
  std::string failure;            // why the parse was stopped from a callback
  std::exception_ptr exception;   // a handler's exception, rethrown after the parse call

  Impl(std::string p, XmlHandler& h) : part(std::move(p)), handler(h) {}

  void stop(std::string why) {
    if (failure.empty() && !exception) failure = std::move(why);
    XML_StopParser(parser, XML_FALSE);
  }

  template <class F>
  static void guarded(void* data, F&& f) {
    auto* self = static_cast<Impl*>(data);
    if (!self->failure.empty() || self->exception) return;
    try {
      f(*self);
    } catch (...) {
      self->exception = std::current_exception();
      XML_StopParser(self->parser, XML_FALSE);
    }
  }

  static void on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
    guarded(data, [&](Impl& self) { self.handler.start(local_name(name), attrs); });
  }
  static void on_end(void* data, const XML_Char* name) {
    guarded(data, [&](Impl& self) { self.handler.end(local_name(name)); });
  }
  static void on_text(void* data, const XML_Char* s, int len) {
    guarded(data, [&](Impl& self) { self.handler.text(s, static_cast<std::size_t>(len)); });
  }
  static void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Impl*>(data)->stop("a document type declaration (DTD) is not allowed");
  }
  static void on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                        const XML_Char*, const XML_Char*) {
    static_cast<Impl*>(data)->stop("an entity declaration is not allowed");
  }

  [[noreturn]] void raise() {
    if (exception) std::rethrow_exception(exception);
    const auto line = XML_GetCurrentLineNumber(parser);
    std::string why = failure.empty() ? XML_ErrorString(XML_GetErrorCode(parser)) : failure;
    throw ReadError(part + ": malformed XML at line " + std::to_string(line) + ": " + why);
  }
};

XmlStream::XmlStream(std::string part, XmlHandler& handler)
    : impl_(std::make_unique<Impl>(std::move(part), handler)) {
  impl_->parser = XML_ParserCreate(nullptr);
  if (impl_->parser == nullptr) throw std::bad_alloc();
  XML_SetUserData(impl_->parser, impl_.get());
  XML_SetElementHandler(impl_->parser, &Impl::on_start, &Impl::on_end);
  XML_SetCharacterDataHandler(impl_->parser, &Impl::on_text);
  XML_SetStartDoctypeDeclHandler(impl_->parser, &Impl::on_doctype);
  XML_SetEntityDeclHandler(impl_->parser, &Impl::on_entity);
  XML_SetParamEntityParsing(impl_->parser, XML_PARAM_ENTITY_PARSING_NEVER);
}

XmlStream::~XmlStream() {
  if (impl_->parser != nullptr) XML_ParserFree(impl_->parser);
}

void XmlStream::feed(const char* data, std::size_t size) {
  while (size > 0) {
    const std::size_t n = std::min<std::size_t>(size, std::numeric_limits<int>::max() / 2);
    if (XML_Parse(impl_->parser, data, static_cast<int>(n), XML_FALSE) != XML_STATUS_OK) impl_->raise();
    data += n;
    size -= n;
  }
}

void XmlStream::finish() {
  if (XML_Parse(impl_->parser, nullptr, 0, XML_TRUE) != XML_STATUS_OK) impl_->raise();
}

const char* find_attr(const char** attrs, std::string_view local) {
  for (; attrs[0] != nullptr; attrs += 2) {
    if (local_name(attrs[0]) == local) return attrs[1];
  }
  return nullptr;
}

pugi::xml_document parse_document(const std::string& part, const std::string& content) {
  pugi::xml_document doc;
  const unsigned options = pugi::parse_default | pugi::parse_doctype;
  const pugi::xml_parse_result result = doc.load_buffer(content.data(), content.size(), options);
  if (!result) {
    throw ReadError(part + ": malformed XML at offset " + std::to_string(result.offset) + ": " +
                    result.description());
  }
  for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_doctype) {
      throw ReadError(part + ": a document type declaration (DTD) is not allowed");
    }
  }
  return doc;
}

pugi::xml_node child(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && local_name(c.name()) == local) return c;
  }
  return {};
}

std::vector<pugi::xml_node> children(pugi::xml_node node, std::string_view local) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view name = local_name(c.name());
    if (name == local) {
      out.push_back(c);
    } else if (name == "AlternateContent") {
      for (pugi::xml_node f : children(c, "Fallback")) {
        for (pugi::xml_node e : children(f, local)) out.push_back(e);
      }
    }
  }
  return out;
}

pugi::xml_attribute attr(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (local_name(a.name()) == local) return a;
  }
  return {};
}

}  // namespace tabvane::xlsx::detail
