/* The exported C interface of libnorvik. */
#pragma once

#ifndef __cplusplus
#include <stdbool.h>
#endif

/* Every exported function is visible; everything else in libnorvik is hidden. */
#ifndef JOV_API_EXPORT
#define JOV_API_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The opaque handle of every exported object; callers never read it. */
typedef struct jov_object {
  int not_used;
} jov_object;

/* A logger call-back: the level bit of the message (error 1, info 2, warning 4, debug 8,
   trace 16) and its text, valid only during the call. Called on the thread that logs, possibly
   from several threads at once. */
typedef void (*LoggingFunctionType)(unsigned short level, const char* message);

/* Registers `callback` for `component` (256 the analysis runtime, 4096 the compiler) at the
   threshold named by `level` ("trace", "debug", "info", "warning" or "error"); earlier loggers
   of the component stay. False, registering nothing, for any other level word, a null word or
   a null call-back. Thread-safe: may be called while other threads log; messages already under
   way may miss the new logger. */
JOV_API_EXPORT bool jov_api_add_logger(unsigned short component, const char* level,
                                       LoggingFunctionType callback);
/* Sets the threshold of the first logger of `component`; false when there is none or the level
   word is unknown. Thread-safe, as jov_api_add_logger. */
JOV_API_EXPORT bool jov_api_set_logger(unsigned short component, const char* level);
/* The name of the first bit set in *level, tested as 16 "TRACE", 8 "DEBUG", 2 "INFO",
   1 "ERROR", 4 "WARNING"; "" when none is set or `level` is null. The text is static. */
JOV_API_EXPORT const char* jov_api_level_name(const unsigned short* level);

#ifdef __cplusplus
}
#endif
