// Where an exception was thrown: every throw records its call stack, so
// that an error caught far away can still be reported with the place it
// came from.
#pragma once
#include <exception>
#include <string>
#include <vector>

namespace brevant {

// The call stack recorded when `error` was thrown, most recent call last,
// one line per frame ("  at <function> (<file>)"); empty when none was
// recorded (an error made without a throw, or one thrown long ago).
std::vector<std::string> throw_trace(const std::exception_ptr& error);

}  // namespace brevant
