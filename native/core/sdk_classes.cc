// The classes of _norvik_sdk: engine, lid, results, domain, analyzer and filter over the client
// objects, with pickling and the release of the interpreter lock around analysis.
#include <memory>
#include <string>
#include <utility>

#include <pybind11/stl.h>

#include "native/core/sdk.h"

namespace jov {
namespace pynorvik {

using qel::analyzer::Analyzer;
using qel::analyzer::Results;
using qel::domain::Domain;
using qel::engine::Engine;
using qel::filter::Filter;
using qel::language_identifier::LanguageIdentifier;

// The forms made when restoring from pickled state, and for Python subclasses. An engine has no
// form made from another engine, so a Python subclass of engine cannot be constructed.
struct engine_t : Engine {
  explicit engine_t(Options options) : Engine(std::move(options)) {}
};
struct lid_t : LanguageIdentifier {
  using LanguageIdentifier::LanguageIdentifier;
  // pybind11 uses this form when a Python subclass of lid is constructed: the factory returns a
  // plain LanguageIdentifier, and the lid_t is then made from it. A named rvalue reference is an
  // lvalue, so the base is copied rather than moved. domain_t, analyzer_t and filter_t follow the
  // same pattern.
  lid_t(LanguageIdentifier&& other) : LanguageIdentifier(other) {}
};
struct results_t : Results {
  using Results::Results;
};
struct domain_t : Domain {
  using Domain::Domain;
  domain_t(Domain&& other) : Domain(other) {}
};
struct analyzer_t : Analyzer {
  using Analyzer::Analyzer;
  analyzer_t(Analyzer&& other) : Analyzer(other) {}
};
struct filter_t : Filter {
  using Filter::Filter;
  filter_t(Filter&& other) : Filter(other) {}
};

namespace {

constexpr char kProcessDoc[] =
    "Process a given input and return a JSON string.\n\nEXAMPLE\n\twith norvik() as mc:\n\t\t"
    "options['language']='english'\n\t\tresult_data = mc.process( input_text , options )";
constexpr char kProcessResultsDoc[] =
    "Process a given input and return a JSON string.\n\nEXAMPLE\n\twith norvik() as mc:\n\t\t"
    "options['language']='english'\n\t\tresult_data = mc.process_results( input_text , options )";

// The module's default engine, which the module keeps until its clean-up; restored objects
// hold their own reference.
Engine& default_engine() { return *get_default_engine(global_shared_engine_options); }

// Runs `work` without the interpreter lock unless NORVIK_LOCK_GIL asked to keep it.
template <typename Work>
auto maybe_released(Work&& work) {
  if (lock_gil) return work();
  // The lock is taken again when this guard goes out of scope, also when work throws, so pybind11
  // converts the result or the exception with the lock held. Until then work must not touch Python
  // objects.
  py::gil_scoped_release released;
  return work();
}

// Building a std::string from a null pointer is undefined behaviour, so null becomes an empty
// string here.
std::string text_or_empty(const char* text) { return text == nullptr ? std::string() : text; }

}  // namespace

// Engine is registered before the classes whose constructors take one, and Results before those
// that process it, so that the signatures pybind11 generates show the Python names instead of the
// C++ ones.
void register_classes(py::module_& m) {
  py::class_<Engine, engine_t>(m, "engine")
      .def(py::init([](const py::dict& options) {
        return new Engine(convert_py_2_api_options(options));
      }))
      .def("property",
           [](const Engine& e, const std::string& name) {
             return qel::engine::get_engine_property(&e, name);
           })
      .def("purge",
           [](Engine& e, const std::string& description) {
             // The text is wrapped as a JSON string value, not parsed: a description of [1]
             // arrives as a string of three characters, not as an array.
             return e.purge(nlohmann::json(description));
           })
      .def("info", &Engine::info)
      .def("languages", &Engine::languages)
      .def("release_domain", &Engine::release_domain)
      .def(py::pickle([](const Engine& e) { return convert_options_2_py(e.options); },
                      [](const py::dict& state) {
                        // Returning the engine_t form lets a Python subclass be restored too,
                        // since pybind11 then needs no conversion from a plain Engine. The result
                        // is a new engine with the saved options, not the module's default one.
                        return new engine_t(convert_py_2_api_options(state));
                      }));

  py::class_<LanguageIdentifier, lid_t>(m, "lid")
      .def(py::init([](const Engine& engine, const py::dict& options) {
        return new LanguageIdentifier(engine, convert_py_2_api_options(options));
      }))
      .def("language_identification_section",
           &LanguageIdentifier::language_identification_section)
      .def("language_identification", &LanguageIdentifier::language_identification)
      .def(py::pickle(
          [](const LanguageIdentifier& l) { return convert_options_2_py(l.options); },
          [](const py::dict& state) {
            const Options options = convert_py_2_api_options(state);
            // The pickled state holds options only, not the engine the object was made with. A
            // restored lid, domain or analyzer is therefore attached to the default engine, which
            // the first such restore creates if it does not exist yet.
            return new lid_t(default_engine(), options);
          }));

  // No constructor or pickling is bound: Python code receives these objects from the process calls
  // of analyzer, domain and filter, and trying to pickle one raises a Python error.
  py::class_<Results>(m, "results")
      .def("to_json", &Results::to_json)
      .def("metadata",
           [](const Results& r) { return r.valid() ? r.metadata() : std::string(); })
      .def("internal_annotations",
           [](const Results& r) { return r.valid() ? r.internal_annotations() : std::string(); })
      .def("language", &Results::language)
      .def("id", &Results::id)
      .def("get_concept",
           [](Results& r, unsigned begin, unsigned end, const std::string& uri, bool unicode) {
             // A null annotation becomes None. Otherwise the range receives the pointer in a
             // capsule without a destructor, so dropping that capsule does not free the
             // annotation.
             return make_py_range(r.get_concept(begin, end, uri, unicode));
           })
      .def("add_concept",
           [](Results& r, unsigned begin, unsigned end, const std::string& uri, bool unicode) {
             return make_py_range(r.add_concept(begin, end, uri, unicode));
           })
      .def("remove_pos",
           [](const Results& r, unsigned begin, unsigned end, const std::string& pos,
              bool unicode) { qel::analyzer::wrapper_jov_api_remove_pos(r, begin, end, pos, unicode); })
      .def("get_byte_offset", [](const Results& r, unsigned offset) {
        return qel::analyzer::wrapper_jov_api_get_byte_offset(r, offset);
      });

  py::class_<Domain, domain_t>(m, "domain")
      .def(py::init([](const Engine& engine, const std::string& name, const py::dict& options) {
        return new Domain(engine, name, convert_py_2_api_options(options));
      }))
      .def("info", [](const Domain& d) { return text_or_empty(d.info()); })
      .def("filename", &Domain::filename)
      .def("process",
           [](const Domain& d, const Results& document) {
             // The call operator is given a temporary copy of the handle, so the caller's results
             // object is not moved from. The references d and document stay valid without the lock
             // because pybind11 holds the arguments for the whole call.
             return maybe_released([&] { return d(Results(document)); });
           })
      .def(py::pickle([](const Domain& d) { return convert_options_2_py(d.options); },
                      [](const py::dict& state) {
                        // The name is not saved separately, so it has to be among the saved
                        // options; a state without that key raises KeyError. It also stays in the
                        // options passed on.
                        const std::string name = py::str(state["name"]);
                        const Options options = convert_py_2_api_options(state);
                        return new domain_t(default_engine(), name, options);
                      }));

  py::class_<Analyzer, analyzer_t>(m, "analyzer")
      .def(py::init([](const Engine& engine, const py::dict& options) {
        return new Analyzer(engine, convert_py_2_api_options(options));
      }))
      .def(
          "process",
          [](const Analyzer& a, const std::string& doc, const py::dict& options) {
            return a.process(doc, convert_py_2_api_options(options));
          },
          py::arg("doc"), py::arg("options"), kProcessDoc)
      .def(
          "process_results",
          [](const Analyzer& a, const std::string& doc, const py::dict& options) {
            // The conversion calls Python str() and so has to finish before the lock is released;
            // the lambda below then uses only C++ values.
            const Options map = convert_py_2_api_options(options);
            return maybe_released([&] { return a(doc, map); });
          },
          py::arg("doc"), py::arg("options"), kProcessResultsDoc)
      .def("process_document",
           [](const Analyzer& a, const Results& document, const py::dict&) {
             // The dict is accepted but not read, so options passed here have no effect on the
             // call. The interpreter lock is not released by this binding, unlike in
             // process_results.
             return a(Results(document));
           })
      .def("filename", &Analyzer::filename)
      .def(py::pickle([](const Analyzer& a) { return convert_options_2_py(a.options); },
                      [](const py::dict& state) {
                        const Options options = convert_py_2_api_options(state);
                        return new analyzer_t(default_engine(), options);
                      }));

  // A Python str does not convert to a set, so it falls through to the second constructor.
  // Pickling relies on that string form as well: the state is the text from info(), which the
  // string constructor must accept. No engine is involved, so restoring a filter does not create
  // the default one.
  py::class_<Filter, filter_t>(m, "filter")
      .def(py::init([](const std::set<std::string>& names) { return new Filter(names); }))
      .def(py::init([](const std::string& names) { return new Filter(names); }))
      .def("process", [](const Filter& f, const Results& document) { return f(Results(document)); })
      .def("info", &Filter::info)
      .def(py::pickle([](const Filter& f) { return f.info(); },
                      [](const std::string& state) { return new filter_t(state); }));
}

}  // namespace pynorvik
}  // namespace jov
