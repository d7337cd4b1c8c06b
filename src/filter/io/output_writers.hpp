// The two spool-aware writers through which the streaming pass and the PJL header writer write:
// with spool on, to spool file A's descriptor; otherwise to the given stream.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

// Writes size * count bytes: with spool, write() to giSpoolHandle; otherwise fwrite to stream.
// Returns what the underlying call returned.
ssize_t vWrappedFwrite(const void* data, size_t size, size_t count, FILE* stream, bool spool);

// Writes a zero-terminated text without formatting it, the same way as vWrappedFwrite.
ssize_t vWrappedFprintf(FILE* stream, const char* text, bool spool);

// True when a spool write since the spool file was created lost bytes: the spool file does not
// hold the whole job.
bool bSpoolWriteFailed();

// Forgets an earlier spool write failure (a new spool file was created).
void vClearSpoolWriteFailure();
