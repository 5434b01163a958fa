// The internal document: every concept with its flags, then the domains' text streams.
#include "runtime/engine/result_json.h"

namespace jov {
namespace norvik {
namespace v2 {

DebugJSONFormatter::DebugJSONFormatter(Blackboard& b, std::ostream& o,
                                       std::shared_ptr<FilterConceptInterface> f,
                                       const AttributeKeyFilter& keys)
    : blackboard(b), os(o), filter(std::move(f)), printer(b, o, true), key_filter(keys) {}

void DebugJSONFormatter::operator()(const Sentence& sentence) {
  if (!first) os.put(',');
  first = false;
  printer.sentence_items(sentence, nullptr);  // every concept
  os.put(']');
}

void jsonStreams(Blackboard& blackboard, std::ostream& os) {
  const stream_collection_type& streams = blackboard[annotation_stream_info_key()];
  bool first = true;
  for (const annotation_stream_info& stream : streams) {
    if (stream.buffer.empty()) continue;
    if (!first) os.put(',');
    first = false;
    os.write("{ \"type\":", 9);
    const std::string& name = get_stream_name(static_cast<text_stream_type>(stream.type));
    write_json_string(os, name.data(), name.size());
    os.write(",\"text\":", 8);
    write_json_string(os, stream.buffer.data(), stream.buffer.size());
    os.put('}');
  }
}

void stream_internal_results_json_format(Blackboard& blackboard, std::ostream& os) {
  auto filter = std::make_shared<FilterNothing>();
  os.put('{');
  jsonSentences<DebugJSONFormatter>(blackboard, os, filter, json_printer_attribute_filter_dbg);
  os.write(",\"streams\" : [", 14);
  jsonStreams(blackboard, os);
  os.write("]}", 2);
}

}  // namespace v2
}  // namespace norvik
}  // namespace jov
