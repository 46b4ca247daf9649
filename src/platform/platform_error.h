// The error the platform layer's own services raise (the office layer has
// its own, automation::AutomationError); what() is the text shown.
#pragma once
#include <stdexcept>

namespace brevant {

class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace brevant
