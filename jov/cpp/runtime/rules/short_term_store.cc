// The document's short-term instance store.
#include "runtime/rules/short_term_store.h"

#include <unicode/uchar.h>

#include "runtime/document/analyzer_base.h"
#include "runtime/document/blackboard.h"
#include "runtime/document/option_views.h"
#include "runtime/document/text_streams.h"
#include "runtime/rules/concept_filters.h"
#include "util/case_mapping.h"

namespace jov {
namespace norvik {
namespace instances {

std::string get_normalized_index_string(const Concept* c) {
  return jov::string::normalize_word(get_person_canonical(c));
}

bool NoGender(const std::string& key) { return key != "gender"; }

namespace {

// The cast to unsigned char keeps bytes from 0x80 up from turning into negative code points where
// char is signed. Such a byte is then classed as the code point of the same value, not as part of
// a UTF-8 sequence.
bool is_upper(char byte) { return u_isupper(static_cast<UChar32>(static_cast<unsigned char>(byte))); }
bool is_lower(char byte) { return u_islower(static_cast<UChar32>(static_cast<unsigned char>(byte))); }
bool is_separator(char byte) { return byte == '.' || byte == '-'; }

}  // namespace

// Walks both strings together, with n at the start of a word and a at the start of a group. For
// "John Fitzgerald" and "J.F.", J matches at 0, the dot is skipped, n jumps past the blank to 5, F
// matches, and both strings end together: true.
bool compare_abbreviation_name(const std::string& name, const std::string& abbreviation) {
  if (abbreviation.empty()) return name.empty();
  size_t n = 0;
  size_t a = 0;
  const size_t name_end = name.size();
  const size_t abbreviation_end = abbreviation.size();
  while (true) {
    // The name running out of words first counts as a match, so "J.F." is accepted for "John". The
    // reverse fails at the final return: "J." does not cover "John Fitzgerald".
    if (n == name_end) return true;
    if (abbreviation[a] != name[n]) return false;
    ++a;
    while (a != abbreviation_end && !is_separator(abbreviation[a]) && !is_upper(abbreviation[a])) {
      // Lower-case letters must continue the word without a gap: "Jo" fits "John", "Jn" does not.
      // Other bytes inside a group, such as a blank, are passed over without moving n.
      if (is_lower(abbreviation[a])) {
        ++n;
        if (n == name_end || name[n] != abbreviation[a]) return false;
      }
      ++a;
    }
    if (a != abbreviation_end && is_separator(abbreviation[a])) ++a;
    const size_t blank = name.find(' ', n);
    n = blank == std::string::npos ? name_end : blank + 1;
    if (a == abbreviation_end) break;
  }
  return n == name_end;
}

namespace short_term {

Store::Store(std::set<std::string> t, std::shared_ptr<IStore> long_term)
    : types(std::move(t)), long_term_store(std::move(long_term)) {}

bool Store::is_instance(Concept* c) { return c != nullptr && types.count(c->uri) != 0; }

void Store::check_concept(Blackboard& document, Concept* c) {
  if (c == nullptr) return;
  // A concept that already carries an instance key is left alone here, but the long-term store
  // below still gets to see it, as it does every other non-null concept.
  if (!c->instance_key && types.count(c->uri) != 0) {
    if (c->uri == "Person") {
      check_person(document, c);
    } else if (c->uri == "GivenName") {
      check_given(c);
    } else {
      check_any(c);
    }
  }
  if (long_term_store) long_term_store->check_concept(document, c);
}

std::shared_ptr<Instance> Store::get_instance(Blackboard& document, const Concept* c) {
  if (c == nullptr) return nullptr;
  // An id assigned by this store takes precedence; the long-term store is asked only for a concept
  // that has a key and no id.
  if (!c->instance_id) {
    if (long_term_store && c->instance_key) return long_term_store->get_instance(document, c);
    return nullptr;
  }
  auto found = instances.find(*c->instance_id);
  return found == instances.end() ? nullptr : found->second;
}

// Call it after the last check_concept, since names indexed later could no longer resolve the
// waiting persons.
void Store::close() { try_to_resolve_missing_persons(); }

std::shared_ptr<Instance> Store::add_2_index(const std::string& key, long id) {
  std::vector<int64_t>& ids = index[key];
  // Only the last entry is compared, so an id can return later in the list: adding 1 to {1, 2}
  // gives {1, 2, 1}. That makes the back the most recently mentioned instance, which last_of
  // relies on.
  if (ids.empty() || ids.back() != id) ids.push_back(id);
  auto found = instances.find(id);
  return found == instances.end() ? nullptr : found->second;
}

int64_t Store::last_of(const std::string& key) const {
  auto found = index.find(key);
  // Zero can stand for "none" because ids are taken from ++last_id and so start at 1.
  return found == index.end() || found->second.empty() ? 0 : found->second.back();
}

// Links the concept to the id and shares the instance's attributes with it, limited by the filter.
// The instance's attributes should therefore be complete before this is called.
void Store::attach(Concept* c, int64_t id, const KeyFilter& filter) {
  c->instance_id = id;
  auto found = instances.find(id);
  if (found != instances.end() && found->second) {
    found->second->attributes.share_from_this(c->attributes, filter);
  }
}

void Store::check_any(Concept* c) {
  const std::string key = get_normalized_index_string(c);
  // One index serves all types, so a concept can join an instance that was opened for a person
  // with the same key.
  if (index.count(key) != 0) {
    attach(c, last_of(key));
    return;
  }
  const int64_t id = ++last_id;
  const std::string canonical = c->attributes.get_attribute("canonical");
  auto instance = std::make_shared<Instance>();
  instance->attributes.add("text", get_canonical(c), prefer_shared);
  instances[id] = instance;
  attach(c, id);
  // The canonical text is indexed as it stands, next to the normalised key, and just once if the
  // two are equal. If both are empty nothing is indexed, and the next such concept opens an
  // instance of its own.
  if (!canonical.empty()) add_2_index(canonical, id);
  if (canonical != key) add_2_index(key, id);
}

void Store::check_given(Concept* c) {
  const std::string key = get_normalized_index_string(c);
  if (index.count(key) != 0) {
    attach(c, last_of(key));
    return;
  }
  // Waits until check_person opens an instance under the same family key. The map keeps a bare
  // pointer, so the concept must outlive the wait.
  pending.emplace(key, c);
}

// Tries the cheapest evidence first: a lone part is looked up or parked, a full name is looked up
// by its complete key, then through its family-name words, and only then becomes a new instance.
void Store::check_person(Blackboard& document, Concept* p) {
  const std::string& suffix = document.language_genitive;
  std::vector<Concept*> given_parts = find_concepts(p, "PersonGiv");
  if (given_parts.size() != 1) {
    // No single given part: the family part alone, or the whole text.
    std::vector<Concept*> family_parts = find_concepts(p, "PersonFam");
    if (family_parts.size() == 1) {
      const std::string key = get_normalized_index_string(family_parts[0]);
      auto found = index.find(key);
      if (found == index.end()) {
        pending.emplace(key, p);
      } else {
        // Takes the first instance indexed under the family name, whereas the other lookups take
        // the latest.
        attach(p, found->second.front());
      }
    } else {
      const std::string key = get_normalized_index_string(p);
      if (index.count(key) != 0) attach(p, last_of(key));
    }
    return;
  }
  Concept* given = given_parts[0];
  std::vector<Concept*> family_parts = find_concepts(p, "PersonFam");
  if (family_parts.empty()) {
    const std::string key = get_normalized_index_string(given);
    if (index.count(key) != 0) {
      attach(p, last_of(key));
    } else {
      // A given name alone opens no instance; it is tried again in close(), when a full name
      // further on may have indexed it.
      missing_persons.emplace_back(key, p);
    }
    return;
  }
  Concept* family = family_parts[0];
  // Both parts can start at the same place. If they cover the same span and there are two family
  // parts, the second is the family name; if the given part is shorter, as with 0-4 inside 0-10,
  // it is dropped as part of the family name.
  if (given->begin == family->begin) {
    if (given->end == family->end && family_parts.size() == 2) {
      family = family_parts[1];
    } else if (given->end < family->end) {
      given = nullptr;
    }
  }
  const std::string family_key = get_normalized_index_string(family);
  std::string given_key;
  std::string given_text;
  std::string full_key = family_key;
  if (given != nullptr) {
    given_key = get_normalized_index_string(given);
    given_text = get_person_canonical(given);
    full_key = given_key + " " + family_key;
  }
  int64_t id = last_of(full_key);
  if (id == 0) {
    // Through the family-name words: an instance without a given name, with this one, or
    // with a full one that this mention abbreviates.
    for (Concept* word : find_concepts(family, "FamilyName")) {
      auto listed = index.find(get_normalized_index_string(word));
      if (listed == index.end()) continue;
      for (int64_t candidate : listed->second) {
        std::shared_ptr<Instance>& instance = instances[candidate];
        if (!instance) instance = std::make_shared<Instance>();
        const std::string stored = instance->attributes.get_attribute("given");
        if (stored.empty()) {
          add_2_index(given_key, candidate);
          instance->attributes.add("given", given_key, prefer_shared);
        } else if (stored != given_text && !compare_abbreviation_name(stored, given_text)) {
          continue;
        }
        id = candidate;
        break;
      }
      if (id != 0) break;
    }
  }
  if (id != 0) {
    // Indexing the family name again moves this instance to the back of its list, so the next
    // last_of on that name picks the person mentioned most recently.
    add_2_index(family_key, id);
    if (!suffix.empty()) add_2_index(family_key + suffix, id);
    attach(p, id);
    return;
  }
  id = ++last_id;
  auto instance = std::make_shared<Instance>();
  instances[id] = instance;
  add_2_index(family_key, id);
  // The genitive form gets its own key: with a suffix "s", "smith" is also found as "smiths".
  if (!suffix.empty()) add_2_index(family_key + suffix, id);
  add_2_index(full_key, id);
  if (given != nullptr) {
    add_2_index(given_key, id);
    if (!suffix.empty()) add_2_index(given_key + suffix, id);
  }
  // Each word of a multi-word family name leads to the instance too, which is what the candidate
  // search above depends on. A word equal to the whole family key is already indexed.
  for (Concept* word : find_concepts(family, "FamilyName")) {
    const std::string key = get_normalized_index_string(word);
    if (key != family_key) add_2_index(key, id);
  }
  const std::string family_text = get_person_canonical(family);
  instance->attributes.add("family", family_text, prefer_shared);
  if (given != nullptr) {
    instance->attributes.add("given", given_text, prefer_shared);
    instance->attributes.add("canonical", given_text + " " + family_text, prefer_shared);
  }
  attach(p, id);
  // Mentions that came before the full name and were parked under this family key are linked now,
  // without taking over "gender". Erasing them keeps a later instance of the same family name from
  // claiming them again.
  const auto waiting = pending.equal_range(family_key);
  for (auto it = waiting.first; it != waiting.second; ++it) attach(it->second, id, NoGender);
  pending.erase(waiting.first, waiting.second);
}

void Store::try_to_resolve_missing_persons() {
  for (auto it = missing_persons.begin(); it != missing_persons.end();) {
    // If "John" came before "John Smith", the full name has indexed the given name by now and the
    // early mention is linked to it. With several Johns the most recently indexed one wins; names
    // still unknown stay in the list.
    const int64_t id = last_of(it->first);
    if (id != 0 || index.count(it->first) != 0) {
      attach(it->second, id);
      it = missing_persons.erase(it);
    } else {
      ++it;
    }
  }
}

std::shared_ptr<IStore> create_store(Blackboard& document) {
  std::set<std::string> types;
  args::parse_option_collection(types, document.option_view, qel::analyzer::option::instances,
                                "Person");
  // Added so that separate given-name concepts pass the type test in check_concept and can be
  // linked to persons.
  if (types.count("Person") != 0) types.insert("GivenName");
  if (types.empty()) return nullptr;
  std::shared_ptr<IStore> long_term;
  // Without an analyzer the long-term store stays null, which the Store methods test for, and
  // linking then works within the document alone.
  if (document.analyzer_guard && document.analyzer_guard->analyzer) {
    long_term = document.analyzer_guard->analyzer->instance_store;
  }
  return std::make_shared<Store>(std::move(types), std::move(long_term));
}

}  // namespace short_term
}  // namespace instances
}  // namespace norvik
}  // namespace jov
