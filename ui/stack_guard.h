#pragma once
// The stack protector's canary, which the program keeps itself: every function that holds
// a buffer checks it before it returns (the compiler's -fstack-protector-strong).

// Seeds the canary from the system's random source (RtlGenRandom), afresh for each run.
// Called first thing, before any function that checks it is under way: one that started
// before would find another canary at its end. Where the system gives no random bytes,
// the seed is what changes from run to run that the process can read cheaply (counter,
// tick, process and thread ids), as Visual Studio's runtime falls back to.
void SeedStackGuard();
