// What the test variant of the setup (tests/seam/change_stop.cpp) reads and how it
// ends, shared with the drivers that run it.
//
//   SETUP_CHANGE_STOP=ORIGIN:N   ORIGIN is accept, uninstall or restore: the process is
//                                ended (TerminateProcess, CHANGE_STOP_EXIT_CODE) just
//                                before the N-th change counted from that origin, that
//                                is after N-1 of them (N from 1)
//   SETUP_CHANGE_LOG=PATH        every counted change appended to PATH as one line,
//                                "ORIGIN N WHAT OBJECT", the change the stop prevented
//                                as "ORIGIN N stop WHAT OBJECT"
//
// Both are read once, when the first count begins.
#pragma once

constexpr char CHANGE_STOP_VARIABLE[] = "SETUP_CHANGE_STOP";
constexpr char CHANGE_LOG_VARIABLE[] = "SETUP_CHANGE_LOG";
constexpr unsigned CHANGE_STOP_EXIT_CODE = 86;
