// The internal document: every concept with its flags, then the domains' text streams.
#include "runtime/engine/result_json.h"

namespace jov {
namespace norvik {
namespace v2 {

// Writes a blackboard as one JSON object: the sentences first, then the text streams that hold
// text. stream_internal_results_json_format opens and closes the object and runs both parts,
// passing the formatter type to jsonSentences. The formatter and jsonStreams each track their
// first element, so commas stand only between elements.
DebugJSONFormatter::DebugJSONFormatter(Blackboard& b, std::ostream& o,
                                       std::shared_ptr<FilterConceptInterface> f,
                                       const AttributeKeyFilter& keys)
    : blackboard(b), os(o), filter(std::move(f)), printer(b, o, true), key_filter(keys) {}

void DebugJSONFormatter::operator()(const Sentence& sentence) {
  if (!first) printer.out.put(',');
  first = false;
  printer.sentence_items(sentence, nullptr);  // every concept
  printer.out.put(']');
}

void jsonStreams(Blackboard& blackboard, std::ostream& os) {
  const stream_collection_type& streams = blackboard[annotation_stream_info_key()];
  bool first = true;
  for (const annotation_stream_info& stream : streams) {
    // Skipped before the comma is considered, so an empty stream leaves no stray separator:
    // buffers "a", "" and "b" give two objects with one comma.
    if (stream.buffer.empty()) continue;
    if (!first) put_char(os, ',');
    first = false;
    put_text(os, "{ \"type\":");
    const std::string& name = get_stream_name(static_cast<text_stream_type>(stream.type));
    write_json_string(os, name.data(), name.size());
    put_text(os, ",\"text\":");
    write_json_string(os, stream.buffer.data(), stream.buffer.size());
    put_char(os, '}');
  }
}

void stream_internal_results_json_format(Blackboard& blackboard, std::ostream& os) {
  auto filter = std::make_shared<FilterNothing>();
  put_char(os, '{');
  jsonSentences<DebugJSONFormatter>(blackboard, os, filter, json_printer_attribute_filter_dbg);
  put_text(os, ",\"streams\" : [");
  jsonStreams(blackboard, os);
  put_text(os, "]}");
}

}  // namespace v2
}  // namespace norvik
}  // namespace jov
