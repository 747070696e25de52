#pragma once
// The lines of a check program that drives the real program for a runner on the host: one
// "ok: ..." or "FAILED: ..." a check on stdout, flushed at once, so that the runner's own
// lines fall in their places among them.
#include <string>

void Check(bool ok, const std::string& what);

// Whether any check so far has failed.
bool AnyCheckFailed();
