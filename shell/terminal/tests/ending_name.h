#pragma once
// How an answer ended, as the test programs print it for the tests to read.

#include "shell/terminal/hidden_input.h"

namespace orvane_admin {

inline const char* ending_name(answer::ending end)
{
    switch (end) {
    case answer::ending::entered:
        return "entered";
    case answer::ending::accepted:
        return "accepted";
    case answer::ending::interrupted:
        return "interrupted";
    case answer::ending::input_ended:
        return "input_ended";
    case answer::ending::woken:
        return "woken";
    case answer::ending::quitting:
        return "quitting";
    }
    return "?";
}

} // namespace orvane_admin
