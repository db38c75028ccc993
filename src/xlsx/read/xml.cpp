// XML helpers of the reader: a streaming expat parser that refuses DTDs, and
// pugixml documents for small parts, both matched by local name.
#include "xlsx/read/xml.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <limits>

#include "support/utf8.h"
#include "xlsx/read/limits.h"
#include "xlsx/read/workbook_reader.h"

namespace tabvane::xlsx::read_detail {

bool in_vocabulary(std::string_view uri, Vocabulary vocabulary) {
  switch (vocabulary) {
    case Vocabulary::SpreadsheetML:
      return uri == "http://schemas.openxmlformats.org/spreadsheetml/2006/main" ||
             uri == "http://purl.oclc.org/ooxml/spreadsheetml/main" ||
             uri == "http://schemas.microsoft.com/office/excel/2006/2";
    case Vocabulary::Relationships:
      return uri == "http://schemas.openxmlformats.org/package/2006/relationships";
    case Vocabulary::DrawingML:
      return uri == "http://schemas.openxmlformats.org/drawingml/2006/main" ||
             uri == "http://purl.oclc.org/ooxml/drawingml/main" ||
             uri == "http://schemas.openxmlformats.org/drawingml/2006/3/main";
  }
  return false;
}

bool is_relationship_id_namespace(std::string_view uri) {
  return uri == "http://schemas.openxmlformats.org/officeDocument/2006/relationships" ||
         uri == "http://purl.oclc.org/ooxml/officeDocument/relationships";
}

namespace {

// What separates the namespace from the local name in the names expat hands
// over: a character no XML 1.0 document can hold.
constexpr char namespace_separator = '\x01';

// Finds where pieces of markup (tags, comments, processing instructions,
// declarations, references) begin and end in a stream of XML bytes, so that
// the parser is only ever handed whole pieces: expat before 2.6 re-scans a
// piece left unfinished at the end of its input on every later call, which
// makes one long piece cost quadratic time. Text (also in CDATA sections)
// is reported by expat as it comes and is not held back.
class MarkupScanner {
 public:
  // Scans `data`; returns the offset where a piece still open at its end
  // began (0 when it began in an earlier chunk), or `size` when none is open.
  // `too_long` is set once a piece passes max_xml_token_bytes.
  std::size_t scan(const char* data, std::size_t size, bool& too_long) {
    std::size_t open_at = open_ ? 0 : size;
    for (std::size_t i = 0; i < size; ++i) {
      if (state_ == State::Text) {
        while (i < size && data[i] != '<' && data[i] != '&') ++i;
        if (i == size) break;
        state_ = data[i] == '<' ? State::Open : State::Reference;
        open_ = true;
        open_at = i;
        bytes_ = 1;
        continue;
      }
      if (state_ == State::Tag || state_ == State::Quoted) {
        // The bulk of a sheet: names and attribute values, skipped in one go.
        std::size_t end = i;
        if (state_ == State::Quoted) {
          const void* q = std::memchr(data + i, quote_, size - i);
          end = q != nullptr ? static_cast<std::size_t>(static_cast<const char*>(q) - data) : size;
        } else {
          while (end < size && data[end] != '"' && data[end] != '\'' && data[end] != '>') ++end;
        }
        bytes_ += end - i;
        i = end;
        if (i == size) break;
      }
      const char c = data[i];
      ++bytes_;
      switch (state_) {
        case State::Text:
          break;
        case State::Open:
          state_ = c == '!' ? State::Bang : c == '?' ? State::Pi : State::Tag;
          prefix_ = 0;
          break;
        case State::Bang:
          // "<!--" opens a comment, "<![CDATA[" a CDATA section, anything else a declaration.
          if (prefix_ == 0) want_ = c == '-' ? "--" : c == '[' ? "[CDATA[" : "";
          if (prefix_ < want_.size() && c == want_[prefix_]) {
            if (++prefix_ == want_.size()) {
              prefix_ = 0;
              if (want_.size() == 2) {
                state_ = State::Comment;
              } else {
                close(State::CData, open_at, size);
              }
            }
          } else {
            state_ = State::Declaration;
          }
          break;
        case State::Tag:
          if (c == '"' || c == '\'') {
            quote_ = c;
            state_ = State::Quoted;
          } else if (c == '>') {
            close(State::Text, open_at, size);
          }
          break;
        case State::Quoted:
          if (c == quote_) state_ = State::Tag;
          break;
        case State::Declaration:
          if (c == '>') close(State::Text, open_at, size);
          break;
        case State::Comment:
          if (c == '>' && prefix_ >= 2) close(State::Text, open_at, size);
          prefix_ = c == '-' ? prefix_ + 1 : 0;
          break;
        case State::Pi:
          if (c == '>' && prefix_ == 1) close(State::Text, open_at, size);
          prefix_ = c == '?' ? 1 : 0;
          break;
        case State::Reference:
          // Ends at ';'; white space or another piece ends a malformed one,
          // which the parser then refuses.
          if (c == ';') {
            close(State::Text, open_at, size);
          } else if (c == '<' || c == '&' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            close(State::Text, open_at, size);
            --i;  // the character is scanned again as text (wraps to 0 when it was first)
          }
          break;
        case State::CData:
          if (c == '>' && prefix_ >= 2) state_ = State::Text;
          prefix_ = c == ']' ? prefix_ + 1 : 0;
          break;
      }
    }
    too_long = too_long_ || (open_ && bytes_ > max_xml_token_bytes);
    return open_ ? open_at : size;
  }

