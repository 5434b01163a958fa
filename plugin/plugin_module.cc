// The _norvik_plugin module: the classes through which a Python function called by a rule reads
// the match, the sentence and the document and adds concepts and attributes.
#include <regex>
#include <string>
#include <vector>

#include <pybind11/stl.h>

#include "plugin/python_bridge.h"

namespace nvk {
namespace python {

namespace {

// Gives Python code access to a document's annotation list as ranges, tokens and attribute lists.
// A called function either receives a range that the bridge builds from a capsule, or creates a
// match_info, which copies the thread's context and hands out ranges for the sentence, the rule
// and the capture. A range is a half-open pair of pointers into the host's list; searching it
// yields further ranges and listing it yields tokens, with the document stamp passed along. The
// bound range and token methods check that stamp before they follow a pointer.
constexpr PluginAnnotationType kConcept = 2;
constexpr PluginAnnotationType kToken = 3;

// Host calls may answer with null, and building a std::string from null is undefined, so null
// becomes an empty text here. Python code therefore sees "" and not None.
std::string text(const char* value) { return value == nullptr ? std::string() : value; }

// A kept annotation of a document that is gone: refused before the pointer is read.
void check_stamp(const DocumentStamp& stamp) {
  if (!stamp.valid()) {
    // pybind11 turns this into a Python RuntimeError, so the plugin function can catch it like any
    // other exception.
    throw std::runtime_error(
        "annotation used after its document was closed: keep texts, not annotations, "
        "between plugin calls");
  }
}

}  // namespace

// One token of a document.
class python_token {
 public:
  // In `token(token)` the outer name is the member and the inner one the parameter. The stamp must
  // belong to the document that holds the token, since it is what later decides whether the
  // pointer may be followed.
  python_token(plugin_Annotation* token, DocumentStamp stamp)
      : token(token), stamp_(std::move(stamp)) {}

  bool has_property(const std::string& name) const {
    check_stamp(stamp_);
    return norvik_plugin_token_has_attribute(token, name.c_str());
  }
  std::string head() const {
    check_stamp(stamp_);
    return text(norvik_plugin_token_head(token));
  }
  // The index goes to the host unchanged; when the host answers null the result is an empty text,
  // not an error.
  std::string pos(int idx) const {
    check_stamp(stamp_);
    return text(norvik_plugin_token_pos(token, idx));
  }
  std::string stem(int idx) const {
    check_stamp(stamp_);
    return text(norvik_plugin_token_stem(token, idx));
  }
  std::string literal() const {
    check_stamp(stamp_);
    return text(norvik_plugin_token_literal(token));
  }

  plugin_Annotation* token;

 private:
  DocumentStamp stamp_;
};

// Both texts are copies, so a listing stays readable after the document's annotations are no
// longer valid.
struct AttributesPair {
  std::string name_;
  std::string value_;
};

// The attributes of one concept, read once.
class python_object_attributes : public std::vector<AttributesPair> {
 public:
  // Set by attributes() for a concept only; it stays null for an empty range or one that starts
  // with a token.
  plugin_Annotation* cncpt = nullptr;
};

// A stretch of a document's annotation list: from `begin` up to, not including, `end`.
class python_object_range {
 public:
  python_object_range() = default;
  python_object_range(plugin_Annotation* begin, plugin_Annotation* end, DocumentStamp stamp)
      : begin(begin), end(end), stamp_(std::move(stamp)) {}

  // The range of one concept (or token); empty for null.
  static python_object_range of(plugin_Annotation* annotation, DocumentStamp stamp) {
    // Null has to be caught before its type is asked for. The result has no begin, which the other
    // methods treat as empty.
    if (annotation == nullptr) return python_object_range(nullptr, nullptr, std::move(stamp));
    // A concept spans up to its own end, while any other annotation covers just itself: for a
    // token A followed by B the range is [A, B), which holds A alone.
    plugin_Annotation* stop = norvik_plugin_get_type(annotation) == kConcept
                                  ? norvik_plugin_concept_get_end(annotation)
                                  : norvik_plugin_get_next(annotation);
    return python_object_range(annotation, stop, std::move(stamp));
  }

  void check() const { check_stamp(stamp_); }
  const DocumentStamp& stamp() const { return stamp_; }

