// Facts about the module state at load, checked in a fresh process of the test
// program. The program is started again (gtest's "threadsafe" death-test
// style re-executes it with a filter for the current test), so whatever other
// tests of this process did, the check sees the state the way loading left it.
#pragma once

// Runs check in a fresh run of this test program and fails the current test
// with the check's own failure messages when any of its EXPECT_/ASSERT_
// fails, or when it crashes. The child runs the current test from its start
// up to this call, so the call must come before anything in the test (or its
// fixture's SetUp) that changes the state the check looks at. The check must
// hold no state of its own between runs: it is a plain function.
void expectInFreshProcess(void (*check)());
