/* A C program over the installed library: the English pack and the sample domain found by the
   library's default data path, one sentence analysed, its concept names printed. */
#include <stdio.h>
#include <string.h>

#include "api/jov_api.h"

static int fail(const char* step, const jov_exception* error) {
  fprintf(stderr, "%s: %s\n", step, error->what_);
  return 1;
}

int main(int argc, char** argv) {
  const char* text = argc > 1 ? argv[1] : "We met on Tuesday.";
  jov_exception error;
  memset(&error, 0, sizeof error);
  jov_object* engine = jov_api_get_engine("{}", 2, &error);
  if (engine == NULL) return fail("engine", &error);
  jov_object* analyzer = jov_api_get_analyzer(engine, "{\"language\":\"english\"}", 0, &error);
  if (analyzer == NULL) return fail("analyzer", &error);
  jov_object* domain = jov_api_load_domain(engine, "english-sample", "{}", 2, &error);
  if (domain == NULL) return fail("domain", &error);
  jov_object* result = jov_api_analyze_document(analyzer, text, strlen(text), "{}", 2, &error);
  if (result == NULL) return fail("analysis", &error);
  if (jov_api_domain_process(domain, result, &error) == NULL) return fail("domain run", &error);
  size_t len = 0;
  const char* json = jov_api_get_result_json_buffer(result, &len, &error);
  if (json == NULL) return fail("result", &error);
  /* Concept items are [2,begin,end,"Name",{...}]: print each name once, in order. */
  const char* at = json;
  while ((at = strstr(at, "[2,")) != NULL) {
    const char* name = strchr(at, '"');
    const char* end = name != NULL ? strchr(name + 1, '"') : NULL;
    if (end == NULL) break;
    if (strncmp(name + 1, "Sentence", 8) != 0) printf("%.*s\n", (int)(end - name - 1), name + 1);
    at = end;
  }
  jov_api_dec_ref(result, &error);
  jov_api_dec_ref(domain, &error);
  jov_api_dec_ref(analyzer, &error);
  jov_api_dec_ref(engine, &error);
  return 0;
}
