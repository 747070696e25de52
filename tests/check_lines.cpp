// A check program's "ok:" and "FAILED:" lines, and whether any failed.
#include "check_lines.h"

#include <cstdio>

namespace {

bool failed = false;

}  // namespace

void Check(bool ok, const std::string& what)
{
    printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
    fflush(stdout);
    failed = failed || !ok;
}

bool AnyCheckFailed()
{
    return failed;
}