  bool open() const { return open_; }

 private:
  enum class State : std::uint8_t {
    Text,
    Open,
    Bang,
    Tag,
    Quoted,
    Declaration,
    Comment,
    Pi,
    Reference,
    CData
  };

  void close(State next, std::size_t& open_at, std::size_t size) {
    if (bytes_ > max_xml_token_bytes) too_long_ = true;
    state_ = next;
    open_ = false;
    open_at = size;
  }

  State state_ = State::Text;
  bool open_ = false;       // inside a piece of markup
  bool too_long_ = false;   // a piece passed max_xml_token_bytes
  std::size_t bytes_ = 0;   // length of the open piece so far
  std::size_t prefix_ = 0;  // characters matched of "--", "[CDATA[", "-->", "?>" or "]]>"
  std::string_view want_;   // "--" or "[CDATA[" after "<!"
  char quote_ = '"';
};

// Takes the events of the markup that reopens a resumed part.
class NoHandler final : public XmlHandler {
 public:
  void start(std::string_view, const char**) override {}
  void end(std::string_view) override {}
  void text(const char*, std::size_t) override {}
};

}  // namespace

struct XmlStream::Impl {
  std::string part;
  XmlHandler* handler;
  Vocabulary vocabulary;
  XML_Parser parser = nullptr;
  std::string failure;           // why the parse was stopped from a callback
  bool malformed = true;         // whether `failure` is an error of form (else a limit)
  std::exception_ptr exception;  // a handler's exception, rethrown after the parse call
  std::size_t depth = 0;
  std::size_t skip_from = 0;       // the depth of an element left out with its content, or 0
  std::uint64_t lines_before = 0;  // lines of the part before what this parser reads
  MarkupScanner scanner;
  std::string held;  // the start of a piece of markup that has not ended yet

  Impl(std::string p, XmlHandler& h, Vocabulary v)
      : part(std::move(p)), handler(&h), vocabulary(v) {}

  // The local name of an element of the vocabulary; nullopt for another.
  std::optional<std::string_view> vocabulary_local(std::string_view name) const {
    const auto cut = name.find(namespace_separator);
    if (cut == std::string_view::npos || !in_vocabulary(name.substr(0, cut), vocabulary))
      return std::nullopt;
    return name.substr(cut + 1);
  }