  std::vector<python_token> tokens() const {
    check();
    std::vector<python_token> list;
    // Two conditions stop the walk: reaching `end`, which is excluded, or running off the list.
    // With a null `end` the range thus extends to the last annotation.
    for (plugin_Annotation* a = begin; a != nullptr && a != end; a = norvik_plugin_get_next(a)) {
      if (norvik_plugin_get_type(a) == kToken) list.emplace_back(a, stamp_);
    }
    return list;
  }
  std::string literal(const std::string& separator) const {
    check();
    // An empty range is answered here, so the host is never asked to print from a null begin.
    if (begin == nullptr) return std::string();
    return text(norvik_plugin_range_literal(begin, end, separator.c_str()));
  }
  std::string stem(const std::string& separator) const {
    check();
    if (begin == nullptr) return std::string();
    return text(norvik_plugin_range_stem(begin, end, separator.c_str()));
  }
  py::str canonical(const std::string& separator) const {
    check();
    // Only the first annotation is looked at. If it is a concept with a "canonical" attribute,
    // that value stands for the whole range; otherwise the literal text does, joined with the
    // separator.
    if (begin != nullptr && norvik_plugin_get_type(begin) == kConcept &&
        norvik_plugin_concept_has_attribute(begin, "canonical")) {
      return py::str(text(norvik_plugin_concept_get_attribute(begin, "canonical")));
    }
    return py::str(literal(separator));
  }
  std::string repr() const {
    check();
    std::string listing;
    // One line for each token or concept in list order, for example "C:City" and then "T:Paris".
    // Other annotation types are passed over.
    for (plugin_Annotation* a = begin; a != nullptr && a != end; a = norvik_plugin_get_next(a)) {
      const PluginAnnotationType type = norvik_plugin_get_type(a);
      if (type == kToken) listing += "T:" + text(norvik_plugin_token_literal(a)) + "\n";
      if (type == kConcept) listing += "C:" + text(norvik_plugin_concept_uri(a)) + "\n";
    }
    return listing;
  }

