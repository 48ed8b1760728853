#pragma once

namespace mg {

// Units of a time task's delay.
enum class PETimeUnit { Millisecond = 0, Second = 1, Minute = 2, Hour = 3, Day = 4 };

}  // namespace mg
