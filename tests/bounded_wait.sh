#!/usr/bin/env bash
# What the tests that send real signals to real processes share: a wait that cannot hang. Sourced.

# Waits for a background job, but at most the given seconds: a process still running then (one that
# ignores its signal, or a stopped one) is killed, a line says so and waited_too_long is set, so that the
# test fails with its message instead of running into its time limit. Returns the job's status.
waited_too_long=0
wait_at_most() {  # pid seconds
    local pid=$1 seconds=$2
    for _ in $(seq $((seconds * 20))); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "process $pid still running ${seconds} s after the signal: killed"
        kill -KILL "$pid" 2>/dev/null
        kill -CONT "$pid" 2>/dev/null
        waited_too_long=1
    fi
    wait "$pid"
}