  // The concepts of the range that pass `test`, deleted ones left out, in document order.
  template <typename Test>
  std::vector<python_object_range> search(Test&& test, bool first_only) const {
    // The stamp is not checked here: callers must have called check() first, as find() and
    // find_one() do.
    std::vector<python_object_range> found;
    if (begin == nullptr) return found;
    const plugin_Annotation* start = norvik_plugin_align_begin(begin, end);
    // The cast is needed because of() takes a mutable pointer, while the aligned start is held as
    // const.
    for (plugin_Annotation* a = const_cast<plugin_Annotation*>(start); a != nullptr && a != end;
         a = norvik_plugin_get_next(a)) {
      // The type test comes first, because the deleted flag and the URI are asked for through
      // concept calls.
      if (norvik_plugin_get_type(a) != kConcept || norvik_plugin_concept_is_deleted(a)) continue;
      if (!test(text(norvik_plugin_concept_uri(a)))) continue;
      // Each hit gets the concept's own end, not the end of the range being searched.
      found.push_back(of(a, stamp_));
      if (first_only) break;
    }
    return found;
  }
  static bool is_expression(const std::string& uri, size_t min_size) {
    // The size test runs first, so front() and back() are not called on an empty text. A minimum
    // of at least 2 also keeps a lone "/" from counting as both slashes and size() - 2 in
    // find_with() from wrapping around.
    return uri.size() >= min_size && uri.front() == '/' && uri.back() == '/';
  }
  std::vector<python_object_range> find_with(const std::string& uri, size_t min_size,
                                             bool first_only) const {
    if (is_expression(uri, min_size)) {
      const std::regex expression(uri.substr(1, uri.size() - 2), std::regex::ECMAScript);
      return search([&](const std::string& name) { return std::regex_match(name, expression); },
                    first_only);
    }
    return search([&](const std::string& name) { return name == uri; }, first_only);
  }
  std::vector<python_object_range> find(const std::string& uri) const {
    check();
    return find_with(uri, 3, false);
  }
  py::object find_one(const std::string& uri) const {
    check();
    if (begin == nullptr) return py::none();
    // Attributes win over concepts: if the range starts with a concept that has an attribute of
    // this name, its value is returned as a str. Otherwise the name is taken as a URI or
    // expression and the result is a range, or None. Callers must be ready for all three.
    if (norvik_plugin_get_type(begin) == kConcept &&
        norvik_plugin_concept_has_attribute(begin, uri.c_str())) {
      return py::str(text(norvik_plugin_concept_get_attribute(begin, uri.c_str())));
    }
    std::vector<python_object_range> found = find_with(uri, 2, true);
    if (found.empty()) return py::none();
    return py::cast(found.front());
  }
  std::vector<python_object_range> find_all(const py::tuple& uris) const {
    std::vector<python_object_range> all;
    for (const py::handle item : uris) {
      // Results are grouped in the order of the tuple, not of the document, and a concept that two
      // entries match appears twice. Items that are not strings go through Python's str() first.
      std::vector<python_object_range> found = find(py::str(item));
      all.insert(all.end(), found.begin(), found.end());
    }
    return all;
  }
  python_object_attributes attributes() const {
    check();
    python_object_attributes list;
    if (begin == nullptr || norvik_plugin_get_type(begin) != kConcept) return list;
    list.cncpt = begin;
    // There is no count to ask for: indexes rise from 0 until the host returns a null key.
    for (int i = 0;; ++i) {
      void* key = norvik_plugin_concept_attribute_key(begin, i);
      if (key == nullptr) break;
      list.push_back({text(norvik_plugin_string_to_string(key)),
                      text(norvik_plugin_any_to_string(
                          norvik_plugin_concept_attribute_value(begin, i)))});
    }
    return list;
  }
  bool has(const std::string& name) const {
    check();
    return begin != nullptr && norvik_plugin_concept_has_attribute(begin, name.c_str());
  }
  std::string attribute(const std::string& name) const {
    check();
    if (begin == nullptr) return std::string();
    return text(norvik_plugin_concept_get_attribute(begin, name.c_str()));
  }
  bool add_attribute(const std::string& key, const std::string& value) const {
    check();
    // Attributes belong to concepts, so an empty range or one starting with a token gives False
    // rather than an exception.
    if (begin == nullptr || norvik_plugin_get_type(begin) != kConcept) return false;
    return norvik_plugin_concept_add_attribute(begin, key.c_str(), value.c_str());
  }
  python_object_range add_concept(const std::string& uri) const {
    check();
    // A local copy, so the host call works on a pointer to this copy and not to the thread's own
    // record. Outside a plugin call the bridge supplies a context of nulls, which the next test
    // turns into an empty range.
    c_context context = *get_current_context();
    if (begin == nullptr || context.blackbrd == nullptr) return python_object_range();
    plugin_Annotation* added =
        norvik_plugin_update_concept_in_collection(&context, begin, end, uri.c_str());
    // If the host returns null, of() makes this an empty range, which is false in Python; a caller
    // can test the result that way.
    return of(added, current_stamp());
  }
  std::string uri() const {
    check();
    if (begin == nullptr || norvik_plugin_get_type(begin) != kConcept) return std::string();
    return text(norvik_plugin_concept_uri(begin));
  }
  int begin_offset() const {
    check();
    // -1 marks an empty range, since 0 can be a real offset.
    return begin == nullptr ? -1 : norvik_plugin_get_begin_offset(begin);
  }
  int end_offset() const {
    check();
    if (begin == nullptr) return -1;
    // `end` is excluded, so the search goes backwards from the annotation before it and skips
    // concepts until it meets a token. `begin` itself is still tested before the loop stops there.
    for (plugin_Annotation* a = end == nullptr ? nullptr : norvik_plugin_get_prev(end);
         a != nullptr; a = norvik_plugin_get_prev(a)) {
      if (norvik_plugin_get_type(a) == kToken) return norvik_plugin_get_end_offset(a);
      if (a == begin) break;
    }
    return begin_offset();
  }
  void remove() const {
    check();
    // Does nothing for an empty range or one starting with a token. Only the concept at `begin` is
    // removed, not others inside the range.
    if (begin != nullptr && norvik_plugin_get_type(begin) == kConcept) {
      norvik_plugin_concept_remove(begin);
    }
  }
  bool truth() const {
    // Testing an outdated range raises an error instead of answering False.
    check();
    return begin != nullptr;
  }

  // Both pointers lead into the document's list and are not owned by the range.
  plugin_Annotation* begin = nullptr;
  plugin_Annotation* end = nullptr;