  void stop(std::string why, bool form = true) {
    if (failure.empty() && !exception) {
      failure = std::move(why);
      malformed = form;
    }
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
    guarded(data, [&](Impl& self) {
      if (++self.depth > max_xml_depth) {
        self.stop("elements nest deeper than " + std::to_string(max_xml_depth) + " levels", false);
        return;
      }
      if (self.skip_from != 0) return;
      const auto local = self.vocabulary_local(name);
      if (!local) {
        self.skip_from = self.depth;
        return;
      }
      self.handler->start(*local, attrs);
    });
  }
  static void on_end(void* data, const XML_Char* name) {
    guarded(data, [&](Impl& self) {
      const std::size_t depth = self.depth--;
      if (self.skip_from != 0) {
        if (self.skip_from == depth) self.skip_from = 0;
        return;
      }
      self.handler->end(*self.vocabulary_local(name));
    });
  }
  static void on_text(void* data, const XML_Char* s, int len) {
    guarded(data, [&](Impl& self) {
      if (self.skip_from == 0) self.handler->text(s, static_cast<std::size_t>(len));
    });
  }
  static void on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Impl*>(data)->stop("a document type declaration (DTD) is not allowed");
  }
  static void on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                        const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<Impl*>(data)->stop("an entity declaration is not allowed");
  }

  [[noreturn]] void raise() {
    if (exception) std::rethrow_exception(exception);
    if (!failure.empty() && !malformed) throw ReadError(part + ": " + failure);
    const std::uint64_t line = lines_before + XML_GetCurrentLineNumber(parser);
    std::string why = failure.empty() ? XML_ErrorString(XML_GetErrorCode(parser)) : failure;
    throw ReadError(part + ": malformed XML at line " + std::to_string(line) + ": " + why);
  }

  void parse(const char* data, std::size_t size, bool final) {
    while (size > 0 || final) {
      const std::size_t n = std::min<std::size_t>(size, std::numeric_limits<int>::max() / 2);
      const bool last = final && n == size;
      if (XML_Parse(parser, data, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) !=
          XML_STATUS_OK)
        raise();
      data += n;
      size -= n;
      if (last) break;
    }
  }
};

XmlStream::XmlStream(std::string part, XmlHandler& handler, Vocabulary vocabulary)
    : impl_(std::make_unique<Impl>(std::move(part), handler, vocabulary)) {
  impl_->parser = XML_ParserCreateNS(nullptr, namespace_separator);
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
  Impl& impl = *impl_;
  const bool continued = impl.scanner.open();
  bool too_long = false;
  const std::size_t cut = impl.scanner.scan(data, size, too_long);
  if (too_long) {
    throw ReadError(impl.part +
                    ": a piece of markup (a tag, comment, processing instruction or reference) " +
                    "is longer than " + std::to_string(max_xml_token_bytes) + " bytes");
  }
  if (continued && impl.scanner.open() && cut == 0) {
    impl.held.append(data, size);  // the piece goes on past this chunk
    return;
  }
  if (impl.held.empty()) {
    impl.parse(data, cut, false);
  } else {
    // The held piece ends in this chunk: the parser gets it whole, once.
    impl.held.append(data, cut);
    impl.parse(impl.held.data(), impl.held.size(), false);
  }
  impl.held.assign(data + cut, size - cut);
}

void XmlStream::resume(std::string_view context, std::uint64_t lines_before) {
  NoHandler none;
  XmlHandler* const handler = impl_->handler;
  impl_->handler = &none;
  feed(context.data(), context.size());
  impl_->handler = handler;
  impl_->lines_before = lines_before;
}

void XmlStream::finish() {
  impl_->parse(impl_->held.data(), impl_->held.size(), true);
  impl_->held.clear();
}

const char* find_attr(const char** attrs, std::string_view local) {
  for (; attrs[0] != nullptr; attrs += 2) {
    if (attrs[0] == local) return attrs[1];
  }
  return nullptr;
}

namespace {

// Refuses a parsed part whose elements nest deeper than max_xml_depth or
// whose names or attribute values pass max_xml_token_bytes. Walks the tree
// without recursion.
void check_limits(const std::string& part, const pugi::xml_document& doc) {
  std::size_t depth = 0;
  pugi::xml_node node = doc.first_child();
  while (node) {
    if (node.type() == pugi::node_element) {
      std::size_t bytes = std::strlen(node.name());
      for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
        bytes = std::max({bytes, std::strlen(a.name()), std::strlen(a.value())});
      if (bytes > max_xml_token_bytes) {
        throw ReadError(part + ": an element name or attribute is longer than " +
                        std::to_string(max_xml_token_bytes) + " bytes");
      }
    }
    if (node.first_child()) {
      if (++depth > max_xml_depth) {
        throw ReadError(part + ": elements nest deeper than " + std::to_string(max_xml_depth) +
                        " levels");
      }
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling()) {
      node = node.parent();
      if (node == doc) return;
      --depth;
    }
    if (node) node = node.next_sibling();
  }
}

}  // namespace

