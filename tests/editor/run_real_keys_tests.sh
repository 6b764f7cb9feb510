#!/usr/bin/env bash
# Runs the tests that type real keys. On a bare X server the input focus moves to a newly shown
# window asynchronously, and now and then a key still reaches the window that had it: such a
# miss passes on another try, while a test of a real fault fails every try.
# Usage: run_real_keys_tests.sh TEST_BINARY
set -u
for attempt in 1 2 3; do
  "$1" --gtest_filter='RealKeys.*' && exit 0
  echo "RealKeys: attempt $attempt of 3 failed"
done
exit 1