 private:
  DocumentStamp stamp_;
};

// The match that triggered the Python function, as the host set it for this thread.
class python_object_match_context {
 public:
  // Context and stamp are taken together, so the stored pointers are checked against the document
  // they came from. Create the object inside the plugin call that uses it.
  python_object_match_context() : context(*get_current_context()), stamp_(current_stamp()) {}

  std::string uri() const {
    check_stamp(stamp_);
    // The URI is read from the captured annotation; without a capture it is empty.
    if (context.capture == nullptr) return std::string();
    return text(norvik_plugin_concept_uri(static_cast<plugin_Annotation*>(context.capture)));
  }
  python_object_range sentence() const {
    check_stamp(stamp_);
    if (context.sent == nullptr) return python_object_range();
    return python_object_range(norvik_plugin_sentence_begin(context.sent),
                               norvik_plugin_sentence_end(context.sent), stamp_);
  }
  python_object_range rule() const {
    check_stamp(stamp_);
    const c_context* now = get_current_context();
    // Without a rule annotation in the stored context, the capture takes its place.
    void* concept_of = context.rule != nullptr ? now->rule : now->capture;
    return python_object_range::of(static_cast<plugin_Annotation*>(concept_of), current_stamp());
  }
  python_object_range capture() const {
    check_stamp(stamp_);
    // Pointer and stamp are both read at the time of the call, so they belong to the same state of
    // the thread.
    return python_object_range::of(static_cast<plugin_Annotation*>(get_current_context()->capture),
                                   current_stamp());
  }
  std::string property(const std::string& key) const {
    check_stamp(stamp_);
    // The property is looked up through the document, so without one there is nothing to ask.
    if (context.blackbrd == nullptr) return std::string();
    return text(norvik_plugin_property(&context, key.c_str()));
  }
  python_object_range range(const python_object_range& begin_range,
                            const python_object_range& end_range) const {
    // Both inputs are checked because the result mixes their pointers but carries only the first
    // one's stamp. The end must come after the begin in the same list, as the walks stop only on
    // meeting it: a title [A, B) and a name [C, D) give [A, D).
    begin_range.check();
    end_range.check();
    return python_object_range(begin_range.begin, end_range.end, begin_range.stamp());
  }

  std::string msg;
  c_context context;

 private:
  DocumentStamp stamp_;
};

}  // namespace python
}  // namespace nvk

