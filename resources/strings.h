#pragma once
// The program's numbered string table.

#include <string>

// The string with the given number; empty when the table has none.
std::u16string LoadString(int id);
