#pragma once
// Text from outside the program (serial numbers and friendly names from
// instruments, relay units and "DevicesDB.str", values from files) made
// safe to show on a terminal, put in a CSV file or an MQTT message: a
// control byte, or a byte that is not part of a printable UTF-8
// character, becomes \xNN (two hexadecimal digits). Printable characters,
// letters beyond ASCII included ("Zürich"), stay as they are.

#include <string>
#include <string_view>

// Idempotent: printable text, an escape it wrote included, comes back
// unchanged. The backslash itself is kept, so a text holding the four
// characters "\x1B" shows as one holding the escape byte does.
std::string PrintableText(std::string_view text);