// The bridge imports this module by the same name, both when it starts an interpreter and when it
// passes an annotation argument, so the two must change together.
PYBIND11_MODULE(_norvik_plugin, m) {
  using namespace nvk::python;
  m.add_object("_cleanup", py::capsule(reinterpret_cast<void*>(1), nullptr, [](PyObject*) {}));

  py::class_<python_token>(m, "python_token")
      .def("has_property", &python_token::has_property)
      .def("head", &python_token::head)
      .def("pos", &python_token::pos, py::arg("idx") = 0)
      .def("stem", &python_token::stem, py::arg("idx") = 0)
      .def("__repr__", &python_token::literal, "Returns literal")
      .def("__str__", &python_token::literal, "Returns literal");

  // The bridge also looks up "annotation_range" by name and calls it with a capsule or None, so
  // this name and the constructor's argument are a contract with it.
  py::class_<python_object_range>(
      m, "annotation_range", "A range marks the begin and the end of a collection of annotations.")
      .def(py::init([](const py::object& source) {
        if (source.is_none()) return python_object_range(nullptr, nullptr, current_stamp());
        // Anything else, a string for instance, is refused with a TypeError before a pointer is
        // taken from it.
        if (!PyCapsule_CheckExact(source.ptr())) {
          throw py::type_error("annotation_range takes None or a capsule of an annotation");
        }
        // A capsule gives up its pointer only under the name it was made with. The bridge makes
        // its capsules without a name, hence nullptr here; on a mismatch Python's own error is
        // already set and is passed on.
        void* pointer = PyCapsule_GetPointer(source.ptr(), nullptr);
        if (pointer == nullptr) throw py::error_already_set();
        return python_object_range::of(static_cast<plugin_Annotation*>(pointer), current_stamp());
      }))
      .def_property_readonly("tokens", &python_object_range::tokens,
                             "The list of the tokens of this range.")
      .def("literal", &python_object_range::literal, py::arg("separator") = " ",
           "The literal string of the range, with a choosable delimiter.")
      .def("canonical", &python_object_range::canonical, py::arg("separator") = " ")
      .def("__repr__", &python_object_range::repr)
      .def("__str__", [](const python_object_range& r) { return r.literal(" "); })
      .def("stem", &python_object_range::stem, py::arg("separator") = " ")
      .def("find", &python_object_range::find, py::arg("uri"))
      .def("find_one", &python_object_range::find_one, py::arg("uri"))
      .def("__getattr__", &python_object_range::find_one)
      .def("__getitem__", &python_object_range::find)
      .def("__getitem__",
           [](const python_object_range& r, const py::tuple& uris) {
             // find_all() checks the stamp only through find(), once per item, so an empty tuple
             // would otherwise go unchecked. This overload serves r["A", "B"], which Python passes
             // as one tuple; a single string takes the overload above.
             r.check();
             return r.find_all(uris);
           })
      .def("attributes", &python_object_range::attributes, "The attribute object of this range.")
      .def("has", &python_object_range::has, py::arg("name"))
      .def("attribute", &python_object_range::attribute, py::arg("name"))
      .def("add_attribute", &python_object_range::add_attribute, py::arg("key"), py::arg("value"),
           "Add an attribute to this range.")
      .def("add_concept", &python_object_range::add_concept, py::arg("uri"),
           "Add a concept (semantic annotation) over this range.\n\nEXAMPLE\n\t"
           "capture = match_info().capture()\n\tcapture.add_concept('OtherUri')")
      .def("uri", &python_object_range::uri)
      .def("begin_offset", &python_object_range::begin_offset)
      .def("end_offset", &python_object_range::end_offset)
      .def("remove", &python_object_range::remove, "Remove the annotation over this range.")
      .def("__bool__", &python_object_range::truth);

  py::class_<python_object_match_context>(
      m, "match_info",
      "All the data about the match that triggered the Python function: the capture, the rule "
      "and the sentence where the match was found.\n\nEXAMPLE\n\tinfo = match_info()\n\t"
      "capture = info.capture()")
      .def(py::init<>())
      .def("uri", &python_object_match_context::uri, "The URI of the rule.")
      .def("sentence", &python_object_match_context::sentence,
           "The sentence (range) where the match occurred.")
      .def("rule", &python_object_match_context::rule,
           "The range that the rule matched: for a rule that matches a title and a name and "
           "captures the name, the whole title and name.")
      .def("capture", &python_object_match_context::capture,
           "The range that was captured: in the same example, the name alone.")
      .def("property", &python_object_match_context::property, py::arg("key"),
           "A property of the range, for example the language.")
      .def("range", &python_object_match_context::range, py::arg("begin_range"),
           py::arg("end_range"), "A range for the given begin and end.");

  // Its own class rather than a plain vector, which pybind11/stl.h would convert to a Python list
  // without these methods.
  py::class_<python_object_attributes>(m, "Attributes")
      .def("has",
           [](const python_object_attributes& a, const std::string& name) {
             return !a.empty() && norvik_plugin_concept_has_attribute(a.cncpt, name.c_str());
           })
      .def("__len__", [](const python_object_attributes& a) { return a.size(); })
      .def(
          "__iter__",
          [](const python_object_attributes& a) { return py::make_iterator(a.begin(), a.end()); },
          py::keep_alive<0, 1>())
      .def("__bool__", [](const python_object_attributes& a) { return a.cncpt == nullptr; })
      .def("__repr__",
           [](const python_object_attributes& a) {
             std::string listing = "[";
             // The separator follows every pair, the last one too: a single pair gives
             // "[(lang=en), ]", and an empty list "[]".
             for (const AttributesPair& p : a) listing += "(" + p.name_ + "=" + p.value_ + "), ";
             return listing + "]";
           })
      .def("__str__", [](const python_object_attributes& a) {
        std::string listing = "[";
        for (const AttributesPair& p : a) listing += "(" + p.name_ + "=" + p.value_ + "), ";
        return listing + "]";
      });

  // Iterating over Attributes hands out these pairs, and pybind11 can pass them to Python only
  // because the type is registered here.
  py::class_<AttributesPair>(m, "attributes_vp")
      .def("name", [](const AttributesPair& p) { return p.name_; })
      .def("value", [](const AttributesPair& p) { return p.value_; })
      .def("__repr__", [](const AttributesPair& p) { return p.name_ + ":" + p.value_; })
      .def("__str__", [](const AttributesPair& p) { return p.name_ + ":" + p.value_; });
}