namespace {

constexpr std::string_view mc_namespace =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";

// Resolves the namespace prefixes of a parsed part (see parse_document).
// Walks the tree without recursion; the bindings in scope are kept on a
// stack beside the path from the root.
class NamespaceResolver {
 public:
  NamespaceResolver(const std::string& part, Vocabulary vocabulary)
      : part_(part), vocabulary_(vocabulary) {}

  void resolve(pugi::xml_document& doc) {
    pugi::xml_node node = doc.document_element();
    std::size_t depth = 1;
    while (node) {
      declare(node, depth);
      const bool keep = rename(node);
      if (pugi::xml_node first = keep ? element_from(node.first_child()) : pugi::xml_node()) {
        node = first;
        ++depth;
        continue;
      }
      // Leave the node, and each ancestor whose last element it was.
      bool remove = !keep;
      for (;;) {
        undeclare(depth);
        const pugi::xml_node next = element_from(node.next_sibling());
        pugi::xml_node parent = node.parent();
        if (remove) parent.remove_child(node);
        remove = false;
        if (next || depth == 1) {
          node = next;
          break;
        }
        node = parent;
        --depth;
      }
    }
  }

 private:
  struct Binding {
    std::string prefix;  // empty for the default namespace
    std::string uri;
    std::size_t depth;
  };

  [[noreturn]] void malformed(const std::string& why) const {
    throw ReadError(part_ + ": malformed XML: " + why);
  }

  // The namespace a prefix stands for ("" for the default namespace when none
  // is declared); nullopt when the prefix is unbound.
  std::optional<std::string_view> lookup(std::string_view prefix) const {
    if (prefix == "xml") return xml_namespace;
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
      if (it->prefix == prefix) return std::string_view(it->uri);
    }
    if (prefix.empty()) return std::string_view();
    return std::nullopt;
  }

  // Takes the element's namespace declarations into scope.
  void declare(pugi::xml_node node, std::size_t depth) {
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view name = a.name();
      if (name != "xmlns" && name.rfind("xmlns:", 0) != 0) continue;
      const std::string_view prefix = name.size() > 5 ? name.substr(6) : std::string_view();
      const std::string_view uri = a.value();
      if (prefix == "xmlns" || (prefix == "xml") != (uri == xml_namespace) ||
          uri == xmlns_namespace || (!prefix.empty() && uri.empty()) ||
          prefix.find(':') != std::string_view::npos || (name.size() > 5 && prefix.empty())) {
        malformed("the namespace declaration " + std::string(name.substr(0, 40)) +
                  " is not allowed");
      }
      bindings_.push_back({std::string(prefix), std::string(uri), depth});
    }
  }

  void undeclare(std::size_t depth) {
    while (!bindings_.empty() && bindings_.back().depth >= depth) bindings_.pop_back();
  }

  // Splits a qualified name; refuses one with an empty part or more than one colon.
  std::pair<std::string_view, std::string_view> split(std::string_view name) const {
    const auto colon = name.find(':');
    if (colon == std::string_view::npos) return {{}, name};
    const std::string_view prefix = name.substr(0, colon), local = name.substr(colon + 1);
    if (prefix.empty() || local.empty() || local.find(':') != std::string_view::npos) {
      std::string why(name.substr(0, 40));
      why += " is not a qualified name";
      malformed(why);
    }
    return {prefix, local};
  }

  // Gives an element and its attributes their resolved names; false when the
  // element is of another namespace (it is then taken out).
  bool rename(pugi::xml_node node) {
    const auto [prefix, local] = split(node.name());
    const auto uri = lookup(prefix);
    if (!uri) malformed("the prefix '" + std::string(prefix.substr(0, 40)) + "' is not bound");
    std::string_view resolved;
    if (in_vocabulary(*uri, vocabulary_)) {
      resolved = local;
    } else if (*uri == mc_namespace && (local == "AlternateContent" || local == "Fallback")) {
      resolved = local == "Fallback" ? "mc:Fallback" : "mc:AlternateContent";
    } else {
      return false;
    }
    // Attributes: unprefixed ones stay, r:id is named so, the others go.
    std::vector<pugi::xml_attribute> gone;
    std::vector<std::pair<std::string_view, std::string_view>> qualified;  // namespace, local
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view name = a.name();
      if (name == "xmlns" || name.rfind("xmlns:", 0) == 0) {
        gone.push_back(a);
        continue;
      }
      const auto [attr_prefix, attr_local] = split(name);
      if (attr_prefix.empty()) continue;
      const auto attr_uri = lookup(attr_prefix);
      if (!attr_uri)
        malformed("the prefix '" + std::string(attr_prefix.substr(0, 40)) + "' is not bound");
      for (const auto& [u, l] : qualified) {
        if (u == *attr_uri && l == attr_local)
          malformed("the attribute " + std::string(attr_local.substr(0, 40)) + " is given twice");
      }
      qualified.emplace_back(*attr_uri, attr_local);
      if (is_relationship_id_namespace(*attr_uri) && attr_local == "id") {
        relationship_ids_.push_back(a);
      } else {
        gone.push_back(a);
      }
    }
    for (pugi::xml_attribute a : relationship_ids_) {
      if (node.attribute("r:id") && node.attribute("r:id") != a)
        malformed("the attribute r:id is given twice");
      a.set_name("r:id");
    }
    relationship_ids_.clear();
    for (pugi::xml_attribute a : gone) node.remove_attribute(a);
    if (resolved != node.name()) node.set_name(std::string(resolved).c_str());
    return true;
  }

  // The first element from `node` on among its siblings.
  static pugi::xml_node element_from(pugi::xml_node node) {
    while (node && node.type() != pugi::node_element) node = node.next_sibling();
    return node;
  }

  const std::string& part_;
  Vocabulary vocabulary_;
  std::vector<Binding> bindings_;
  std::vector<pugi::xml_attribute> relationship_ids_;
};

}  // namespace

