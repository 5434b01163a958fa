/* A C99 program over the exported frame: the header compiles as C and the calls link against
   the shared library. Exit 0 when every check holds. */
#include <stdio.h>
#include <string.h>

#include "api/jov_api.h"

/* Calls the exported functions from plain C and counts each check that fails, so a run goes on
   after a failure and the exit code tells only whether there was one. */
static int failures;

#define CHECK(condition)                                                  \
  do {                                                                    \
    if (!(condition)) {                                                   \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                         \
    }                                                                     \
  } while (0)

int main(void) {
  jov_exception error;
  unsigned short level = 8;
  /* A C struct has no constructor: without this store, the check after the three null calls could
     read an indeterminate value. */
  error.type = 0;
  CHECK(sizeof(jov_exception) == 1028);
  CHECK(sizeof(c_context) == 32);

  jov_api_construct(NULL, &error);
  jov_api_add_ref(NULL, &error);
  jov_api_dec_ref(NULL, &error);
  CHECK(error.type == 0);

  CHECK(jov_api_is_valid_version_format("3.1", 3, &error));
  CHECK(error.type == 0);
  CHECK(!jov_api_is_valid_version_format(NULL, 3, &error));
  CHECK(error.type == 4);
  /* memchr stays inside the array, so a message without its terminator fails here instead of being
     read past the end. */
  CHECK(memchr(error.what_, '\0', sizeof error.what_) != NULL);

  CHECK(strcmp(jov_api_level_name(&level), "DEBUG") == 0);
  CHECK(!jov_api_set_logger(70000, "info"));
  CHECK(!jov_api_add_logger(256, "fatal", NULL));
  return failures == 0 ? 0 : 1;
}
