// What tdftcopy.exe (the copy round trip from a program of a computer, testkit/copy_program.cpp)
// and the scenario of its computer share. The program meets the other side through its scenario,
// which relays each meeting over the cable: the program sets "<name> here" and waits for
// "<name> go" (the other side came to the same step) or "<name> gone" (it did not); the scenario
// makes `name` up for each program it starts and creates the events before it starts it. A
// copying program sets "<name> sent" once its tree is at the peer. It reports its findings as
// debug output lines ("tdftcopy: result <name>=<value>", "tdftcopy: failure <text>").
#pragma once

#include <string>

namespace tdft_test::copy_program {

// tdftcopy.exe host|controller <link device path> <copies: 0|1> <peer copies: 0|1> <meeting name>
constexpr int kArguments = 6;

enum ExitCode : unsigned {
  kThrough = 0,       // every check held
  kFailed = 1,        // a finding failed (its failure lines say what)
  kBadArguments = 2,  // not as above
  kNoLibrary = 3,     // tdftapix.dll or its CreateTdftLinkV2 not there
  kNoMeetings = 4,    // the scenario's events not there
};

inline std::u16string Here(const std::u16string& name) { return name + u" here"; }
inline std::u16string Go(const std::u16string& name) { return name + u" go"; }
inline std::u16string Gone(const std::u16string& name) { return name + u" gone"; }
inline std::u16string Sent(const std::u16string& name) { return name + u" sent"; }

constexpr const char* kResultLine = "tdftcopy: result ";
constexpr const char* kFailureLine = "tdftcopy: failure ";

}  // namespace tdft_test::copy_program