pugi::xml_document parse_document(const std::string& part, const std::string& content,
                                  Vocabulary vocabulary) {
  pugi::xml_document doc;
  const unsigned options = pugi::parse_default | pugi::parse_doctype;
  const pugi::xml_parse_result result = doc.load_buffer(content.data(), content.size(), options);
  if (!result) {
    throw ReadError(part + ": malformed XML at offset " + std::to_string(result.offset) + ": " +
                    result.description());
  }
  // pugixml takes UTF-8 bytes as they come; the streamed parts' parser refuses
  // malformed ones, and so do these (a sheet title must read back as written).
  if (result.encoding == pugi::encoding_utf8 && !utf8::valid(content)) {
    throw ReadError(part + ": malformed XML: the text is not valid UTF-8");
  }
  for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_doctype) {
      throw ReadError(part + ": a document type declaration (DTD) is not allowed");
    }
  }
  check_limits(part, doc);
  NamespaceResolver(part, vocabulary).resolve(doc);
  return doc;
}

pugi::xml_node child(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && c.name() == local) return c;
  }
  return {};
}

std::vector<pugi::xml_node> children(pugi::xml_node node, std::string_view local) {
  std::vector<pugi::xml_node> out;
  // Where to go on once the children of an entered block are done, and
  // whether those siblings sit in an AlternateContent (only its Fallback
  // elements are entered there).
  struct Resume {
    pugi::xml_node next;
    bool in_alternate;
  };
  std::vector<Resume> stack;
  pugi::xml_node c = node.first_child();
  bool in_alternate = false;
  for (;;) {
    if (!c) {
      if (stack.empty()) break;
      c = stack.back().next;
      in_alternate = stack.back().in_alternate;
      stack.pop_back();
      continue;
    }
    const pugi::xml_node next = c.next_sibling();
    const std::string_view name =
        c.type() == pugi::node_element ? std::string_view(c.name()) : std::string_view();
    const bool enter = in_alternate ? name == "mc:Fallback" : name == "mc:AlternateContent";
    if (!in_alternate && name == local) {
      out.push_back(c);
    } else if (enter && c.first_child()) {
      stack.push_back({next, in_alternate});
      in_alternate = !in_alternate;
      c = c.first_child();
      continue;
    }
    c = next;
  }
  return out;
}

pugi::xml_attribute attr(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
    if (a.name() == name) return a;
  }
  return {};
}

}  // namespace tabvane::xlsx::read_detail
